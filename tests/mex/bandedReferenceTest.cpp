/*
 * Calls mexFunction through the test host over a table of block sizes and checks the sparse B
 * against bandedByDefinition, a separate computation of the same result. Each row fixes k, a seed
 * and an M x (2p+1)M matrix, which becomes host arrays, then a call, then a copy of B to compare.
 * The arrays live in an inner block, so the live count can be compared once they are gone.
 */
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <tuple>

using testhost::ArrayPtr;

namespace {

enum class KChoice { BelowP, AtP, AboveP };

// For p = 0 BelowP gives 0, the same k as AtP, because k may not be negative.
int kFor(KChoice choice, int p) {
    switch (choice) {
        case KChoice::BelowP: return p > 0 ? p - 1 : 0;
        case KChoice::AtP: return p;
        case KChoice::AboveP: return p + 2;
    }
    return 0;
}

}  // namespace

/* M, p, choice of k, n, sparse, complex */
using Shape = std::tuple<int, int, KChoice, int, bool, bool>;

std::string shapeName(const ::testing::TestParamInfo<Shape>& row) {
    const auto [M, p, choice, n, sparse, complex] = row.param;
    // Indexed by the enum's value, so the order must follow KChoice.
    const char* ks[] = {"kBelowP", "kAtP", "kAboveP"};
    return "M" + std::to_string(M) + "_p" + std::to_string(p) + "_" + ks[static_cast<int>(choice)] + "_n" +
           std::to_string(n) + (sparse ? "_sparse" : "_full") + (complex ? "_complex" : "_real");
}

class BandedMatchesDefinition : public ::testing::TestWithParam<Shape> {};

TEST_P(BandedMatchesDefinition, ValuesPatternAndLayout) {
    const auto [M, p, choice, n, sparse, complex] = GetParam();
    const int k = kFor(choice, p);
    // The low two bits hold sparse and complex. M = 2, p = 1, k = 1, n = 1 gives 229 * 4 = 916 for
    // full real and 919 for sparse complex.
    const unsigned seed = static_cast<unsigned>(((M * 7 + p) * 5 + k) * 3 + n) * 4 + sparse * 2 + complex;
    const DenseMatrix A = awkwardMatrix(M, (2 * p + 1) * M, sparse, seed);
    const long before = testhost::liveArrays();
    {
        const ArrayPtr hostA = toHostArray(A, sparse, complex);
        const ArrayPtr hostN = testhost::scalar(n);
        const ArrayPtr hostK = testhost::scalar(k);
        const auto result = testhost::call(1, {hostA.get(), hostN.get(), hostK.get()});
        ASSERT_FALSE(result.raised) << result.identifier << ": " << result.message;
        const auto B = testhost::readSparse(result.outputs[0].get());

        // M = 2 and n = 1 give 2 * 5 = 10 rows.
        const std::uint64_t D = static_cast<std::uint64_t>(M) * (4 * n + 1);
        EXPECT_EQ(B.rows, D);
        EXPECT_EQ(B.cols, D);
        EXPECT_EQ(B.isComplex, complex);
        EXPECT_TRUE(wellFormedExact(B));
        EXPECT_TRUE(sameEntries(bandedByDefinition(A, sparse, n, k), fromHostSparse(B), complex));
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, BandedMatchesDefinition,
                         ::testing::Combine(::testing::Values(1, 2, 3, 5), ::testing::Values(0, 1, 3),
                                            ::testing::Values(KChoice::BelowP, KChoice::AtP, KChoice::AboveP),
                                            ::testing::Values(0, 1, 2), ::testing::Bool(), ::testing::Bool()),
                         shapeName);

TEST(BandedMatchesDefinitionSparse, SparseAWithNoStoredEntriesGivesAnEmptyB) {
    const ArrayPtr A = testhost::sparseDouble(2, 6, {0, 0, 0, 0, 0, 0, 0}, {}, {});
    const ArrayPtr n = testhost::scalar(1);
    const ArrayPtr k = testhost::scalar(1);
    const auto result = testhost::call(1, {A.get(), n.get(), k.get()});
    ASSERT_FALSE(result.raised);
    const auto B = testhost::readSparse(result.outputs[0].get());
    EXPECT_EQ(B.rows, 10u);
    EXPECT_EQ(B.capacity, 0u);
    // 10 columns need 11 starts, all 0 when nothing is stored.
    EXPECT_EQ(B.jc, std::vector<std::uint64_t>(11, 0));
}
