#ifndef BANDTILE_PETSC_HPP
#define BANDTILE_PETSC_HPP

// B = bandtile(A, n, k) as a distributed PETSc matrix: every rank computes
// its own rows from A alone, with no communication, straight into the
// arrays the matrix keeps.
//
//   auto A = bandtile::columnMajorView<double>(M, (2 * p + 1) * M, bandtile::realValues(data));
//   Mat B;
//   PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, k, &B));
//   ...
//   PetscCall(MatDestroy(&B));

#include "bandtile/MatrixView.hpp"

#include <petscmat.h>

#include <cstdint>
#include <type_traits>

namespace bandtile::petsc {

namespace detail {

/* The forms of A the library is built for: values float or double, indices
   of 32 or 64 bits, signed or unsigned. X(Real, Index) for each index type;
   kept defined, since the library's definitions of createMat expand it too. */
#define BANDTILE_PETSC_FOR_EACH_INDEX(X, Real) \
    X(Real, std::int32_t) X(Real, std::int64_t) X(Real, std::uint32_t) X(Real, std::uint64_t)
#define BANDTILE_PETSC_DECLARE(Real, Index)                                                                    \
    PetscErrorCode createMat(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, \
                             Mat* B, PetscInt localRows, int workers, MatType type);                         \
    PetscErrorCode createShell(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, \
                               Mat* B, PetscInt localRows, int workers);
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DECLARE, float)
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DECLARE, double)
#undef BANDTILE_PETSC_DECLARE

template <typename T>
constexpr bool kIndexTaken = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                             std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;

}  // namespace detail

/* B = bandtile(A, n, k) on the communicator comm: a MATMPIAIJ matrix (on
   a communicator of one rank a MATSEQAIJ, as MatCreateAIJ makes, which
   PETSc's own factorizations take) of order D = (4n+1)M whose rows and columns this rank owns are the same
   localRows of them (PETSC_DECIDE: PETSc's usual split, so B's layout is the
   one a Vec of size D gets), every stored entry of A stored in B, zeros
   too. Collective: every rank of comm passes the same A (which each holds
   whole: A is small), n and k; its own localRows and workers.

   Each rank fills only its rows, into the diagonal and off-diagonal arrays
   PETSc then keeps as they are; `workers` threads fill them (0: this rank's
   share of the cores it may run on, as its affinity mask and the other
   ranks on its node that may run there say, and no more than B's size
   pays for; -1: every core of the machine; a count). The arrays belong to
   the matrix and are released with it; it keeps no room for entries B
   does not store.

   `type` MATAIJ (the default) or MATBAIJ: B of block size M, a
   MATSEQBAIJ on one rank (on arrays it keeps, as for AIJ) and a
   MATMPIBAIJ on more (written straight into the values arrays PETSc
   preallocates exactly; PETSc copies the block columns in), each rank's
   rows whole block rows (PETSC_DECIDE splits B's 4n+1 block rows as
   PETSc splits a length); every block A_d that stores an entry is stored
   whole, zeros too.

   Errors come out the same on every rank (the lowest rank that meets one
   decides, its error whole), with *B left NULL and nothing left
   allocated: a PETSc library loaded whose scalars or PetscInt are not the
   ones bandtile was compiled for (PETSC_ERR_LIB, checked before anything
   else), a NULL B on any rank (PETSC_ERR_ARG_NULL; that rank takes part
   too), A not M x (2p+1)M
   (PETSC_ERR_ARG_SIZ), A's column starts or row indices out of range or
   its stored count beyond the view's capacity, n or
   k negative (PETSC_ERR_ARG_OUTOFRANGE), a complex A on a PETSc with real
   scalars (PETSC_ERR_SUP; with complex scalars a complex A gives a
   complex B, a real A one of zero imaginary parts), B's order or a rank's
   entries or values beyond PetscInt or beyond 64 bits
   (PETSC_ERR_INT_OVERFLOW, before anything is hashed, narrowed or
   allocated by them), a
   negative localRows (PETSC_ERR_ARG_OUTOFRANGE), for MATBAIJ local rows
   that are not a multiple of M (PETSC_ERR_ARG_SIZ), local rows that do
   not add up to D (PETSC_ERR_ARG_SIZ), a type other than MATAIJ and
   MATBAIJ (PETSC_ERR_SUP), memory running out, bandtile's own or PETSc's
   (PETSC_ERR_MEM; a rank's arrays beyond any address space are refused
   so before anything is allocated). */
template <typename Real, typename Index>
PetscErrorCode createMat(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, Mat* B,
                         PetscInt localRows = PETSC_DECIDE, int workers = 0, MatType type = MATAIJ) {
    static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>,
                  "bandtile::petsc::createMat takes values of type float or double");
    static_assert(detail::kIndexTaken<Index>,
                  "bandtile::petsc::createMat takes indices of 32 or 64 bits, signed or unsigned");
    return detail::createMat(comm, A, n, k, B, localRows, workers, type);
}

/* B = bandtile(A, n, k) on the communicator comm without storing it: a
   MATSHELL of B's order D = (4n+1)M and createMat's row layout (localRows
   as there; PETSC_DECIDE: the split a Vec of size D gets), whose products
   read A's central blocks alone (each rank holds its own copy: A may go
   once the call returns). It has MatMult, MatMultAdd, MatMultTranspose,
   MatMultTransposeAdd, MatMultHermitianTranspose (with real scalars the
   transpose), MatMultHermitianTransposeAdd and MatGetDiagonal (so PCJACOBI
   takes it); MatDestroy releases all it holds. A product is collective:
   each rank receives the K block rows of x beyond its own rows on either
   side (its halo) from the ranks that own them, and no more, then applies
   its rows on `workers` threads (0: this rank's share of its cores, as
   createMat's fill, and no more than its rows pay for; -1: every core of
   the machine; a count). A product's sum runs in a fixed order, so its
   bits do not depend on the thread count.

   Collective, with createMat's checks and agreement and its errors, the
   same on every rank, *B left NULL: the flavour of the PETSc loaded, a NULL
   B on any rank, A's shape and storage, n, k, ranks that pass different A,
   n or k or local rows on some ranks only, a complex A on a PETSc with
   real scalars, B's order beyond PetscInt, local rows negative or not
   adding up to D, memory running out. B's entries are never counted
   against PetscInt: nothing is stored by them. */
template <typename Real, typename Index>
PetscErrorCode createShell(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, Mat* B,
                           PetscInt localRows = PETSC_DECIDE, int workers = 0) {
    static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>,
                  "bandtile::petsc::createShell takes values of type float or double");
    static_assert(detail::kIndexTaken<Index>,
                  "bandtile::petsc::createShell takes indices of 32 or 64 bits, signed or unsigned");
    return detail::createShell(comm, A, n, k, B, localRows, workers);
}

}  // namespace bandtile::petsc

#endif
