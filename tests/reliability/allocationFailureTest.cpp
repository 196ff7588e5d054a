// Every allocation the module makes in a call is failed in turn, N = 1, 2, ...
// until the call runs through: each failure must end in the module's
// out-of-memory error (or, where only a thread could not be had, in B
// itself) with nothing left behind, and the next normal call must be right.

#include "allocationInjector.hpp"
#include "leakCheck.hpp"
#include "tableError.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using bandtile::ErrorKind;

/* the error each failed allocation ends in, from the error table (whose
   texts errorTableTest.cpp checks) */
const ErrorText kOutOfMemory = tableError(ErrorKind::OutOfMemory);

struct InjectionCase {
    const char* behaviour;
    std::int64_t M, N;
    bool sparse, complex;
    double n, k;
    const char* threads;          /* BANDTILE_NUM_THREADS for the row */
    bool unsortedA;               /* a sparse A whose rows are out of order: it is sorted into a copy */
    bool allocates;               /* whether the call allocates anything of its own */
    bool everyFailureEnds;        /* no allocation of the call has a way round it: each failed one ends the call */
    ErrorKind finalError;         /* the call's own outcome once nothing fails: None for B */
};

class AllocationFailure : public ::testing::TestWithParam<InjectionCase> {};

/* The call's own outcome when nothing fails: its error, or B exactly. */
::testing::AssertionResult endsAsItShould(const InjectionCase& c, const DenseMatrix& A,
                                          const testhost::CallResult& result) {
    const bool fails = c.finalError != ErrorKind::None;
    const std::string identifier = fails ? tableError(c.finalError).identifier : "";
    if (result.identifier != identifier || result.raised != fails) {
        return ::testing::AssertionFailure() << "raised \"" << result.identifier << "\", expected \"" << identifier
                                             << "\"";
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

/* A's rows reversed within every column: a layout no host makes, but one the
   module must still read right. */
testhost::ArrayPtr unsortedCopy(const DenseMatrix& A, bool complex) {
    std::vector<mwIndex> jc{0}, ir;
    std::vector<double> re, im;
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t i = A.rows - 1; i >= 0; --i) {
            if (A.stored[A.at(i, j)]) {
                ir.push_back(static_cast<mwIndex>(i));
                re.push_back(A.values[A.at(i, j)].real());
                im.push_back(A.values[A.at(i, j)].imag());
            }
        }
        jc.push_back(ir.size());
    }
    return testhost::sparseDouble(static_cast<std::uint64_t>(A.rows), static_cast<std::uint64_t>(A.cols), jc, ir,
                                  re, complex ? im : std::vector<double>{}, complex);
}

TEST_P(AllocationFailure, EveryFailedAllocationEndsInOutOfMemoryWithNothingLeft) {
    const InjectionCase& c = GetParam();
    ::setenv("BANDTILE_NUM_THREADS", c.threads, 1);
    const DenseMatrix A = awkwardMatrix(c.M, c.N, c.sparse, 7);
    const testhost::ArrayPtr a = c.unsortedA ? unsortedCopy(A, c.complex) : toHostArray(A, c.sparse, c.complex);
    const testhost::ArrayPtr n = testhost::scalar(c.n);
    const testhost::ArrayPtr k = testhost::scalar(c.k);
    testhost::call(0, {});  /* the host keeps room for printed text: take it before counting */
    const long arrays = testhost::liveArrays();

    long points = 0;
    long raised = 0;
    for (long nth = 1;; ++nth) {
        const long blocks = injection::liveBlocks();
        {
            injection::failAllocation(nth);
            const auto result = testhost::call(1, {a.get(), n.get(), k.get()});
            if (!injection::injected()) {
                points = injection::allocationsInCall();
                EXPECT_TRUE(endsAsItShould(c, A, result));
                break;
            }
            if (result.raised) {
                ++raised;
                EXPECT_EQ(result.identifier, kOutOfMemory.identifier) << "allocation " << nth;
                EXPECT_EQ(result.message, kOutOfMemory.message) << "allocation " << nth;
                EXPECT_EQ(result.outputs[0], nullptr);
            } else {
                /* only a thread that could not be started: its part ran here */
                EXPECT_TRUE(endsAsItShould(c, A, result)) << "allocation " << nth;
            }
        }
        EXPECT_EQ(testhost::liveArrays(), arrays) << "allocation " << nth;
        EXPECT_EQ(injection::liveBlocks(), blocks) << "allocation " << nth;
        /* the session goes on: the next call is exact */
        EXPECT_TRUE(endsAsItShould(c, A, testhost::call(1, {a.get(), n.get(), k.get()}))) << "after allocation " << nth;
        if (HasFailure()) {
            break;
        }
    }
    ::unsetenv("BANDTILE_NUM_THREADS");
    EXPECT_EQ(testhost::liveArrays(), arrays);
    if (c.allocates) {
        EXPECT_GT(raised, 0) << "no injected failure ended the call";
        if (c.everyFailureEnds) {
            EXPECT_EQ(raised, points) << "an allocation failed without ending the call";
        }
    } else {
        EXPECT_EQ(points, 0) << "A is read in place: the call allocates nothing of its own";
    }
    std::cout << "[ points   ] " << c.behaviour << ": " << points << " allocations, " << raised
              << " of them ended the call\n";
    EXPECT_FALSE(leakSanitizerFindsLeaks());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllocationFailure,
    ::testing::Values(
        InjectionCase{"full_real_serial_reads_A_in_place", 2, 6, false, false, 1, 1, "1", false, false, false,
                      ErrorKind::None},
        /* the strip's own copy of the central column starts, made before B
           is created and again after (nothing of ours lives while MATLAB may jump) */
        InjectionCase{"sparse_complex_serial_copies_only_the_central_starts", 2, 10, true, true, 1, 2, "1", false, true,
                      true, ErrorKind::None},
        InjectionCase{"full_real_three_threads", 2, 6, false, false, 1, 1, "3", false, true, false, ErrorKind::None},
        InjectionCase{"sparse_complex_four_threads_k_beyond_p", 3, 9, true, true, 2, 5, "4", false, true, false,
                      ErrorKind::None},
        InjectionCase{"unsorted_sparse_real_is_sorted_into_a_copy", 2, 6, true, false, 1, 1, "1", true, true, false,
                      ErrorKind::None},
        InjectionCase{"unsorted_sparse_complex_two_threads", 2, 10, true, true, 1, 2, "2", true, true, false,
                      ErrorKind::None},
        InjectionCase{"rejected_n", 2, 6, true, false, -1, 1, "3", false, false, false, ErrorKind::NNegative},
        InjectionCase{"rejected_k", 2, 6, false, true, 1, -1, "3", false, false, false,
                      ErrorKind::KNegative}),
    [](const auto& row) { return std::string(row.param.behaviour); });

}  // namespace
