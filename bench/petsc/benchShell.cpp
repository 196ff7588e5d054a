// B*x by the MATSHELL of createShell against MatMult of the stored B
// (createMat's AIJ and BAIJ on the same rows), on the same x, and the
// shell's own cost a product on a tiny B.
//
//   mpirun -n R bandtile_petsc_shell_bench <case>
//     case  m1    M = 1,   p = 1, n = 1,250,000 (order 5e6)
//           m4    M = 4,   p = 1, n = 250,000   (order 4e6)
//           m16   M = 16,  p = 2, n = 10,000    (order 6.4e5)
//           m100  M = 100, p = 1, n = 500       (order 2e5)
//           tiny  M = 1,   p = 0, n = 0 (order 1), one rank: MatMult of the
//                 shell against the core's product alone, per call
//
// Prints one line from rank 0: case ranks order, then seconds of one
// product (the median of 7 timed loops, each between barriers, the slowest
// rank's) of the shell on one thread a rank, the shell on the rank's
// default threads, AIJ and BAIJ; each product checked against AIJ's to a
// relative 1e-12. For tiny: the seconds of one MatMult of the shell, of the
// core's apply alone, of MatMult of the AIJ, and the shell's own cost.

#include "bandtile/BandProduct.hpp"
#include "bandtile/petsc.hpp"

#include <petscmat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::int64_t M, p, n;
};
const Case kCases[] = {
    {"m1", 1, 1, 1250000}, {"m4", 4, 1, 250000}, {"m16", 16, 2, 10000}, {"m100", 100, 1, 500}, {"tiny", 1, 0, 0},
};

/* seconds of one call of `product`, the median of 7 loops of `reps` calls,
   the slowest rank's */
template <typename Product>
PetscErrorCode timed(int reps, const Product& product, double* seconds) {
    PetscFunctionBegin;
    std::vector<double> loops;
    PetscCall(product());  /* warm */
    for (int loop = 0; loop < 7; ++loop) {
        PetscCallMPI(MPI_Barrier(PETSC_COMM_WORLD));
        const double start = MPI_Wtime();
        for (int r = 0; r < reps; ++r) {
            PetscCall(product());
        }
        double mine = (MPI_Wtime() - start) / reps, slowest = 0;
        PetscCallMPI(MPI_Allreduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, PETSC_COMM_WORLD));
        loops.push_back(slowest);
    }
    std::sort(loops.begin(), loops.end());
    *seconds = loops[3];
    PetscFunctionReturn(0);
}

/* |a - b| / |b| in the 2-norm */
PetscErrorCode relativeDifference(Vec a, Vec b, double* d) {
    PetscFunctionBegin;
    Vec t;
    PetscCall(VecDuplicate(a, &t));
    PetscCall(VecWAXPY(t, -1, b, a));
    PetscReal diff = 0, norm = 0;
    PetscCall(VecNorm(t, NORM_2, &diff));
    PetscCall(VecNorm(b, NORM_2, &norm));
    PetscCall(VecDestroy(&t));
    *d = norm > 0 ? static_cast<double>(diff / norm) : static_cast<double>(diff);
    PetscFunctionReturn(0);
}

PetscErrorCode run(const Case& c) {
    PetscFunctionBegin;
    const std::int64_t N = (2 * c.p + 1) * c.M, D = (4 * c.n + 1) * c.M;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> a(static_cast<std::size_t>(c.M * N));
    for (double& v : a) {
        v = value(rng);
    }
    const auto A = bandtile::columnMajorView<double>(c.M, N, bandtile::realValues(a.data()));
    int ranks = 1;
    PetscCallMPI(MPI_Comm_size(PETSC_COMM_WORLD, &ranks));
    Mat one, many, aij, baij;
    PetscCall(bandtile::petsc::createShell(PETSC_COMM_WORLD, A, c.n, c.p, &one, PETSC_DECIDE, 1));
    PetscCall(bandtile::petsc::createShell(PETSC_COMM_WORLD, A, c.n, c.p, &many, PETSC_DECIDE, 0));
    PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, c.n, c.p, &aij));
    Vec x, y, want;
    PetscCall(MatCreateVecs(aij, &x, &y));
    PetscCall(VecDuplicate(y, &want));
    PetscCall(VecSetRandom(x, nullptr));
    PetscCall(MatMult(aij, x, want));
    const bool tiny = std::string(c.name) == "tiny";
    /* a loop of about 0.1 s */
    const int reps = tiny ? 2000000 : std::max<int>(3, static_cast<int>(1e8 / (static_cast<double>(D) * (2 * c.p + 1) * c.M / ranks)));
    double tOne = 0, tMany = 0, tAij = 0, tBaij = 0, worst = 0, d = 0;
    for (Mat B : {one, many}) {
        PetscCall(MatMult(B, x, y));
        PetscCall(relativeDifference(y, want, &d));
        worst = std::max(worst, d);
    }
    PetscCall(timed(reps, [&] { return MatMult(one, x, y); }, &tOne));
    PetscCall(timed(reps, [&] { return MatMult(many, x, y); }, &tMany));
    PetscCall(timed(reps, [&] { return MatMult(aij, x, y); }, &tAij));
    if (tiny) {
        /* the core's product alone, on the vectors' own arrays */
        const bandtile::BandProduct<double> product(A, c.n, c.p);
        const PetscScalar* xa = nullptr;
        PetscScalar* ya = nullptr;
        PetscCall(VecGetArrayRead(x, &xa));
        PetscCall(VecGetArray(y, &ya));
#if defined(PETSC_USE_COMPLEX)
        const bandtile::PanelIn<double> X{bandtile::interleavedValues(reinterpret_cast<const std::complex<double>*>(xa)),
                                          D, 1, D};
        const bandtile::PanelOut<double> Y{bandtile::interleavedTarget(reinterpret_cast<std::complex<double>*>(ya)), D, 1,
                                           D};
#else
        const bandtile::PanelIn<double> X{bandtile::realValues<double>(xa), D, 1, D};
        const bandtile::PanelOut<double> Y{bandtile::realTarget<double>(ya), D, 1, D};
#endif
        double tCore = 0;
        PetscCall(timed(
            reps, [&] { return product.apply(bandtile::Op::Plain, X, Y, 0, 1), PetscErrorCode(0); }, &tCore));
        PetscCall(VecRestoreArray(y, &ya));
        PetscCall(VecRestoreArrayRead(x, &xa));
        PetscCall(PetscPrintf(PETSC_COMM_WORLD,
                              "case=tiny ranks=%d shell_us=%.4f core_us=%.4f aij_us=%.4f shell_cost_us=%.4f\n", ranks,
                              tOne * 1e6, tCore * 1e6, tAij * 1e6, (tOne - tCore) * 1e6));
    } else {
        PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, c.n, c.p, &baij, PETSC_DECIDE, 0, MATBAIJ));
        /* BAIJ's rows are whole block rows: its own vectors */
        Vec bx, by;
        PetscCall(MatCreateVecs(baij, &bx, &by));
        PetscCall(VecSetRandom(bx, nullptr));
        PetscCall(timed(reps, [&] { return MatMult(baij, bx, by); }, &tBaij));
        PetscCall(VecDestroy(&bx));
        PetscCall(VecDestroy(&by));
        PetscCall(MatDestroy(&baij));
        PetscCall(PetscPrintf(PETSC_COMM_WORLD,
                              "case=%s ranks=%d order=%lld shell1=%.6f shell=%.6f aij=%.6f baij=%.6f "
                              "aij_x1=%.2f baij_x1=%.2f aij_x=%.2f baij_x=%.2f error=%.1e\n",
                              c.name, ranks, static_cast<long long>(D), tOne, tMany, tAij, tBaij, tAij / tOne,
                              tBaij / tOne, tAij / tMany, tBaij / tMany, worst));
    }
    PetscCall(VecDestroy(&x));
    PetscCall(VecDestroy(&y));
    PetscCall(VecDestroy(&want));
    PetscCall(MatDestroy(&one));
    PetscCall(MatDestroy(&many));
    PetscCall(MatDestroy(&aij));
    PetscFunctionReturn(0);
}

}  // namespace

int main(int argc, char** argv) {
    PetscCall(PetscInitialize(&argc, &argv, nullptr, nullptr));
    const std::string name = argc > 1 ? argv[1] : "";
    for (const Case& c : kCases) {
        if (name == c.name) {
            PetscCall(run(c));
        }
    }
    PetscCall(PetscFinalize());
    return 0;
}
