#ifndef BANDTILE_PETSC_TESTING_HPP
#define BANDTILE_PETSC_TESTING_HPP

// What the PETSc front end's tests share, whichever of B's forms they make:
// the ranks, PETSc's tracing allocator, the splits of B's rows, A in the
// arrays of each form, and the one check of an error every rank must get.

#include "bandtile/petsc.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"

#include <gtest/gtest.h>
#include <petscmat.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace petscTesting {

inline int worldRank() {
    int r = 0;
    MPI_Comm_rank(PETSC_COMM_WORLD, &r);
    return r;
}
inline int worldSize() {
    int s = 1;
    MPI_Comm_size(PETSC_COMM_WORLD, &s);
    return s;
}

/* what PETSc's tracing allocator holds now */
inline PetscLogDouble allocated() {
    PetscLogDouble bytes = 0;
    PetscMallocGetCurrentUsage(&bytes);
    return bytes;
}

/* A matrix destroyed on every rank whatever a test finds */
struct OwnedMat {
    Mat B = nullptr;
    ~OwnedMat() { MatDestroy(&B); }
};

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* both parts, bit for bit (a real PETSc's imaginary part is 0) */
inline bool sameValue(PetscScalar got, std::complex<double> want) {
    return sameBits(PetscRealPart(got), want.real()) && sameBits(PetscImaginaryPart(got), want.imag());
}

#if defined(PETSC_USE_COMPLEX)
constexpr bool kComplexScalars = true;
#else
constexpr bool kComplexScalars = false;
#endif

/* the kinds of A a flavour builds B of: real, and complex where PETSc's
   scalars are */
inline std::vector<bool> complexKinds() { return kComplexScalars ? std::vector<bool>{false, true} : std::vector<bool>{false}; }
inline const char* kindName(bool complex) { return complex ? "complex A" : "real A"; }

/* a PetscScalar of parts re and im (im dropped where scalars are real) */
inline PetscScalar scalarOf(double re, [[maybe_unused]] double im) {
#if defined(PETSC_USE_COMPLEX)
    return PetscScalar(re, im);
#else
    return re;
#endif
}

/* How A is handed over. */
enum class Form { ColumnMajor, RowMajorFloat, Compressed32, CompressedU64, CompressedFloat, Unsorted, UnsortedFloat };
inline const char* formName(Form f) {
    switch (f) {
        case Form::ColumnMajor: return "column_major";
        case Form::RowMajorFloat: return "row_major_float";
        case Form::Compressed32: return "compressed_int32";
        case Form::CompressedU64: return "compressed_uint64";
        case Form::CompressedFloat: return "compressed_float_int64";
        case Form::Unsorted: return "unsorted_int64";
        case Form::UnsortedFloat: return "unsorted_float_int32";
    }
    return "";
}

/* How B's rows are shared among the ranks. */
enum class Split { Decide, Uneven, EvenRanksEmpty, AllOnLast };
inline const char* splitName(Split s) {
    switch (s) {
        case Split::Decide: return "decide";
        case Split::Uneven: return "uneven";
        case Split::EvenRanksEmpty: return "even_ranks_empty";
        case Split::AllOnLast: return "all_on_last";
    }
    return "";
}

/* this rank's rows for a split, PETSC_DECIDE for PETSc's own */
inline PetscInt localRowsFor(Split s, std::int64_t D) {
    const int rank = worldRank(), size = worldSize();
    switch (s) {
        case Split::Decide: return PETSC_DECIDE;
        case Split::Uneven: {
            /* rank r takes a share (r+1)^2 of the rows, rounded down; the last the rest */
            std::int64_t weights = 0, before = 0;
            for (int r = 0; r < size; ++r) {
                weights += (r + 1) * (r + 1);
            }
            std::vector<std::int64_t> counts(static_cast<std::size_t>(size));
            for (int r = 0; r + 1 < size; ++r) {
                counts[static_cast<std::size_t>(r)] = D * (r + 1) * (r + 1) / weights;
                before += counts[static_cast<std::size_t>(r)];
            }
            counts.back() = D - before;
            return static_cast<PetscInt>(counts[static_cast<std::size_t>(rank)]);
        }
        case Split::EvenRanksEmpty: {
            if (size == 1) {
                return static_cast<PetscInt>(D);
            }
            const int odd = size / 2, index = rank / 2;
            if (rank % 2 == 0) {
                return 0;
            }
            return static_cast<PetscInt>(D / odd + (index < D % odd ? 1 : 0));
        }
        case Split::AllOnLast: return rank == size - 1 ? static_cast<PetscInt>(D) : 0;
    }
    return PETSC_DECIDE;
}

/* A held in the arrays of its form (float rounding included), handed to
   `use` while they live: its `seen` is A for the definition. */
template <typename Use>
void withHeldA(const DenseMatrix& A, Form form, bool complex, const Use& use) {
    switch (form) {
        case Form::ColumnMajor: use(holdA<double, std::int64_t>(A, HeldLayout::ColumnMajor, complex)); return;
        case Form::RowMajorFloat: use(holdA<float, std::int64_t>(A, HeldLayout::RowMajor, complex)); return;
        case Form::Compressed32: use(holdA<double, std::int32_t>(A, HeldLayout::Compressed, complex)); return;
        case Form::CompressedU64: use(holdA<double, std::uint64_t>(A, HeldLayout::Compressed, complex)); return;
        case Form::CompressedFloat: use(holdA<float, std::int64_t>(A, HeldLayout::Compressed, complex)); return;
        case Form::Unsorted: use(holdA<double, std::int64_t>(A, HeldLayout::CompressedDecreasing, complex)); return;
        case Form::UnsortedFloat:
            use(holdA<float, std::int32_t>(A, HeldLayout::CompressedDecreasing, complex));
            return;
    }
}

/* A's values as the view reads them: real, or with their imaginary parts */
template <typename Real>
bandtile::ValuesIn<Real> valuesOf(const std::vector<Real>& re, const std::vector<Real>& im, bool complex) {
    return complex ? bandtile::splitValues(re.data(), im.data()) : bandtile::realValues(re.data());
}

/* what a caller's index and value arrays both hold */
template <typename Index, typename Real>
std::int64_t capacityOf(const std::vector<Index>& indices, const std::vector<Real>& values) {
    return static_cast<std::int64_t>(std::min(indices.size(), values.size()));
}

/* createMat on A as it is held */
template <typename Real, typename Index>
PetscErrorCode create(const HeldA<Real, Index>& h, std::int64_t n, std::int64_t k, Mat* B, PetscInt localRows,
                      int workers, MatType type = MATAIJ) {
    return bandtile::petsc::createMat(PETSC_COMM_WORLD, h.view, n, k, B, localRows, workers, type);
}

/* the rows a PETSC_DECIDE split gives, as a Vec of size D gets them */
inline std::pair<PetscInt, PetscInt> vectorRange(PetscInt D) {
    Vec v;
    VecCreateMPI(PETSC_COMM_WORLD, PETSC_DECIDE, D, &v);
    PetscInt first = 0, last = 0;
    VecGetOwnershipRange(v, &first, &last);
    VecDestroy(&v);
    return {first, last};
}

/* This rank's rows of B, checked to be of order D with the columns of its
   diagonal part the same as its rows. */
inline std::pair<PetscInt, PetscInt> squareOwnership(Mat B, std::int64_t D) {
    PetscInt rows = 0, cols = 0, first = 0, last = 0, colFirst = 0, colLast = 0;
    MatGetSize(B, &rows, &cols);
    EXPECT_EQ(rows, D);
    EXPECT_EQ(cols, D);
    MatGetOwnershipRange(B, &first, &last);
    MatGetOwnershipRangeColumn(B, &colFirst, &colLast);
    EXPECT_EQ(colFirst, first);
    EXPECT_EQ(colLast, last);
    return {first, last};
}

/* every rank's verdict, so that each rank's failures fail the test on all */
inline bool everywhere(bool mine) {
    int ok = mine ? 1 : 0, all = 0;
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, PETSC_COMM_WORLD);
    return all == 1;
}

/* An error case: what every rank passes, and what every rank must get. */
struct ErrorCase {
    const char* name;
    std::function<PetscErrorCode(Mat*)> call;
    PetscErrorCode code;
    std::function<std::string()> message;
};

inline std::string text(const char* format, long long a = 0, long long b = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

/* The call's error on this rank: the same code and message as on every
   other rank, B left NULL and nothing left allocated. */
inline void expectSameErrorEverywhere(const ErrorCase& c) {
    SCOPED_TRACE(c.name);
    const PetscLogDouble before = allocated();
    int somewhere = 0;
    const Mat unset = reinterpret_cast<Mat>(&somewhere);  /* anything but NULL: the call must clear it */
    Mat B = unset;
    const PetscErrorCode code = c.call(&B);
    const bool cleared = B == nullptr;
    if (B != nullptr && B != unset) {
        MatDestroy(&B);  /* a B the call should not have made */
    }
    const char* generic = nullptr;
    char* specific = nullptr;
    PetscErrorMessage(code, &generic, &specific);
    const std::string message = specific != nullptr ? specific : "";
    int codes[2] = {static_cast<int>(code), -static_cast<int>(code)}, extremes[2] = {0, 0};
    MPI_Allreduce(codes, extremes, 2, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(extremes[0], -extremes[1]) << "ranks disagree on the error code";
    EXPECT_EQ(message, c.message());
    EXPECT_TRUE(cleared) << "B is not left NULL";
    EXPECT_EQ(allocated(), before);
}

/* PETSc's allocations made from the front end's own source, failed at the
   `failAt`-th on one rank only; the others go to PETSc's tracing allocator
   as before. Installed for one call. */
struct FailingMalloc {
    static inline int failAt = 0, seen = 0;
    static inline PetscErrorCode (*traced)(size_t, PetscBool, int, const char[], const char[], void**) = nullptr;

    static PetscErrorCode allocate(size_t bytes, PetscBool clear, int line, const char function[], const char file[],
                                   void** result) {
        if (failAt > 0 && std::strstr(file, "petsc/src/") != nullptr && ++seen == failAt) {
            *result = nullptr;
            return PETSC_ERR_MEM;
        }
        return traced(bytes, clear, line, function, file, result);
    }

    FailingMalloc(int at) {
        failAt = at;
        seen = 0;
        traced = PetscTrMalloc;
        PetscTrMalloc = allocate;
    }
    ~FailingMalloc() {
        PetscTrMalloc = traced;
        failAt = 0;
    }
    FailingMalloc(const FailingMalloc&) = delete;
    FailingMalloc& operator=(const FailingMalloc&) = delete;
};

/* make(&B) with the front end's allocation at = 1, 2, ... failing on rank
   `failing` alone, until none fails: each failure the same out-of-memory
   error on every rank, B left NULL and nothing left allocated; the call
   that succeeds a B, released to nothing. *failures counts the failures. */
template <typename Make>
void failEachAllocationInTurn(int failing, const Make& make, int* failures) {
    *failures = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("rank " + std::to_string(failing) + "'s allocation " + std::to_string(at));
        const PetscLogDouble before = allocated();
        Mat B = nullptr;
        PetscErrorCode code = 0;
        {
            const FailingMalloc failing_(worldRank() == failing ? at : 0);
            code = make(&B);
        }
        int codes[2] = {static_cast<int>(code), -static_cast<int>(code)}, extremes[2] = {0, 0};
        MPI_Allreduce(codes, extremes, 2, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
        ASSERT_EQ(extremes[0], -extremes[1]) << "ranks disagree on the error code";
        if (code == 0) {
            EXPECT_NE(B, nullptr);
            MatDestroy(&B);
            EXPECT_EQ(allocated(), before);
            return;
        }
        ++*failures;
        const char* generic = nullptr;
        char* specific = nullptr;
        PetscErrorMessage(code, &generic, &specific);
        EXPECT_EQ(code, PETSC_ERR_MEM);
        EXPECT_STREQ(specific, "bandtile: out of memory while building B");
        EXPECT_EQ(B, nullptr);
        EXPECT_EQ(allocated(), before);
        ASSERT_LT(at, 100) << "an allocation that never stops failing";
    }
}

}  // namespace petscTesting

#endif
