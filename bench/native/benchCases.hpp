#ifndef BANDTILE_BENCH_CASES_HPP
#define BANDTILE_BENCH_CASES_HPP

// The benchmark's table of calls B = bandtile(A, n, k), and what each one
// must return, counted from the definition of B rather than from the module.

#include "bandedDefinition.hpp"
#include "testHost.hpp"

#include <cstdint>
#include <string>
#include <vector>

enum class Kind { FullReal, FullComplex, SparseTridiagonal };

struct BenchCase {
    std::string name;
    Kind kind;
    int M, p, k, n;
};

const std::vector<BenchCase>& benchCases();

/* A of M rows and (2p+1)M columns; no stored value is zero. */
testhost::ArrayPtr benchInput(const BenchCase& c);

/* What B's definition takes from the case. */
definition::Banded benchBanded(const BenchCase& c);

/* D, the rows and columns of B. */
std::uint64_t benchOrder(const BenchCase& c);

/* E, the stored entries of B: in-band blocks times the entries of a block. */
std::uint64_t benchEntries(const BenchCase& c);

/* Bytes of B's host arrays: values, row indices and column starts. */
std::uint64_t benchBytes(const BenchCase& c);

#endif
