/*
 * Supplies fixed tables of benchmark calls and, for a given case, builds the input A and works out
 * the order, entry count and byte size its result must have. The tables are function-local
 * statics, built on first use and handed out by reference. The builders and the count describe one
 * storage pattern separately: blockStores is shared, but the per-block shape is written once in
 * the builders and again as a formula in storedInBlock, so they must change together. Sizes flow
 * from benchBanded through benchOrder and benchEntries into benchBytes.
 */
#include "benchCases.hpp"

#include <algorithm>
#include <string>

const std::vector<BenchCase>& benchCases() {
    // Names are typed by hand and must agree with the fields beside them. peakCall finds a case by
    // exact name and uses the last one here as its default.
    static const std::vector<BenchCase> cases = {
        {"full_real_M100_p2_k2_n50", Kind::FullReal, 100, 2, 2, 50},
        {"full_complex_M100_p2_k2_n50", Kind::FullComplex, 100, 2, 2, 50},
        {"full_real_M20_p3_k3_n400", Kind::FullReal, 20, 3, 3, 400},
        {"full_real_M400_p1_k1_n12", Kind::FullReal, 400, 1, 1, 12},
        {"sparse_tridiag_M100000_p1_k1_n20", Kind::SparseTridiagonal, 100000, 1, 1, 20},
    };
    return cases;
}

const std::vector<BenchCase>& smallCases() {
    static const std::vector<BenchCase> cases = {
        {"full_real_M3_p1_k1_n1", Kind::FullReal, 3, 1, 1, 1},
        {"full_real_M10_p1_k1_n2", Kind::FullReal, 10, 1, 1, 2},
        {"full_complex_M30_p1_k1_n3", Kind::FullComplex, 30, 1, 1, 3},
        {"full_real_M1_p50_k50_n100", Kind::FullReal, 1, 50, 50, 100},
        {"full_real_M50_p2_k2_n1", Kind::FullReal, 50, 2, 2, 1},
        {"sparse_tridiag_M1000_p1_k1_n2", Kind::SparseTridiagonal, 1000, 1, 1, 2},
        {"full_real_M10_p3_k3_n35", Kind::FullReal, 10, 3, 3, 35},
    };
    return cases;
}

const std::vector<BenchCase>& sweepCases() {
    static const std::vector<BenchCase> cases = [] {
        std::vector<BenchCase> made;
        /* E = 1024 (12n + 1): 1.0e3, 1.3e4, 1.0e5, 1.0e6, 1.0e7, 1.0e8 */
        for (const int n : {0, 1, 8, 81, 814, 8138}) {
            made.push_back({"sweep_full_real_M32_p1_k1_n" + std::to_string(n), Kind::FullReal, 32, 1, 1, n});
        }
        return made;
    }();
    return cases;
}

const std::vector<BeyondUsePair>& beyondUsePairs() {
    // The k values in a pair differ without changing B: in the first only A_0 stores anything, in
    // the second n = 0 leaves a single block, and in the third n = 1 gives 5 block rows, so no
    // offset beyond 4 has a place.
    static const std::vector<BeyondUsePair> pairs = {
        {{"sparse_centre_M1_p2000_k0_n200000", Kind::SparseCentreOnly, 1, 2000, 0, 200000},
         {"sparse_centre_M1_p2000_k2000_n200000", Kind::SparseCentreOnly, 1, 2000, 2000, 200000}},
        {{"full_real_M1_p4000000_k0_n0", Kind::FullReal, 1, 4000000, 0, 0},
         {"full_real_M1_p4000000_k1000000000_n0", Kind::FullReal, 1, 4000000, 1000000000, 0}},
        {{"full_real_M20_p30000_k4_n1", Kind::FullReal, 20, 30000, 4, 1},
         {"full_real_M20_p30000_k3000_n1", Kind::FullReal, 20, 30000, 3000, 1}},
    };
    return pairs;
}

namespace {

bool blockStores(const BenchCase& c, int d) {
    return c.kind != Kind::SparseCentreOnly || d == 0;
}

/* a nonzero value that varies with its position, so a misplaced entry shows */
double valueAt(std::uint64_t i, std::uint64_t j, int salt) {
    // Results run from 1 to 13.5 in exact eighths: i = 1, j = 2, salt = 0 gives 33, hence 5.125.
    return 1.0 + static_cast<double>((i * 7 + j * 13 + static_cast<std::uint64_t>(salt) * 31) % 101) / 8.0;
}

testhost::ArrayPtr fullInput(const BenchCase& c, bool complex) {
    const std::uint64_t rows = static_cast<std::uint64_t>(c.M);
    const std::uint64_t cols = static_cast<std::uint64_t>(2 * c.p + 1) * rows;
    std::vector<double> re(rows * cols), im;
    if (complex) {
        im.resize(rows * cols);
    }
    for (std::uint64_t j = 0; j < cols; ++j) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            // Column-major order, with j counted across the whole of A, so the blocks differ from
            // one another.
            re[j * rows + i] = valueAt(i, j, 0);
            if (complex) {
                im[j * rows + i] = -valueAt(i, j, 1);
            }
        }
    }
    return testhost::fullDouble(rows, cols, re, im);
}

/* every stored M x M block tridiagonal: 3M - 2 entries each */
testhost::ArrayPtr tridiagonalInput(const BenchCase& c) {
    const std::uint64_t M = static_cast<std::uint64_t>(c.M);
    const std::uint64_t cols = static_cast<std::uint64_t>(2 * c.p + 1) * M;
    std::vector<mwIndex> jc{0}, ir;
    std::vector<double> pr;
    for (std::uint64_t col = 0; col < cols; ++col) {
        // col / M is the block's position from the left; subtracting p turns it into the offset d,
        // from -p to p.
        if (blockStores(c, static_cast<int>(col / M) - c.p)) {
            const std::uint64_t j = col % M;
            // j is unsigned, so j - 1 would wrap at the first column. With M = 1 both bounds are 0
            // and one entry remains.
            for (std::uint64_t i = (j == 0 ? 0 : j - 1); i <= std::min(j + 1, M - 1); ++i) {
                ir.push_back(i);
                pr.push_back(valueAt(i, col, 2));
            }
        }
        // Runs for empty columns too, since jc needs cols + 1 starts.
        jc.push_back(ir.size());
    }
    return testhost::sparseDouble(M, cols, jc, ir, pr);
}

std::uint64_t storedInBlock(const BenchCase& c, int d) {
    const std::uint64_t M = static_cast<std::uint64_t>(c.M);
    if (!blockStores(c, d)) {
        return 0;
    }
    // A tridiagonal block with M = 1000 stores 2998 entries; M = 1 gives 1.
    return c.kind == Kind::FullReal || c.kind == Kind::FullComplex ? M * M : 3 * M - 2;
}

}  // namespace

testhost::ArrayPtr benchInput(const BenchCase& c) {
    switch (c.kind) {
        case Kind::FullReal: return fullInput(c, false);
        case Kind::FullComplex: return fullInput(c, true);
        case Kind::SparseTridiagonal:
        case Kind::SparseCentreOnly: break;
    }
    return tridiagonalInput(c);
}

definition::Banded benchBanded(const BenchCase& c) {
    // The order here is n, then k, the reverse of BenchCase's fields.
    return definition::banded(c.M, std::int64_t{2 * c.p + 1} * c.M, c.n, c.k);
}

std::uint64_t benchOrder(const BenchCase& c) { return static_cast<std::uint64_t>(benchBanded(c).order()); }

/* A_d lands on the L - |d| blocks (r, r + d) of B's L x L blocks: the
   definition's count in closed form, as a wide band would make columnOfB
   slow for what every run reports */
std::uint64_t benchEntries(const BenchCase& c) {
    const definition::Banded b = benchBanded(c);
    std::uint64_t entries = 0;
    for (std::int64_t d = -b.K; d <= b.K; ++d) {
        const std::int64_t blocks = b.L - (d < 0 ? -d : d);
        // Offsets with no block in B must be skipped, as a negative count would wrap in the
        // unsigned cast. With L = 5, K = 1 and full M = 32 blocks, 4 + 5 + 4 = 13 blocks give
        // 13312 entries.
        if (blocks > 0) {
            entries += static_cast<std::uint64_t>(blocks) * storedInBlock(c, static_cast<int>(d));
        }
    }
    return entries;
}

std::uint64_t benchBytes(const BenchCase& c) {
    const std::uint64_t valueBytes = c.kind == Kind::FullComplex ? 16 : 8;
    // There is one column start more than columns. For E = 1024, D = 32, real values and an 8-byte
    // mwIndex: 1024 * 16 + 33 * 8 = 16648.
    return benchEntries(c) * (valueBytes + sizeof(mwIndex)) + (benchOrder(c) + 1) * sizeof(mwIndex);
}
