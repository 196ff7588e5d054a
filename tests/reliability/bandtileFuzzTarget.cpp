// libFuzzer target: each input is one call of bandtile through the test host.
// It must end in the host error the interface prescribes, or in a B that
// equals its definition entry by entry, bit for bit, in a well-formed host
// sparse layout; and it must leave no array behind.

#include "fuzzCall.hpp"
#include "testHost.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Aborting makes libFuzzer report the input as a crash. Since this does not return, each later
// check can rely on the earlier ones having held.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bandtile fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// Unlike ==, this tells 0.0 from -0.0 and accepts a NaN whose bits match.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkB(const fuzz::Expected& e, const mxArray* array) {
    if (array == nullptr) {
        fail("no B in the first output slot");
    }
    const testhost::SparseContents B = testhost::readSparse(array);
    if (!B.isDouble || !B.isSparse || B.rows != e.D || B.cols != e.D) {
        fail("B is not a sparse double of size D x D, D = " + std::to_string(e.D));
    }
    if (B.isComplex != e.complex) {
        fail("B's complex flag differs from A's");
    }
    // The size test comes first so that both indexes exist: D = 3 needs jc[0] to jc[3]. The last
    // start must equal the capacity, so slack slots in B are refused.
    if (B.jc.size() != e.D + 1 || B.jc[0] != 0 || B.jc[e.D] != B.capacity) {
        fail("jc does not run from 0 to the capacity");
    }
    for (std::uint64_t j = 0; j < e.D; ++j) {
        const auto& expected = e.B[j];
        if (B.jc[j + 1] < B.jc[j] || B.jc[j + 1] - B.jc[j] != expected.size()) {
            fail("column " + std::to_string(j) + " holds the wrong number of entries");
        }
        for (std::uint64_t q = 0; q < expected.size(); ++q) {
            // Entries are compared by position, so the right ones in another order fail as well.
            // With jc[j] = 4, entry q = 2 is at slot 6.
            const std::uint64_t at = B.jc[j] + q;
            const fuzz::Entry& x = expected[q];
            if (B.ir[at] != x.row) {
                fail("column " + std::to_string(j) + ": row " + std::to_string(B.ir[at]) + ", expected " +
                     std::to_string(x.row));
            }
            if (!sameBits(B.pr[at], x.value.real()) || (e.complex && !sameBits(B.pi[at], x.value.imag()))) {
                fail("column " + std::to_string(j) + ", row " + std::to_string(x.row) + ": wrong value");
            }
        }
    }
}

void check(const fuzz::FuzzCall& c, const testhost::CallResult& r, int nrhs) {
    const fuzz::Expected& e = c.expected;
    if (r.raised != !e.identifier.empty() || r.identifier != e.identifier) {
        fail("raised \"" + r.identifier + "\" (" + r.message + "), expected \"" + e.identifier + "\"");
    }
    // No return follows, because the printed text is checked for failing calls too: a negative k
    // is expected to raise an error and also print the usage.
    if (r.raised) {
        if (r.message != e.message) {
            fail("message \"" + r.message + "\", expected \"" + e.message + "\"");
        }
        for (const auto& slot : r.outputs) {
            if (slot != nullptr) {
                fail("an output was stored by a call that raised an error");
            }
        }
    }
    // The reference text comes from the module's own call without inputs, made once, so this
    // compares calls with each other and not with a fixed wording.
    static const std::string usage = testhost::call(0, {}).printed;
    if (r.printed != (e.usagePrinted ? usage : std::string())) {
        fail("printed text differs: \"" + r.printed + "\"");
    }
    // A call without inputs is expected to succeed whatever nlhs is, so each requested slot is
    // checked; with nlhs 0 there are none.
    if (nrhs == 0) {
        for (int i = 0; i < c.nlhs; ++i) {
            const auto a = testhost::readSparse(r.outputs[static_cast<std::size_t>(i)].get());
            if (a.rows != 0 || a.cols != 0 || a.isSparse || a.isComplex || !a.isDouble) {
                fail("a call without inputs must return empty real doubles");
            }
        }
    } else if (!r.raised) {
        // Slot 0 is read even when nlhs is 0, since MATLAB lets a function fill plhs[0] in that
        // case.
        checkB(e, r.outputs[0].get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const long before = testhost::liveArrays();
    {
        // The inner block destroys c and r, and with them the arrays they own, before the live
        // count is compared.
        const fuzz::FuzzCall c = fuzz::decodeCall(data, size);
        if (!c.affordable) {
            return -1;  /* not worth keeping in the corpus */
        }
        std::vector<const mxArray*> inputs;
        for (const auto& a : c.inputs) {
            inputs.push_back(a.get());
        }
        const testhost::CallResult r = testhost::call(c.nlhs, inputs);
        check(c, r, static_cast<int>(inputs.size()));
    }
    if (testhost::liveArrays() != before) {
        fail("arrays left alive after the call");
    }
    return 0;
}
