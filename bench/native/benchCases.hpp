#ifndef BANDTILE_BENCH_CASES_HPP
#define BANDTILE_BENCH_CASES_HPP

// The benchmark's tables of calls B = bandtile(A, n, k), and what each one
// must return, counted from the definition of B rather than from the module.

#include "bandedDefinition.hpp"
#include "testHost.hpp"

#include <cstdint>
#include <string>
#include <vector>

/* SparseCentreOnly: only A_0 is stored, tridiagonal; the other blocks of A
   store nothing, so B is the same for every k. */
enum class Kind { FullReal, FullComplex, SparseTridiagonal, SparseCentreOnly };

struct BenchCase {
    std::string name;
    Kind kind;
    int M, p, k, n;
};

/* B of 4e6 entries or more: the thread sweep, and the peak-memory call. */
const std::vector<BenchCase>& benchCases();

/* B of fewer than 1e5 entries, where threads must cost nothing. */
const std::vector<BenchCase>& smallCases();

/* Full real M = 32, p = k = 1 at n from 0 to 8138: B of about 1e3 .. 1e8
   entries, for time against the size of B. */
const std::vector<BenchCase>& sweepCases();

/* One B from two k: the smallest k that gives it, and one far beyond 4n. */
struct BeyondUsePair {
    BenchCase smallest, beyond;
};
const std::vector<BeyondUsePair>& beyondUsePairs();

/* A of M rows and (2p+1)M columns; no stored value is zero. */
testhost::ArrayPtr benchInput(const BenchCase& c);

/* What B's definition takes from the case. */
definition::Banded benchBanded(const BenchCase& c);

/* D, the rows and columns of B. */
std::uint64_t benchOrder(const BenchCase& c);

/* E, the stored entries of B: what each in-band block of A stores, once per
   block of B it lands on. */
std::uint64_t benchEntries(const BenchCase& c);

/* Bytes of B's host arrays: values, row indices and column starts. */
std::uint64_t benchBytes(const BenchCase& c);

#endif
