#include "bandtile/petsc.hpp"

#include "PetscFrontEnd.hpp"
#include "ShellProduct.hpp"
#include "agreement.hpp"
#include "call/check.hpp"
#include "call/guarded.hpp"
#include "call/threadCount.hpp"
#include "createChecked.hpp"
#include "matrixKind.hpp"
#include "petscFailures.hpp"
#include "refusals.hpp"
#include "refusedAtOnce.hpp"
#include "widenedA.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace bandtile::petsc::detail {

namespace {

/* Collective: the lowest failing rank's failure on every rank, none where
   no rank failed. */
CallFailure agreed(MPI_Comm comm, int rank, int size, CallFailure mine) {
    Agreement agreement;
    if (agreeAcrossRanks(comm, rank, size, mine.failed(), nullptr, 0, &mine, sizeof mine, &agreement) !=
        MPI_SUCCESS) {
        return refused(Refusal::PetscFailed, PETSC_ERR_MPI);
    }
    return agreement.refusing >= 0 ? mine : CallFailure::none();
}

/* PETSc's failure e as this rank's: its running out of memory as bandtile's
   own, any other with PETSc's code */
CallFailure petscFailure(PetscErrorCode e, const PetscFailureWatch& watch) {
    if (e == 0) {
        return CallFailure::none();
    }
    return e == PETSC_ERR_MEM || watch.outOfMemory() ? refused(Refusal::OutOfMemory)
                                                     : refused(Refusal::PetscFailed, e);
}

/* The threads of this rank's products, fixed once: its rows' multiply-adds
   go by the kept product's rule (createMat's workers, 0 no more than this
   rank's share of its cores). */
int productThreads(const Geometry& g, Range rows, int workers, int cores) {
    const std::uint64_t work = static_cast<std::uint64_t>(rows.size()) * static_cast<std::uint64_t>(g.T) *
                               static_cast<std::uint64_t>(g.M);
    const int threads = bandtile::productThreads(work, ProductTeam::Kept, workers);
    return workers != 0 ? threads : std::min(threads, cores);
}

/* This rank's product, from A checked on every rank and its rows agreed:
   A's central blocks held (widened to PETSc's reals), its halo rows. */
template <typename Real, typename Index>
CallFailure makeProduct(const Checked<MatrixView<Real, Index>>& checked, Range rows, int workers, int cores,
                        std::unique_ptr<ShellProduct>* made) {
    return guarded([&] {
        const Geometry& g = checked.geometry;
        const WidenedA<Real, Index> widened(checked.A, checked.storage, g);
        *made = std::make_unique<ShellProduct>(widened.view(), checked.sizes.n, checked.sizes.k, rows,
                                               productThreads(g, rows, workers, cores));
    });
}

/* The shell made by `run` (the checks and the first agreement, from
   arguments as given or checked already), then this rank's rows, its
   product and the shell, each step agreed by every rank. */
template <typename Real, typename Index, typename Run>
PetscErrorCode createShellBy(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k, Mat* B,
                             PetscInt localRows, int workers, const Run& run) {
    PetscFunctionBegin;
    PetscMPIInt rank = 0, size = 1;
    PetscCall(openCall(comm, B, &rank, &size));
    /* createMat's own checks and agreement, for a matrix that stores no entry */
    PetscFrontEnd<Real, Index, false> call(comm, rank, size, A, n, k, localRows, workers, Kind::Shell);
    /* a rank with a NULL pointer still takes part, so that no other waits for it */
    if (const CallFailure atOnce = refusedAtOnce(rank, B); atOnce.failed()) {
        call.refuseAtOnce(atOnce);
    }
    Checked<MatrixView<Real, Index>> checked;
    CallFailure failed = run(call, checked);
    Mat made = nullptr;
    if (!failed.failed()) {
        const Range rows = call.agreeMajors(checked.geometry);
        failed = call.agree(CallFailure::none());
        std::unique_ptr<ShellProduct> product;
        if (!failed.failed()) {
            failed = agreed(comm, rank, size, makeProduct(checked, rows, workers, call.cores(), &product));
        }
        if (!failed.failed() && size > 1) {
            const PetscFailureWatch watch;
            failed = agreed(comm, rank, size, petscFailure(product->prepareHalo(), watch));
        }
        if (!failed.failed()) {
            const PetscFailureWatch watch;
            const PetscErrorCode e = makeShell(comm, checked.geometry.D, std::move(product), &made);
            failed = agreed(comm, rank, size, petscFailure(e, watch));
            if (failed.failed()) {
                (void)MatDestroy(&made);
            }
        }
    }
    if (failed.failed()) {
        PetscCall(call.raise(failed));
    }
    *B = made;
    PetscFunctionReturn(0);
}

}  // namespace

#define BANDTILE_PETSC_DEFINE_SHELL(Real, Index)                                                                 \
    PetscErrorCode createShell(MPI_Comm comm, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k,  \
                               Mat* B, PetscInt localRows, int workers) {                                        \
        return createShellBy(comm, A, n, k, B, localRows, workers, [](auto& call, auto& checked) {               \
            return call.agree(check(call, checked));                                                             \
        });                                                                                                      \
    }                                                                                                            \
    PetscErrorCode createShellChecked(MPI_Comm comm, const Checked<MatrixView<Real, Index>>& given, Mat* B,      \
                                      PetscInt localRows, int workers) {                                         \
        return createShellBy(comm, given.A, given.sizes.n, given.sizes.k, B, localRows, workers,                 \
                             [&given](auto& call, auto& checked) {                                               \
                                 checked = given;                                                                \
                                 call.refuseWhatPetscCannotHold();                                               \
                                 return call.agree(CallFailure::none());                                         \
                             });                                                                                 \
    }
/* the index types of bandtile/petsc.hpp's declarations */
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DEFINE_SHELL, float)
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DEFINE_SHELL, double)

}  // namespace bandtile::petsc::detail
