/*
 * Builds host arrays through testhost and checks what the conversion makes of them, at two depths:
 * the finished sparse matrix, and the view taken of the array before it. Two tables drive the
 * accepted and the refused arrays, one test per row. Separate tests cover what a table of plain
 * values cannot show: exact bits, the order of host calls and the reported capacity. Call
 * recording is state shared through testhost, so it is started just before the conversion under
 * test and switched off at the end.
 */
#include "call/ConversionError.hpp"
#include "convert/matrixPointer2SparseComplex.hpp"
#include "convert/mxArray2MatrixView.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>

using testhost::ArrayPtr;
using testhost::ClassId;

namespace {

using Entry = std::tuple<int, int, std::complex<double>>;

/* The stored entries in storage order, read through the library's own walk. */
std::vector<Entry> storedEntries(const ComplexSparse& S) {
    // Columns are walked in order and the entries of a column as stored, so comparing two of these
    // lists checks the order as well as the content.
    std::vector<Entry> entries;
    for (int j = 0; j < S.outerSize(); ++j) {
        for (ComplexSparse::InnerIterator it(S, j); it; ++it) {
            entries.emplace_back(static_cast<int>(it.row()), j, it.value());
        }
    }
    return entries;
}

/* A host array read where it lies, then copied and sorted. */
ComplexSparse converted(const mxArray* array) { return matrixPointer2SparseComplex(array); }

/* the reason the array is refused, or a note that it was taken */
std::string thrownReason(const mxArray* array) {
    // Other exception types are not caught here: they escape and fail the test that called.
    try {
        mxArray2MatrixView(array);
    } catch (const bandtile::ConversionError& e) {
        return "reason " + std::to_string(static_cast<int>(e.reason()));
    }
    // Cannot equal a text made by reasonOf, so an array taken by mistake fails the comparison and
    // the output says why.
    return "(nothing thrown)";
}

// Must build its text just as thrownReason does, since the two strings are compared whole.
std::string reasonOf(bandtile::ConversionReason reason) { return "reason " + std::to_string(static_cast<int>(reason)); }

// Compared with ==, under which -0.0 equals 0.0, so the table does not see the sign of a zero.
const std::complex<double> kZero(0.0, 0.0);

}  // namespace

// One accepted array. The behaviour becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. The maker is a plain function pointer: its lambda can
// capture nothing, and the array is built when the test runs, not when the table is set up.
struct ConversionCase {
    const char* behaviour;
    ArrayPtr (*make)();
    int rows, cols;
    // Listed by column, then by rising row within the column, to match storedEntries.
    std::vector<Entry> expected;
};

class ConvertsMatrix : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertsMatrix, StoresExactlyTheExpectedEntries) {
    const ConversionCase& c = GetParam();
    const ArrayPtr array = c.make();
    const ComplexSparse S = converted(array.get());
    // The sizes need their own checks, because 0 x 5 and 5 x 0 both give the same empty entry
    // list.
    EXPECT_EQ(S.rows(), c.rows);
    EXPECT_EQ(S.cols(), c.cols);
    EXPECT_TRUE(S.isCompressed());
    EXPECT_EQ(storedEntries(S), c.expected);
}

// Full values are listed column by column: {1, 3, 2, 4} as 2 x 2 puts 3 at row 1, column 0. Sparse
// arrays give column starts, rows, then values, and column j owns positions start[j] up to but not
// including start[j+1]. With starts {0, 1, 1, 1, 3, 4}, column 0 holds one entry, columns 1 and 2
// none, column 3 two and column 4 one. A position stored twice, as 1 and 2 at (1, 1), comes out as
// the single entry 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertsMatrix,
    ::testing::Values(
        ConversionCase{"full_0x0_is_empty", [] { return testhost::fullDouble(0, 0, {}); }, 0, 0, {}},
        ConversionCase{"full_0x5_is_empty", [] { return testhost::fullDouble(0, 5, {}); }, 0, 5, {}},
        ConversionCase{"full_5x0_is_empty", [] { return testhost::fullDouble(5, 0, {}); }, 5, 0, {}},
        ConversionCase{"sparse_0x5_is_empty",
                       [] { return testhost::sparseDouble(0, 5, {0, 0, 0, 0, 0, 0}, {}, {}); }, 0, 5, {}},
        ConversionCase{"sparse_storing_nothing_is_empty",
                       [] { return testhost::sparseDouble(3, 2, {0, 0, 0}, {}, {}); }, 3, 2, {}},
        ConversionCase{"full_zeros_are_all_stored", [] { return testhost::fullDouble(2, 2, {0, 0, 0, 0}); }, 2, 2,
                       {{0, 0, kZero}, {1, 0, kZero}, {0, 1, kZero}, {1, 1, kZero}}},
        ConversionCase{"full_real_column_by_column", [] { return testhost::fullDouble(2, 2, {1, 3, 2, 4}); }, 2, 2,
                       {{0, 0, {1, 0}}, {1, 0, {3, 0}}, {0, 1, {2, 0}}, {1, 1, {4, 0}}}},
        ConversionCase{"full_complex_pairs_pr_and_pi",
                       [] { return testhost::fullDouble(1, 3, {1, 2, 3}, {-1, 0, 5}); }, 1, 3,
                       {{0, 0, {1, -1}}, {0, 1, {2, 0}}, {0, 2, {3, 5}}}},
        ConversionCase{"sparse_cursor_skips_leading_empty_columns",
                       [] { return testhost::sparseDouble(3, 4, {0, 0, 0, 2, 2}, {0, 2}, {7, 8}); }, 3, 4,
                       {{0, 2, {7, 0}}, {2, 2, {8, 0}}}},
        ConversionCase{"sparse_entries_keep_their_columns_across_gaps",
                       [] { return testhost::sparseDouble(2, 5, {0, 1, 1, 1, 3, 4}, {1, 0, 1, 0}, {1, 2, 3, 4}); },
                       2, 5, {{1, 0, {1, 0}}, {0, 3, {2, 0}}, {1, 3, {3, 0}}, {0, 4, {4, 0}}}},
        ConversionCase{"sparse_complex_pairs_pr_and_pi",
                       [] { return testhost::sparseDouble(2, 2, {0, 1, 2}, {1, 0}, {1, 2}, {3, 4}); }, 2, 2,
                       {{1, 0, {1, 3}}, {0, 1, {2, 4}}}},
        ConversionCase{"sparse_explicit_zero_stays_stored",
                       [] { return testhost::sparseDouble(2, 1, {0, 2}, {0, 1}, {0, 5}); }, 2, 1,
                       {{0, 0, kZero}, {1, 0, {5, 0}}}},
        ConversionCase{"sparse_rows_out_of_order_come_out_sorted",
                       [] { return testhost::sparseDouble(3, 2, {0, 3, 3}, {2, 0, 1}, {1, 2, 3}); }, 3, 2,
                       {{0, 0, {2, 0}}, {1, 0, {3, 0}}, {2, 0, {1, 0}}}},
        ConversionCase{"sparse_position_stored_twice_is_summed",
                       [] { return testhost::sparseDouble(2, 2, {0, 0, 2}, {1, 1}, {1, 2}); }, 2, 2,
                       {{1, 1, {3, 0}}}}),
    [](const auto& row) { return std::string(row.param.behaviour); });

// Compares bytes, because NaN is unequal to itself and -0.0 equals 0.0 under ==.
TEST(ConvertsMatrixValues, CopiesNaNInfinitiesAndSignedZerosBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 5e-324 is the smallest positive double, and would turn into zero if subnormals were flushed
    // on the way.
    const std::vector<double> re{nan, -inf, -0.0, 5e-324};
    const std::vector<double> im{inf, -0.0, nan, 1.0};
    for (const bool sparse : {false, true}) {
        // The sparse form stores rows 0 to 3 of one column in order, so entry q matches re[q] and
        // im[q] in both forms.
        const ArrayPtr array = sparse ? testhost::sparseDouble(4, 1, {0, 4}, {0, 1, 2, 3}, re, im)
                                      : testhost::fullDouble(4, 1, re, im);
        const auto entries = storedEntries(converted(array.get()));
        // Stops the test here on a wrong count, since the loop below indexes four entries.
        ASSERT_EQ(entries.size(), 4u);
        for (std::size_t q = 0; q < 4; ++q) {
            const double gotRe = std::get<2>(entries[q]).real();
            const double gotIm = std::get<2>(entries[q]).imag();
            EXPECT_EQ(std::memcmp(&re[q], &gotRe, sizeof gotRe), 0) << q;
            EXPECT_EQ(std::memcmp(&im[q], &gotIm, sizeof gotIm), 0) << q;
        }
    }
}

// One refused array and the single reason it must give; naming and maker follow the same rules as
// ConversionCase.
struct RejectionCase {
    const char* behaviour;
    ArrayPtr (*make)();
    bandtile::ConversionReason reason;
};

class RejectsMatrix : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(RejectsMatrix, ThrowsTheExactReason) {
    const ArrayPtr array = GetParam().make();
    EXPECT_EQ(thrownReason(array.get()), reasonOf(GetParam().reason));
}

constexpr auto kType = bandtile::ConversionReason::MatrixNotDouble;
constexpr auto kDims = bandtile::ConversionReason::MatrixNotTwoDimensional;
constexpr auto kLimits = bandtile::ConversionReason::MatrixBeyond32Bits;

// The three-dimensional int8 array breaks two rules and must give the type reason, so the type is
// judged before the dimensions. The limit is 2147483647: 50000 x 50000 fits in each dimension, yet
// its 2500000000 elements do not.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectsMatrix,
    ::testing::Values(
        RejectionCase{"single", [] { return testhost::ofClass(ClassId::Single, {2, 2}); }, kType},
        RejectionCase{"logical", [] { return testhost::ofClass(ClassId::Logical, {2, 2}); }, kType},
        RejectionCase{"sparse_logical", [] { return testhost::ofClass(ClassId::Logical, {2, 2}, true); }, kType},
        RejectionCase{"char", [] { return testhost::ofClass(ClassId::Char, {1, 3}); }, kType},
        RejectionCase{"int32", [] { return testhost::ofClass(ClassId::Int32, {1, 1}); }, kType},
        RejectionCase{"uint64", [] { return testhost::ofClass(ClassId::UInt64, {2, 6}); }, kType},
        RejectionCase{"int8_three_dimensional_gets_the_type_message",
                      [] { return testhost::ofClass(ClassId::Int8, {2, 2, 2}); }, kType},
        RejectionCase{"double_three_dimensional",
                      [] { return testhost::ofClass(ClassId::Double, {2, 2, 2}); }, kDims},
        RejectionCase{"sparse_rows_beyond_32_bits",
                      [] { return testhost::sparseDouble(3000000000ull, 3, {0, 1, 1, 1}, {2999999999ull}, {1}); },
                      kLimits},
        RejectionCase{"full_columns_beyond_32_bits", [] { return testhost::fullWithoutData(1, 3000000000ull); },
                      kLimits},
        RejectionCase{"full_elements_beyond_32_bits", [] { return testhost::fullWithoutData(50000, 50000); },
                      kLimits},
        RejectionCase{"sparse_stored_entries_beyond_32_bits",
                      [] { return testhost::sparseWithoutData(4000000000ull, 1, 2147483648ull); }, kLimits}),
    [](const auto& row) { return std::string(row.param.behaviour); });

TEST(ConvertsMatrixHostCalls, AsksTheHostInTheDocumentedOrder) {
    // The arrays are made before recording starts, so that calls made in building them cannot
    // enter the lists.
    const ArrayPtr full = testhost::fullDouble(1, 1, {1});
    const ArrayPtr sparse = testhost::sparseDouble(1, 1, {0, 1}, {0}, {1});
    const ArrayPtr text = testhost::ofClass(ClassId::Char, {1, 1});
#if MX_HAS_INTERLEAVED_COMPLEX
    // Interleaved storage keeps both parts behind one pointer, so the host is asked whether the
    // array is complex before a typed pointer is fetched; this array is real, hence mxGetDoubles.
    const std::vector<std::string> fullOrder{"mxIsDouble",  "mxGetNumberOfDimensions", "mxGetM",    "mxGetN",
                                             "mxIsComplex", "mxGetDoubles",            "mxIsSparse"};
#else
    // Separate storage has one pointer for each part, and both are fetched without asking
    // mxIsComplex.
    const std::vector<std::string> fullOrder{"mxIsDouble", "mxGetNumberOfDimensions", "mxGetM", "mxGetN",
                                             "mxGetPr",    "mxGetPi",                 "mxIsSparse"};
#endif
    // A sparse array goes through the same questions first and adds its own only after mxIsSparse.
    std::vector<std::string> sparseOrder = fullOrder;
    /* the capacity last: what the stored count jc[N] is checked against */
    sparseOrder.insert(sparseOrder.end(), {"mxGetIr", "mxGetJc", "mxGetNzmax"});

    testhost::recordCalls(true);
    mxArray2MatrixView(full.get());
    EXPECT_EQ(testhost::recordedCalls(), fullOrder);
    // Recording is started anew for each array, as each expected list holds the calls of one
    // conversion only.
    testhost::recordCalls(true);
    mxArray2MatrixView(sparse.get());
    EXPECT_EQ(testhost::recordedCalls(), sparseOrder);
    testhost::recordCalls(true);
    // A char array is refused on the first answer, so nothing further is asked; thrownReason
    // absorbs the exception.
    thrownReason(text.get());
    EXPECT_EQ(testhost::recordedCalls(), std::vector<std::string>{"mxIsDouble"});
    testhost::recordCalls(false);
}

/* The capacity A's view carries is what the host allocated (mxGetNzmax),
   never a count read from jc: a stored count past it, or below it, is
   taken as it stands, for the core's check to judge. */
TEST(ConvertsMatrixHostCalls, TakesTheCapacityTheHostAllocatedNotTheStoredCount) {
    struct Row {
        const char* behaviour;
        std::vector<mwIndex> jc;
        std::size_t allocated;
        std::int64_t capacity;
    };
    // The last column start is the stored count. In the third row it is 4 with room for 1, and the
    // capacity must stay 1; in the second it is 1 with room for 5, giving 5. With nothing
    // allocated the expected capacity is 1, not 0.
    const std::vector<Row> rows = {
        {"as_many_as_stored", {0, 1, 1, 2}, 2, 2},
        {"more_than_stored", {0, 1, 1, 1}, 5, 5},
        {"fewer_than_stored", {0, 0, 0, 4}, 1, 1},
        {"none_allocated_is_room_for_one", {0, 0, 0, 0}, 0, 1},
    };
    for (const Row& row : rows) {
        // The length of these two vectors sets the room allocated. Row 0 is valid throughout, as
        // the matrix has a single row.
        const std::vector<mwIndex> ir(row.allocated, 0);
        const std::vector<double> values(row.allocated, 1.0);
        const ArrayPtr A = testhost::sparseFromStorage(1, 3, row.jc, ir, values);
        // Only the capacity may be read from this view: walking the entries of the third row would
        // run past its one allocated element.
        const auto view = mxArray2MatrixView(A.get());
        EXPECT_EQ(view.capacity, row.capacity) << row.behaviour;
    }
}
