/*
 * Calls the module's entry point through the test host and checks what comes back: the error
 * raised, the text printed, the output stored and the arrays left alive. Two parameterised suites
 * take their rows from tables, one of bad arguments and one of sparse storage tried as real and
 * complex, and single tests cover accepted calls and a host that fails to create B. Expected
 * errors come from the shared error table, so no wording is repeated here. The leak checks compare
 * the host's live array count before and after a call, so whatever is created between the two
 * counts must be released, by leaving its scope, before the second. The host's call recording and
 * its failure of the next creation are global state that a test sets just before its call.
 */
#include "malformedStorage.hpp"
#include "tableError.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using testhost::ArrayPtr;
using testhost::ClassId;

namespace {

using testhost::Inputs;
using testhost::inputs;

// A zero size gives an empty value list, so this also makes the 3 x 0, 0 x 3 and 0 x 0 arrays of
// the table.
ArrayPtr ones(std::uint64_t rows, std::uint64_t cols) {
    return testhost::fullDouble(rows, cols, std::vector<double>(rows * cols, 1.0));
}
ArrayPtr text() { return testhost::ofClass(ClassId::Char, {1, 4}); }
ArrayPtr pair() { return testhost::fullDouble(1, 2, {1, 2}); }
ArrayPtr num(double v) { return testhost::scalar(v); }


// Taken from a live call without arguments, so the tests compare with whatever usage the module
// prints now and hold no copy of it.
std::string usageText() { return testhost::call(0, {}).printed; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/* the errors expected, from the error table (whose texts errorTableTest.cpp
   checks) */
using bandtile::ConversionReason;
using bandtile::ErrorKind;
const ErrorText kAType = tableError(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble);
const ErrorText kADims = tableError(ErrorKind::InvalidA, ConversionReason::MatrixNotTwoDimensional);
const ErrorText kALimits = tableError(ErrorKind::InvalidA, ConversionReason::MatrixBeyond32Bits);
const ErrorText kAMalformed = tableError(ErrorKind::InvalidA, ConversionReason::MatrixMalformed);
// Not to be confused with kADims, which is for an array of more than two dimensions. This one is
// for a matrix whose columns are not an odd multiple of its rows, or that has no rows or no
// columns: 2 x 4 gives the even quotient 2, and 2 x 5 leaves a remainder of 1.
const ErrorText kDimension = tableError(ErrorKind::ADimension);
const ErrorText kNType = tableError(ErrorKind::InvalidN, ConversionReason::ScalarNotDouble);
const ErrorText kNShape = tableError(ErrorKind::InvalidN, ConversionReason::ScalarNotOneByOne);
// Covers more than negative values: the table expects it for NaN, for infinity and for 3e9, which
// does not fit in 32 bits.
const ErrorText kNSign = tableError(ErrorKind::NNegative);
// For an n that fits in 32 bits itself while 4n+1 does not: 536870912 gives 2147483649, above
// 2147483647. One less gives 2147483645, which is accepted.
const ErrorText kNTooLarge = tableError(ErrorKind::NTooLarge);
const ErrorText kKType = tableError(ErrorKind::InvalidK, ConversionReason::ScalarNotDouble);
const ErrorText kKShape = tableError(ErrorKind::InvalidK, ConversionReason::ScalarNotOneByOne);
const ErrorText kKSign = tableError(ErrorKind::KNegative);
const ErrorText kInputs = tableError(ErrorKind::InvalidNumInputs);
const ErrorText kOutputs = tableError(ErrorKind::InvalidNumOutputs);

}  // namespace

// One row of the table. The arguments are a function and not arrays because an array has a single
// owner and cannot be copied with the row, and because they must be created after the test has
// taken its first live count.
struct ErrorCase {
    // Becomes part of the test's name, so it must be unique in the table and use letters, digits
    // and underscores only.
    const char* behaviour;
    int nlhs;
    std::function<Inputs()> inputs;
    ErrorText expected;
};

class GatewayErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GatewayErrors, RaisesTheExactErrorAndLeaksNothing) {
    const ErrorCase& c = GetParam();
    // Counted before the arguments exist. The block below then owns both the arguments and the
    // result, so at its end the count must be back here, and anything above it was left by the
    // call.
    const long before = testhost::liveArrays();
    {
        const Inputs in = c.inputs();
        const auto result = testhost::callWith(c.nlhs, in);
        EXPECT_TRUE(result.raised);
        EXPECT_EQ(result.identifier, c.expected.identifier);
        EXPECT_EQ(result.message, c.expected.message);
        // The usage is compared as the whole printed text, so an error that should print nothing
        // fails on any output, and one that prints the usage fails on anything added to it.
        EXPECT_EQ(result.printed, c.expected.usageFirst ? usageText() : std::string());
        EXPECT_EQ(result.outputs[0], nullptr);
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}

// Rows with two faults fix the order of the checks: the number of inputs before the number of
// outputs, A before n, and n before k. A's dimension also comes before the sign of n, as the 2 x 4
// matrix with n = -1 shows. Moving a check in the module changes which error these rows get, even
// when each check still works alone.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayErrors,
    ::testing::Values(
        ErrorCase{"one_input", 1, [] { return inputs(ones(1, 1)); },
                  kInputs},
        ErrorCase{"two_inputs_two_outputs_reports_inputs", 2,
                  [] { return inputs(ones(1, 1), num(1)); },
                  kInputs},
        ErrorCase{"four_inputs", 1,
                  [] { return inputs(ones(1, 1), num(1), num(1), num(1)); },
                  kInputs},
        ErrorCase{"two_outputs", 2, [] { return inputs(ones(1, 1), num(1), num(1)); },
                  kOutputs},
        ErrorCase{"A_of_class_char", 1, [] { return inputs(text(), num(1), num(1)); },
                  kAType},
        ErrorCase{"A_sparse_logical", 1,
                  [] { return inputs(testhost::ofClass(ClassId::Logical, {2, 6}, true), num(1), num(1)); },
                  kAType},
        ErrorCase{"A_three_dimensional", 1,
                  [] { return inputs(testhost::ofClass(ClassId::Double, {2, 2, 2}), num(1), num(1)); },
                  kADims},
        ErrorCase{"A_beyond_32_bits", 1,
                  [] { return inputs(testhost::sparseDouble(3000000000ull, 3, {0, 0, 0, 0}, {}, {}), num(1), num(1)); },
                  kALimits},
        /* as a faulty MEX function may return one: never read, never in B */
        ErrorCase{"A_row_index_beyond_its_rows", 1,
                  [] { return inputs(testhost::sparseDouble(2, 6, {0, 1, 1, 1, 1, 1, 1}, {7}, {1.0}), num(1), num(1)); },
                  kAMalformed},
        ErrorCase{"A_column_starts_falling", 1,
                  [] { return inputs(testhost::sparseDouble(2, 6, {0, 2, 1, 2, 2, 2, 2}, {0, 1}, {1.0, 2.0}), num(1), num(1)); },
                  kAMalformed},
        ErrorCase{"A_column_start_past_the_stored_count", 1,
                  [] { return inputs(testhost::sparseDouble(2, 6, {0, 5, 1, 1, 1, 1, 1}, {0}, {1.0}), num(1), num(1)); },
                  kAMalformed},
        ErrorCase{"A_malformed_and_n_bad_reports_A", 1,
                  [] { return inputs(testhost::sparseDouble(2, 6, {0, 1, 1, 1, 1, 1, 1}, {7}, {1.0}), text(), num(1)); },
                  kAMalformed},
        ErrorCase{"A_even_quotient", 1, [] { return inputs(ones(2, 4), num(1), num(1)); },
                  kDimension},
        ErrorCase{"A_remainder", 1, [] { return inputs(ones(2, 5), num(1), num(1)); },
                  kDimension},
        ErrorCase{"A_without_columns", 1, [] { return inputs(ones(3, 0), num(1), num(1)); },
                  kDimension},
        ErrorCase{"A_without_rows", 1, [] { return inputs(ones(0, 3), num(1), num(1)); },
                  kDimension},
        ErrorCase{"A_empty", 1, [] { return inputs(ones(0, 0), num(1), num(1)); },
                  kDimension},
        ErrorCase{"bad_A_and_bad_n_reports_A", 1, [] { return inputs(text(), text(), num(1)); },
                  kAType},
        ErrorCase{"A_2x4_with_negative_n_reports_the_dimension", 1, [] { return inputs(ones(2, 4), num(-1), num(1)); },
                  kDimension},
        ErrorCase{"n_of_class_char", 1, [] { return inputs(ones(1, 1), text(), num(1)); },
                  kNType},
        ErrorCase{"n_of_class_int32", 1,
                  [] { return inputs(ones(1, 1), testhost::ofClass(ClassId::Int32, {1, 1}), num(1)); },
                  kNType},
        ErrorCase{"n_not_a_scalar", 1, [] { return inputs(ones(1, 1), pair(), num(1)); },
                  kNShape},
        ErrorCase{"n_negative", 1, [] { return inputs(ones(1, 1), num(-1), num(1)); },
                  kNSign},
        ErrorCase{"n_nan", 1, [] { return inputs(ones(1, 1), num(kNaN), num(1)); },
                  kNSign},
        ErrorCase{"n_infinite", 1, [] { return inputs(ones(1, 1), num(kInf), num(1)); },
                  kNSign},
        ErrorCase{"n_beyond_32_bits", 1, [] { return inputs(ones(1, 1), num(3e9), num(1)); },
                  kNSign},
        ErrorCase{"n_too_large_for_4n_plus_1_blocks", 1, [] { return inputs(ones(1, 1), num(536870912), num(1)); },
                  kNTooLarge},
        ErrorCase{"negative_n_with_bad_k_reports_n", 1, [] { return inputs(ones(1, 1), num(-1), text()); },
                  kNSign},
        ErrorCase{"k_of_class_char", 1, [] { return inputs(ones(1, 1), num(1), text()); },
                  kKType},
        ErrorCase{"k_not_a_scalar", 1, [] { return inputs(ones(1, 1), num(1), pair()); },
                  kKShape},
        ErrorCase{"k_negative_prints_the_usage_first", 1, [] { return inputs(ones(1, 1), num(1), num(-1)); },
                  kKSign},
        ErrorCase{"k_nan_prints_the_usage_first", 0, [] { return inputs(ones(1, 3), num(0), num(kNaN)); },
                  kKSign}),
    [](const auto& row) { return std::string(row.param.behaviour); });

/* The shared table of malformed storage, each row as a sparse A whose
   arrays hold exactly the row's positions (a capacity apart from jc), real
   and complex, with the columns of every block used (k = 1) or A_0's alone
   (k = 0): a malformed A ends in the error for A, all of it checked before
   anything past its arrays is read (which the sanitizer build reports); a
   valid one gives B as defined, from the positions below the stored count. */
struct StorageCall {
    StorageCase row;
    bool complex;
    int k;
};

// Each storage row becomes four calls, real and complex with k = 1 and k = 0. A fault in a column
// that k = 0 does not use must still be refused, which the k = 0 calls verify.
std::vector<StorageCall> storageCalls() {
    std::vector<StorageCall> calls;
    for (const StorageCase& row : malformedStorageCases()) {
        for (const bool complex : {false, true}) {
            for (const int k : {1, 0}) {
                calls.push_back({row, complex, k});
            }
        }
    }
    return calls;
}

/* the row's name in a failure, not its bytes */
void PrintTo(const StorageCall& c, std::ostream* os) { *os << c.row.behaviour; }

class MalformedStorage : public ::testing::TestWithParam<StorageCall> {};

// n is fixed at 1, so a row varies only in its storage, its complexity and k. The row's own valid
// flag chooses the branch: B compared with the reference built from the definition, or the error
// for malformed storage with no output.
TEST_P(MalformedStorage, RefusedBeforeAnyReadPastItsArraysOrBAsDefined) {
    const StorageCall& c = GetParam();
    const long before = testhost::liveArrays();
    {
        std::vector<mwIndex> jc, ir;
        std::vector<double> re, im;
        for (const std::int64_t s : c.row.starts) {
            // With a 64-bit mwIndex, -1 would arrive as 18446744073709551615, so the module sees a
            // huge start and not a negative one.
            jc.push_back(static_cast<mwIndex>(s));  /* a negative one as its two's complement */
        }
        // The values depend only on the position and on complexity. The comparison with matrixOf
        // further down relies on both sides giving a position the same value.
        for (std::size_t q = 0; q < c.row.indices.size(); ++q) {
            ir.push_back(static_cast<mwIndex>(c.row.indices[q]));
            re.push_back(storedValue(q, c.complex).real());
            im.push_back(storedValue(q, c.complex).imag());
        }
        // The complex flag is passed beside the imaginary values because a row that stores no
        // positions has an empty list for them, and would otherwise be taken for a real array.
        const Inputs in = inputs(testhost::sparseFromStorage(static_cast<std::uint64_t>(c.row.rows),
                                                             static_cast<std::uint64_t>(c.row.cols), jc, ir, re,
                                                             c.complex ? im : std::vector<double>{}, c.complex),
                                 num(1), num(c.k));
        const auto result = testhost::callWith(1, in);
        EXPECT_TRUE(result.printed.empty());
        if (c.row.valid) {
            // Has to stop the test here: after an error the output slot is null, and there would
            // be no B to read.
            ASSERT_FALSE(result.raised) << result.identifier << ": " << result.message;
            const auto B = testhost::readSparse(result.outputs[0].get());
            EXPECT_TRUE(wellFormedExact(B));
            EXPECT_EQ(B.isComplex, c.complex);
            EXPECT_TRUE(sameEntries(bandedByDefinition(matrixOf(c.row, c.complex), true, 1, c.k), fromHostSparse(B),
                                    c.complex));
        } else {
            EXPECT_TRUE(result.raised);
            // Tells the module's own refusal from a failure of the host, which also ends the call
            // with an identifier and a message.
            EXPECT_FALSE(result.hostFailed);
            EXPECT_EQ(result.identifier, kAMalformed.identifier);
            EXPECT_EQ(result.message, kAMalformed.message);
            EXPECT_EQ(result.outputs[0], nullptr);
        }
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}

// The suffixes keep the four calls of one storage row apart, since test names must be unique
// within a suite.
INSTANTIATE_TEST_SUITE_P(Table, MalformedStorage, ::testing::ValuesIn(storageCalls()), [](const auto& row) {
    const StorageCall& c = row.param;
    return c.row.behaviour + (c.complex ? "_complex" : "_real") + "_k" + std::to_string(c.k);
});

// A MEX function may store its first output even when none is requested, as MATLAB does with ans.
// With n = 0 there is 4n+1 = 1 block row, so B has the 2 rows of A, and k = 5 lies beyond the one
// block that A has on each side of its middle.
TEST(GatewayCalls, NoRequestedOutputStillStoresBInTheFirstSlot) {
    const ArrayPtr A = ones(2, 6);
    const ArrayPtr n = num(0);
    const ArrayPtr k = num(5);
    const auto result = testhost::call(0, {A.get(), n.get(), k.get()});
    ASSERT_FALSE(result.raised);
    ASSERT_NE(result.outputs[0], nullptr);
    EXPECT_EQ(testhost::readSparse(result.outputs[0].get()).rows, 2u);
    EXPECT_TRUE(result.printed.empty());
}

// Whether B is complex follows the kind of A and not its values, so zero imaginary parts must be
// stored and not dropped. The count 13 comes from 4n+1 = 5 rows with three diagonals: 5 + 4 + 4.
TEST(GatewayCalls, ComplexAWithZeroImaginaryPartsGivesComplexB) {
    const ArrayPtr A = testhost::fullDouble(1, 3, {1, 2, 3}, {0, 0, 0});
    const ArrayPtr n = num(1);
    const ArrayPtr k = num(1);
    const auto result = testhost::call(1, {A.get(), n.get(), k.get()});
    ASSERT_FALSE(result.raised);
    const auto B = testhost::readSparse(result.outputs[0].get());
    EXPECT_TRUE(B.isComplex);
    EXPECT_EQ(B.pi, std::vector<double>(13, 0.0));
}

/* The host's own failure to create B reaches the caller as the host raised
   it: no handler of the module's takes it or relabels it, and nothing of the
   call is left behind. */
TEST(GatewayHostFailures, TheHostsOwnErrorPassesThroughUntouched) {
    const Inputs in = inputs(ones(2, 6), num(1), num(1));
    // Here the arguments already exist and outlive the second count, so they are part of both
    // numbers and only what the call itself created can make a difference.
    const long before = testhost::liveArrays();
    testhost::failNextSparseCreation(testhost::CreationFailure::HostError);
    const auto result = testhost::callWith(1, in);
    EXPECT_TRUE(result.hostFailed);
    EXPECT_EQ(result.identifier, "testhost:outOfMemory");
    EXPECT_EQ(result.outputs[0], nullptr);
    EXPECT_EQ(testhost::liveArrays(), before);
}

/* At the largest n, 4n+1 = 2147483645 block rows: B's size and entry count
   are exact whatever their width (the host is told to fail, as it would for
   a B this large). Once they were computed in 32 bits and wrapped. */
TEST(GatewayHostFailures, AtTheLargestNBIsAskedForAtItsExactSize) {
    struct Row {
        const char* behaviour;
        std::function<ArrayPtr()> A;
        std::uint64_t rows, capacity;
    };
    // 4 * 536870911 + 1. The 2 x 6 case doubles it to 4294967290 rows, beyond a signed 32-bit
    // integer, and the two full cases need 15032385503 and 25769803732 entries, beyond an unsigned
    // one as well.
    const std::uint64_t L = 2147483645;
    const std::vector<Row> rows = {
        /* 1 x 7, p = 3, only A_3 stores: L - 3 block columns receive it */
        {"sparse_outer_block_only", [] { return testhost::sparseDouble(1, 7, {0, 0, 0, 0, 0, 0, 0, 1}, {0}, {4.0}); }, L,
         L - 3},
        /* full 1 x 7, K = 3: L (2K+1) - K (K+1) entries */
        {"full", [] { return ones(1, 7); }, L, 7 * L - 12},
        /* full 2 x 6, K = 1: M^2 (3L - 2) */
        {"full_blocks_of_two", [] { return ones(2, 6); }, 2 * L, 4 * (3 * L - 2)},
    };
    for (const Row& row : rows) {
        // The same k = 3 serves each row: it reaches the outermost blocks of the 1 x 7 matrices,
        // where p = 3, and is cut down to p = 1 for the 2 x 6 one, hence the 3L - 2 blocks
        // expected there.
        const Inputs in = inputs(row.A(), num(536870911), num(3));
        const long before = testhost::liveArrays();
        // Set again on each pass because it affects one creation only. Without it the host would
        // try to allocate a B of this size.
        testhost::failNextSparseCreation(testhost::CreationFailure::HostError);
        const auto result = testhost::callWith(1, in);
        EXPECT_TRUE(result.hostFailed) << row.behaviour;
        // The request is recorded even though the creation failed, which is what lets the sizes be
        // checked without a B.
        const testhost::SparseRequest asked = testhost::lastSparseRequest();
        EXPECT_EQ(asked.rows, row.rows) << row.behaviour;
        EXPECT_EQ(asked.cols, row.rows) << row.behaviour;
        EXPECT_EQ(asked.capacity, row.capacity) << row.behaviour;
        EXPECT_EQ(testhost::liveArrays(), before) << row.behaviour;
    }
}

// The exception has to leave the call as std::bad_alloc. A handler in the module that turned it
// into an error of its own would make the call return normally, and EXPECT_THROW would fail. The
// second call reuses the same arguments and must succeed, since the failure was for one creation
// only.
TEST(GatewayHostFailures, AStandardExceptionOfTheHostsPassesThroughUntouched) {
    const Inputs in = inputs(ones(2, 6), num(1), num(1));
    testhost::failNextSparseCreation(testhost::CreationFailure::BadAlloc);
    EXPECT_THROW(testhost::callWith(1, in), std::bad_alloc);
    /* the session goes on */
    const auto next = testhost::callWith(1, in);
    EXPECT_FALSE(next.raised);
}

/* B is created once, and its arrays asked for in the documented order; after
   that the fill makes no host call at all. */
TEST(GatewayCalls, CreatesBThenAsksForItsArraysInOrderAndNothingElse) {
    for (const bool complex : {false, true}) {
        const ArrayPtr A = complex ? testhost::fullDouble(1, 3, {1, 2, 3}, {1, 0, 1}) : ones(1, 3);
        const ArrayPtr n = num(1);
        const ArrayPtr k = num(1);
        testhost::recordCalls(true);
        const auto result = testhost::call(1, {A.get(), n.get(), k.get()});
        // Copied before the recording is switched off, and only this call lies between the two
        // switches, so making the arguments does not appear in the list.
        std::vector<std::string> calls = testhost::recordedCalls();
        testhost::recordCalls(false);
        ASSERT_FALSE(result.raised);
        // Calls made before B is created, such as those reading the arguments, are left out of the
        // comparison, so the module may change how it reads them without failing this test.
        const auto created = std::find(calls.begin(), calls.end(), "mxCreateSparse");
        ASSERT_NE(created, calls.end());
#if MX_HAS_INTERLEAVED_COMPLEX
        // Interleaved storage holds both parts in one array, so a complex B takes one request for
        // its values here and two in the separate form below.
        const std::vector<std::string> expected =
            complex ? std::vector<std::string>{"mxCreateSparse", "mxGetComplexDoubles", "mxGetIr", "mxGetJc"}
                    : std::vector<std::string>{"mxCreateSparse", "mxGetDoubles", "mxGetIr", "mxGetJc"};
#else
        const std::vector<std::string> expected =
            complex ? std::vector<std::string>{"mxCreateSparse", "mxGetPr", "mxGetPi", "mxGetIr", "mxGetJc"}
                    : std::vector<std::string>{"mxCreateSparse", "mxGetPr", "mxGetIr", "mxGetJc"};
#endif
        // Compares everything from the creation to the end of the call, so a second creation, a
        // changed order or one more host call during the fill fails it.
        EXPECT_EQ(std::vector<std::string>(created, calls.end()), expected) << (complex ? "complex" : "real");
    }
}
