#include "benchCases.hpp"

#include <algorithm>

const std::vector<BenchCase>& benchCases() {
    static const std::vector<BenchCase> cases = {
        {"full_real_M100_p2_k2_n50", Kind::FullReal, 100, 2, 2, 50},
        {"full_complex_M100_p2_k2_n50", Kind::FullComplex, 100, 2, 2, 50},
        {"full_real_M20_p3_k3_n400", Kind::FullReal, 20, 3, 3, 400},
        {"full_real_M400_p1_k1_n12", Kind::FullReal, 400, 1, 1, 12},
        {"sparse_tridiag_M100000_p1_k1_n20", Kind::SparseTridiagonal, 100000, 1, 1, 20},
    };
    return cases;
}

namespace {

/* a nonzero value that varies with its position, so a misplaced entry shows */
double valueAt(std::uint64_t i, std::uint64_t j, int salt) {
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
            re[j * rows + i] = valueAt(i, j, 0);
            if (complex) {
                im[j * rows + i] = -valueAt(i, j, 1);
            }
        }
    }
    return testhost::fullDouble(rows, cols, re, im);
}

/* every M x M block tridiagonal: 3M - 2 entries each */
testhost::ArrayPtr tridiagonalInput(const BenchCase& c) {
    const std::uint64_t M = static_cast<std::uint64_t>(c.M);
    const std::uint64_t cols = static_cast<std::uint64_t>(2 * c.p + 1) * M;
    std::vector<mwIndex> jc{0}, ir;
    std::vector<double> pr;
    for (std::uint64_t col = 0; col < cols; ++col) {
        const std::uint64_t j = col % M;
        for (std::uint64_t i = (j == 0 ? 0 : j - 1); i <= std::min(j + 1, M - 1); ++i) {
            ir.push_back(i);
            pr.push_back(valueAt(i, col, 2));
        }
        jc.push_back(ir.size());
    }
    return testhost::sparseDouble(M, cols, jc, ir, pr);
}

std::uint64_t inBandBlocks(const BenchCase& c) {
    const definition::Banded b = benchBanded(c);
    std::uint64_t blocks = 0;
    for (std::int64_t blockColumn = 0; blockColumn < b.L; ++blockColumn) {
        blocks += definition::columnOfB(b, blockColumn * b.M).size();
    }
    return blocks;
}

}  // namespace

testhost::ArrayPtr benchInput(const BenchCase& c) {
    switch (c.kind) {
        case Kind::FullReal: return fullInput(c, false);
        case Kind::FullComplex: return fullInput(c, true);
        case Kind::SparseTridiagonal: break;
    }
    return tridiagonalInput(c);
}

definition::Banded benchBanded(const BenchCase& c) {
    return definition::banded(c.M, std::int64_t{2 * c.p + 1} * c.M, c.n, c.k);
}

std::uint64_t benchOrder(const BenchCase& c) { return static_cast<std::uint64_t>(benchBanded(c).order()); }

std::uint64_t benchEntries(const BenchCase& c) {
    const std::uint64_t M = static_cast<std::uint64_t>(c.M);
    const std::uint64_t perBlock = c.kind == Kind::SparseTridiagonal ? 3 * M - 2 : M * M;
    return inBandBlocks(c) * perBlock;
}

std::uint64_t benchBytes(const BenchCase& c) {
    const std::uint64_t valueBytes = c.kind == Kind::FullComplex ? 16 : 8;
    return benchEntries(c) * (valueBytes + sizeof(mwIndex)) + (benchOrder(c) + 1) * sizeof(mwIndex);
}
