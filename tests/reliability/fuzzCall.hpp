#ifndef BANDTILE_FUZZ_CALL_HPP
#define BANDTILE_FUZZ_CALL_HPP

// Bytes decoded into one call of bandtile, the host arrays for it, and what a
// model of the interface, written from the definition of B, expects of it.

#include "testHost.hpp"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

/* One stored entry of A or B. */
struct Entry {
    std::uint64_t row;
    std::complex<double> value;
};
using Columns = std::vector<std::vector<Entry>>;

struct Expected {
    std::string identifier;  /* "" when the call succeeds */
    std::string message;
    bool usagePrinted = false;
    /* a successful call with inputs: B's size, complexity and entries */
    std::uint64_t D = 0;
    bool complex = false;
    Columns B;
};

struct FuzzCall {
    int nlhs = 0;
    std::vector<testhost::ArrayPtr> inputs;
    Expected expected;
    bool affordable = true;  /* false: B would be too large to build and check quickly */
};

FuzzCall decodeCall(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

#endif
