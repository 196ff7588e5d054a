// Every allocation the module makes in a call is failed in turn, N = 1, 2, ...
// until the call runs through: each failure must end in the right host error
// with nothing left behind, and the next normal call must still be right.

#include "allocationInjector.hpp"
#include "leakCheck.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

const std::string kHint = "\nFor help, type 'bandtile()'.";
const std::string kConversionOutOfMemory = "Incorrect value of input A.\n  --> " + std::string(std::bad_alloc().what()) + kHint;
const std::string kOutOfMemory = "Out of memory while building B." + kHint;

struct InjectionCase {
    const char* behaviour;
    std::int64_t M, N;
    bool sparse, complex;
    double n, k;
    const char* finalIdentifier;  /* the call's own outcome once nothing fails: "" for B */
};

/* rows print by name */
void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.behaviour; }

class AllocationFailure : public ::testing::TestWithParam<InjectionCase> {};

/* The call's own outcome when nothing fails: its error, or B exactly. */
::testing::AssertionResult endsAsItShould(const InjectionCase& c, const DenseMatrix& A,
                                          const testhost::CallResult& result) {
    if (result.identifier != c.finalIdentifier || result.raised != (*c.finalIdentifier != '\0')) {
        return ::testing::AssertionFailure() << "raised \"" << result.identifier << "\", expected \""
                                             << c.finalIdentifier << "\"";
    }
    if (result.raised) {
        return ::testing::AssertionSuccess();
    }
    const auto B = testhost::readSparse(result.outputs[0].get());
    if (B.isComplex != c.complex) {
        return ::testing::AssertionFailure() << "complex flag " << B.isComplex;
    }
    const auto formed = wellFormedExact(B);
    if (!formed) {
        return formed;
    }
    return sameEntries(bandedByDefinition(A, c.sparse, static_cast<int>(c.n), static_cast<int>(c.k)),
                       fromHostSparse(B), c.complex);
}

TEST_P(AllocationFailure, EveryFailedAllocationEndsInAHostErrorWithNothingLeft) {
    const InjectionCase& c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.M, c.N, c.sparse, 7);
    const testhost::ArrayPtr a = toHostArray(A, c.sparse, c.complex);
    const testhost::ArrayPtr n = testhost::scalar(c.n);
    const testhost::ArrayPtr k = testhost::scalar(c.k);
    testhost::call(0, {});  /* the host keeps room for printed text: take it before counting */
    const long arrays = testhost::liveArrays();

    long points = 0;
    long inConversion = 0;
    for (long nth = 1;; ++nth) {
        const long blocks = injection::liveBlocks();
        bool failed = false;
        {
            injection::failAllocation(nth);
            const auto result = testhost::call(1, {a.get(), n.get(), k.get()});
            failed = injection::injected();
            if (!failed) {
                points = injection::allocationsInCall();
                EXPECT_TRUE(endsAsItShould(c, A, result));
                break;
            }
            const bool converting = injection::failedWhileConvertingA();
            inConversion += converting ? 1 : 0;
            ASSERT_TRUE(result.raised) << "allocation " << nth;
            EXPECT_EQ(result.identifier,
                      converting ? "MATLAB:bandtile:invalidInput:A" : "MATLAB:bandtile:outOfMemory")
                << "allocation " << nth;
            EXPECT_EQ(result.message, converting ? kConversionOutOfMemory : kOutOfMemory) << "allocation " << nth;
            EXPECT_EQ(result.outputs[0], nullptr);
        }
        EXPECT_EQ(testhost::liveArrays(), arrays) << "allocation " << nth;
        EXPECT_EQ(injection::liveBlocks(), blocks) << "allocation " << nth;
        /* the session goes on: the next call is exact */
        EXPECT_TRUE(endsAsItShould(c, A, testhost::call(1, {a.get(), n.get(), k.get()}))) << "after allocation " << nth;
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(testhost::liveArrays(), arrays);
    EXPECT_GT(points, 0);
    EXPECT_GT(inConversion, 0) << "no failure was injected while A was converted";
    std::cout << "[ points   ] " << c.behaviour << ": " << points << " allocations injected, " << inConversion
              << " of them while A was converted\n";
    EXPECT_FALSE(leakSanitizerFindsLeaks());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllocationFailure,
    ::testing::Values(
        InjectionCase{"full_real_K1", 2, 6, false, false, 1, 1, ""},
        InjectionCase{"full_complex_K0", 2, 6, false, true, 2, 0, ""},
        InjectionCase{"sparse_real_K1_with_k_beyond_p", 3, 9, true, false, 1, 5, ""},
        InjectionCase{"sparse_complex_K2", 2, 10, true, true, 1, 2, ""},
        InjectionCase{"full_real_p0", 3, 3, false, false, 0, 0, ""},
        InjectionCase{"rejected_n_after_A_was_converted", 2, 6, true, false, -1, 1, "MATLAB:bandtile:invalidInput"},
        InjectionCase{"rejected_k_after_A_was_converted", 2, 6, false, true, 1, -1,
                      "MATLAB:bandtile:invalidInput:k"}),
    [](const auto& row) { return std::string(row.param.behaviour); });

}  // namespace
