#include "strip2BandedSparse.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

using testhost::ArrayPtr;

namespace {

/* A strip of scalar blocks (M = 1): one column, given top to bottom. */
ComplexSparse scalarStrip(const std::vector<std::complex<double>>& top2bottom) {
    ComplexSparse S(static_cast<int>(top2bottom.size()), 1);
    for (std::size_t t = 0; t < top2bottom.size(); ++t) {
        S.insert(static_cast<int>(t), 0) = top2bottom[t];
    }
    S.makeCompressed();
    return S;
}

testhost::SparseContents written(const ComplexSparse& S, int M, int K, int n, bool isComplex) {
    const ArrayPtr B(strip2BandedSparse(S, M, K, n, isComplex));
    return testhost::readSparse(B.get());
}

}  // namespace

TEST(BandedWriter, WorkedExampleIsTridiagonal) {
    /* A = [a b c] = [1 2 3], n = 1, K = 1: the strip is [c; b; a] */
    const auto B = written(scalarStrip({3, 2, 1}), 1, 1, 1, false);
    EXPECT_EQ(B.rows, 5u);
    EXPECT_EQ(B.cols, 5u);
    EXPECT_EQ(B.capacity, 13u);
    EXPECT_FALSE(B.isComplex);
    EXPECT_EQ(B.jc, (std::vector<std::uint64_t>{0, 2, 5, 8, 11, 13}));
    EXPECT_EQ(B.ir, (std::vector<std::uint64_t>{0, 1, 0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4}));
    EXPECT_EQ(B.pr, (std::vector<double>{2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2}));
}

TEST(BandedWriter, ComplexStripWritesImaginaryPartsBesideTheRealOnes) {
    const auto B = written(scalarStrip({{3, -3}, {2, 0}, {1, 0.5}}), 1, 1, 1, true);
    EXPECT_TRUE(B.isComplex);
    EXPECT_EQ(B.pr, (std::vector<double>{2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2}));
    EXPECT_EQ(B.pi, (std::vector<double>{0, 0.5, -3, 0, 0.5, -3, 0, 0.5, -3, 0, 0.5, -3, 0}));
}

TEST(BandedWriter, NoughtBlockColumnsBeyondTheCentreGiveTheCentralBlockAlone) {
    /* A = [a b c d e], n = 0, K = 2: B = [c] */
    const auto B = written(scalarStrip({5, 4, 3, 2, 1}), 1, 2, 0, false);
    EXPECT_EQ(B.rows, 1u);
    EXPECT_EQ(B.capacity, 1u);
    EXPECT_EQ(B.jc, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(B.ir, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(B.pr, (std::vector<double>{3}));
}

TEST(BandedWriter, BandWiderThanBIsTheFullToeplitzMatrix) {
    /* p = K = 6, n = 1: B(r, c) = A_{c-r}; A_{j} is the value j */
    std::vector<std::complex<double>> top2bottom;
    for (int j = 6; j >= -6; --j) {
        top2bottom.emplace_back(j, 0);
    }
    const auto B = written(scalarStrip(top2bottom), 1, 6, 1, false);
    EXPECT_EQ(B.capacity, 25u);
    ASSERT_EQ(B.jc.back(), 25u);
    for (std::uint64_t c = 0; c < 5; ++c) {
        for (std::uint64_t r = 0; r < 5; ++r) {
            EXPECT_EQ(B.ir[5 * c + r], r);
            EXPECT_EQ(B.pr[5 * c + r], static_cast<double>(c) - static_cast<double>(r));
        }
    }
}

TEST(BandedWriter, CapacityIsTheNumberOfEntriesWritten) {
    /* a full 2 x 2 strip block gives M^2 per in-band block; a sparse one less */
    ComplexSparse full(6, 2);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 6; ++i) {
            full.insert(i, j) = 0.0;  /* stored zeros count like any entry */
        }
    }
    full.makeCompressed();
    ComplexSparse sparse(6, 2);
    sparse.insert(4, 0) = 1.0;  /* one entry in the lowest block row, A_{-1} */
    sparse.insert(2, 1) = 2.0;  /* one in the middle, A_{0} */
    sparse.makeCompressed();

    const int n = 2, K = 1, L = 4 * n + 1;
    const auto B = written(full, 2, K, n, false);
    EXPECT_EQ(B.capacity, static_cast<std::uint64_t>(4 * (L * (2 * K + 1) - K * (K + 1))));
    EXPECT_TRUE(wellFormedExact(B));
    const auto C = written(sparse, 2, K, n, false);
    EXPECT_EQ(C.capacity, static_cast<std::uint64_t>(L + (L - 1)));
    EXPECT_TRUE(wellFormedExact(C));
}

TEST(BandedWriter, AsksTheHostInTheDocumentedOrder) {
    const ComplexSparse S = scalarStrip({1});
    testhost::recordCalls(true);
    ArrayPtr real(strip2BandedSparse(S, 1, 0, 0, false));
    EXPECT_EQ(testhost::recordedCalls(),
              (std::vector<std::string>{"mxCreateSparse", "mxGetPr", "mxGetIr", "mxGetJc"}));
    testhost::recordCalls(true);
    ArrayPtr complex(strip2BandedSparse(S, 1, 0, 0, true));
    EXPECT_EQ(testhost::recordedCalls(),
              (std::vector<std::string>{"mxCreateSparse", "mxGetPr", "mxGetPi", "mxGetIr", "mxGetJc"}));
    testhost::recordCalls(false);
}
