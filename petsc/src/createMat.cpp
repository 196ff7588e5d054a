#include "bandtile/petsc.hpp"

#include "PetscFrontEnd.hpp"
#include "agreement.hpp"
#include "call/runCall.hpp"
#include "createChecked.hpp"
#include "libraryFlavour.hpp"
#include "matrixKind.hpp"
#include "refusals.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace bandtile::petsc::detail {

/* What this rank refuses before the call's flow, for its first agreement:
   a PETSc library of another flavour than bandtile's (asked before any
   call that takes PetscInt or PetscScalar), a NULL Mat pointer. */
CallFailure refusedAtOnce(int rank, const Mat* B) {
    Flavour loaded;
    if (const PetscErrorCode e = loadedFlavour(&loaded); e != 0) {
        return refused(Refusal::PetscFailed, e);
    }
    constexpr Flavour built = builtFlavour();
    if (!flavourMismatch(built, loaded).empty()) {
        return refused(Refusal::LibraryMismatch)
            .showing({built.complexScalars, built.intBits, loaded.complexScalars, loaded.intBits});
    }
    if (B == nullptr) {
        return refused(Refusal::NullMat, rank);
    }
    return CallFailure::none();
}

/* B made by run(front end) of the type asked for: the call flow, from its
   checks or from arguments checked already. */
template <bool Blocks, typename Real, typename Index, typename Run>
PetscErrorCode createMatAs(MPI_Comm comm, int rank, int size, const MatrixView<Real, Index>& A, std::int64_t n,
                           std::int64_t k, Mat* B, PetscInt localRows, int workers, Kind kind,
                           const CallFailure& atOnce, const Run& run) {
    PetscFunctionBegin;
    PetscFrontEnd<Real, Index, Blocks> call(comm, rank, size, A, n, k, localRows, workers, kind);
    if (atOnce.failed()) {
        call.refuseAtOnce(atOnce);
    }
    CallFailure failed = CallFailure::none();
    try {
        failed = run(call);
    } catch (...) {
        /* nothing of the flow throws outside its handlers; should it, no
           rank could agree with the others any more */
        SETERRQ(PETSC_COMM_SELF, PETSC_ERR_LIB, "bandtile: internal error (an exception left the call flow)");
    }
    if (!failed.failed()) {
        failed = call.handOverFailure();
    }
    if (failed.failed()) {
        PetscCall(call.raise(failed));
    }
    *B = call.matrix();
    PetscFunctionReturn(0);
}

template <typename Real, typename Index, typename Run>
PetscErrorCode createMatBy(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, Mat* B,
                           PetscInt localRows, int workers, MatType type, const Run& run) {
    PetscFunctionBegin;
    PetscMPIInt rank = 0, size = 1;
    PetscCall(openCall(comm, B, &rank, &size));
    /* a rank with a NULL pointer still takes part, so that no other waits
       for it */
    const CallFailure atOnce = refusedAtOnce(rank, B);
    /* an unknown type goes the AIJ way to its refusal, agreed like any */
    const Kind kind = kindOf(type);
    Mat made = nullptr;
    if (kind == Kind::Baij) {
        PetscCall(createMatAs<true>(comm, rank, size, A, n, k, &made, localRows, workers, kind, atOnce, run));
    } else {
        PetscCall(createMatAs<false>(comm, rank, size, A, n, k, &made, localRows, workers, kind, atOnce, run));
    }
    *B = made;
    PetscFunctionReturn(0);
}

#define BANDTILE_PETSC_DEFINE(Real, Index)                                                                      \
    PetscErrorCode createMat(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k,   \
                             Mat* B, PetscInt localRows, int workers, MatType type) {                           \
        return createMatBy(comm, A, n, k, B, localRows, workers, type,                                          \
                           [](auto& call) { return runCall(call); });                                           \
    }                                                                                                           \
    PetscErrorCode createMatChecked(MPI_Comm comm, const Checked<MatrixView<Real, Index>>& checked, Mat* B,     \
                                    PetscInt localRows, int workers, MatType type) {                            \
        return createMatBy(comm, checked.A, checked.sizes.n, checked.sizes.k, B, localRows, workers, type,      \
                           [&checked](auto& call) {                                                             \
                               call.refuseWhatPetscCannotHold();                                                \
                               return runCall(call, checked);                                                   \
                           });                                                                                  \
    }
/* the index types of bandtile/petsc.hpp's declarations */
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DEFINE, float)
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DEFINE, double)

}  // namespace bandtile::petsc::detail
