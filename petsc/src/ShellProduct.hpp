#ifndef BANDTILE_PETSC_SHELL_PRODUCT_HPP
#define BANDTILE_PETSC_SHELL_PRODUCT_HPP

#include "bandtile/BandProduct.hpp"

#include <petscmat.h>

#include <cstdint>
#include <memory>

namespace bandtile::petsc::detail {

/* What a MATSHELL of B holds on one rank: the core's product of B's rows
   `rows` (its own copy of A's central blocks), the rows of x beyond them it
   reads (its halo) and, on more than one rank, the scatter that brings
   them from the ranks that own them into a sequential vector of its own,
   built once; the threads of each product. */
class ShellProduct {
public:
    template <typename View>
    ShellProduct(const View& A, std::int64_t n, std::int64_t k, Range rows, int threads)
        : product_(A, n, k), rows_(rows), threads_(threads) {
        /* a rank without rows reads nothing */
        halo_ = rows.size() > 0 ? product_.haloOf(rows) : Halo{{rows.first, rows.first}, {rows.last, rows.last}};
    }
    ShellProduct(const ShellProduct&) = delete;
    ShellProduct& operator=(const ShellProduct&) = delete;
    ~ShellProduct() {
        (void)VecScatterDestroy(&gather_);
        (void)ISDestroy(&haloRows_);
        (void)VecDestroy(&haloValues_);
    }

    /* On more than one rank, in two steps, so that a local failure is
       agreed before any rank enters a collective call: this rank's halo
       vector and the rows it gathers (local); then the halo's scatter
       from a vector of B's layout, PETSc's own point-to-point exchange
       with the ranks that own those rows alone (collective on comm). */
    PetscErrorCode prepareHalo();
    PetscErrorCode connectHalo(MPI_Comm comm, std::int64_t D);

    /* y = op(B) x + beta y on this rank's rows (beta 0 or 1; 0: y is not
       read). Collective: the halo's exchange. */
    PetscErrorCode apply(Op op, Vec x, Vec y, PetscReal beta) const;
    /* B's diagonal on this rank's rows. Local. */
    PetscErrorCode diagonal(Vec d) const;

    Range rows() const { return rows_; }

private:
    BandProduct<PetscReal> product_;
    Range rows_;
    Halo halo_;
    int threads_;
    Vec haloValues_ = nullptr;
    IS haloRows_ = nullptr;  /* until the scatter is made */
    VecScatter gather_ = nullptr;
};

/* Collective: the MATSHELL of order D over `product` (which it takes, and
   frees when destroyed, its halo prepared where there is more than one
   rank), with its operations. On a failure *B is what was made of it (to
   be destroyed), the error returned. */
PetscErrorCode makeShell(MPI_Comm comm, std::int64_t D, std::unique_ptr<ShellProduct> product, Mat* B);

}  // namespace bandtile::petsc::detail

#endif
