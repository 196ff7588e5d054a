// B as a MATBAIJ (block size M) across the ranks: bandtile's build against a
// PETSc user's own, and B*x with BAIJ against AIJ on the same B. One build
// per process, as bandtile_petsc_bench measures them.
//
//   mpirun -n R bandtile_petsc_block_bench <M> <method>
//     M       the block size: A is M x 5M (p = 2, every element stored),
//             n such that B holds about 3e7 values whatever M is
//     method  blocked   exact block preallocation + MatSetValuesBlocked
//                       block row by block row, from the user's own loop
//                       over A's blocks (row-oriented, PETSc's default)
//             bandtile  bandtile::petsc::createMat(..., MATBAIJ)
//             preallocate  blocked's matrix up to its exact preallocation
//                       alone, no value set and no assembly: what PETSc's
//                       own allocation of B's arrays costs, paid by every
//                       public way to a MATBAIJ of blocks of more than one
//                       row (PETSc 3.18 takes arrays of the caller's for
//                       block size 1 only)
//             check     bandtile against blocked: MatEqual
//             mult      B*x, BAIJ and AIJ (both by bandtile) on the same B
//                       and x: loops of MatMult, timed; medians of 7
//
// Prints one line from rank 0: M method ranks n blocks seconds (the
// slowest rank, between barriers) peak (the largest rank's rise of its
// resident set's high-water mark) live (the largest rank's rise of its live
// allocations: what the build leaves) ratio (the largest rank's peak/live);
// for mult, the seconds of one product of each type and their ratio.

#include "bandtile/petsc.hpp"
#include "processMemory.hpp"

#include <petscmat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct Problem {
    std::int64_t M = 0, p = 2, n = 0, K = 2, L = 0, D = 0;
    std::vector<double> A;  /* column-major, M x 5M */
};

Problem makeProblem(std::int64_t M) {
    Problem P;
    P.M = M;
    const std::int64_t T = 2 * P.K + 1;
    P.L = std::max<std::int64_t>(1, 30000000 / (T * M * M));
    P.n = (P.L - 1) / 4;
    P.L = 4 * P.n + 1;
    P.D = P.L * M;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    P.A.resize(static_cast<std::size_t>(M * T * M));
    for (double& a : P.A) {
        a = value(rng);
    }
    return P;
}

/* The user's build: block rows split as PETSc splits L, exact block
   preallocation, and each block row's blocks, A_{c-r} row by row, handed
   to MatSetValuesBlocked at once. */
PetscErrorCode byBlocked(const Problem& P, Mat* B, bool preallocateOnly = false) {
    PetscFunctionBeginUser;
    PetscInt mb = PETSC_DECIDE, L = static_cast<PetscInt>(P.L), first = 0;
    PetscCall(PetscSplitOwnership(PETSC_COMM_WORLD, &mb, &L));
    PetscCallMPI(MPI_Exscan(&mb, &first, 1, MPIU_INT, MPI_SUM, PETSC_COMM_WORLD));
    PetscMPIInt rank;
    PetscCallMPI(MPI_Comm_rank(PETSC_COMM_WORLD, &rank));
    if (rank == 0) {
        first = 0;
    }
    const PetscInt last = first + mb, M = static_cast<PetscInt>(P.M), K = static_cast<PetscInt>(P.K);
    std::vector<PetscInt> dnz(static_cast<std::size_t>(mb)), onz(static_cast<std::size_t>(mb));
    for (PetscInt r = first; r < last; ++r) {
        const PetscInt c0 = std::max<PetscInt>(0, r - K), c1 = std::min<PetscInt>(L - 1, r + K);
        const PetscInt in = std::min(c1, last - 1) - std::max(c0, first) + 1;
        dnz[static_cast<std::size_t>(r - first)] = in;
        onz[static_cast<std::size_t>(r - first)] = c1 - c0 + 1 - in;
    }
    PetscCall(MatCreate(PETSC_COMM_WORLD, B));
    PetscCall(MatSetSizes(*B, mb * M, mb * M, L * M, L * M));
    PetscCall(MatSetType(*B, MATBAIJ));
    PetscCall(MatXAIJSetPreallocation(*B, M, dnz.data(), onz.data(), nullptr, nullptr));
    if (preallocateOnly) {
        PetscFunctionReturn(0);
    }
    std::vector<PetscInt> cols;
    std::vector<PetscScalar> row;
    for (PetscInt r = first; r < last; ++r) {
        const PetscInt c0 = std::max<PetscInt>(0, r - K), c1 = std::min<PetscInt>(L - 1, r + K);
        const PetscInt count = c1 - c0 + 1;
        cols.resize(static_cast<std::size_t>(count));
        row.resize(static_cast<std::size_t>(count * M * M));
        for (PetscInt c = c0; c <= c1; ++c) {
            cols[static_cast<std::size_t>(c - c0)] = c;
            /* A_{c-r}'s element (i, j) is A(i, (c - r + p) M + j) */
            const std::int64_t a0 = (c - r + P.p) * P.M;
            for (PetscInt i = 0; i < M; ++i) {
                for (PetscInt j = 0; j < M; ++j) {
                    row[static_cast<std::size_t>(i * count * M + (c - c0) * M + j)] =
                        P.A[static_cast<std::size_t>((a0 + j) * P.M + i)];
                }
            }
        }
        PetscCall(MatSetValuesBlocked(*B, 1, &r, count, cols.data(), row.data(), INSERT_VALUES));
    }
    PetscCall(MatAssemblyBegin(*B, MAT_FINAL_ASSEMBLY));
    PetscCall(MatAssemblyEnd(*B, MAT_FINAL_ASSEMBLY));
    PetscFunctionReturn(0);
}

PetscErrorCode byBandtile(const Problem& P, Mat* B, MatType type) {
    PetscFunctionBeginUser;
    const auto A = bandtile::columnMajorView<double>(P.M, 5 * P.M, bandtile::realValues(P.A.data()));
    PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, P.n, P.K, B, PETSC_DECIDE, 0, type));
    PetscFunctionReturn(0);
}

/* seconds of one B*x, the median of 7 timed loops */
PetscErrorCode timeProduct(Mat B, Vec x, Vec y, int loops, double* seconds) {
    PetscFunctionBeginUser;
    PetscCall(MatMult(B, x, y));
    std::vector<double> t;
    for (int rep = 0; rep < 7; ++rep) {
        PetscCallMPI(MPI_Barrier(PETSC_COMM_WORLD));
        const double t0 = MPI_Wtime();
        for (int l = 0; l < loops; ++l) {
            PetscCall(MatMult(B, x, y));
        }
        double mine = MPI_Wtime() - t0, slowest = 0;
        PetscCallMPI(MPI_Allreduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, PETSC_COMM_WORLD));
        t.push_back(slowest / loops);
    }
    std::sort(t.begin(), t.end());
    *seconds = t[t.size() / 2];
    PetscFunctionReturn(0);
}

PetscErrorCode run(int argc, char** argv) {
    PetscFunctionBeginUser;
    PetscCheck(argc >= 3, PETSC_COMM_WORLD, PETSC_ERR_USER_INPUT, "usage: bandtile_petsc_block_bench M method");
    const Problem P = makeProblem(std::atoll(argv[1]));
    const std::string method = argv[2];
    PetscMPIInt size;
    PetscCallMPI(MPI_Comm_size(PETSC_COMM_WORLD, &size));
    const long long blocks = P.L * (2 * P.K + 1) - P.K * (P.K + 1);

    if (method == "check") {
        Mat ours, theirs;
        PetscCall(byBandtile(P, &ours, MATBAIJ));
        PetscCall(byBlocked(P, &theirs));
        PetscBool same;
        PetscCall(MatEqual(ours, theirs, &same));
        PetscCall(PetscPrintf(PETSC_COMM_WORLD, "M=%lld check ranks=%d %s\n", static_cast<long long>(P.M), size,
                              same ? "equal" : "DIFFERENT"));
        PetscCall(MatDestroy(&ours));
        PetscCall(MatDestroy(&theirs));
        PetscCheck(same, PETSC_COMM_WORLD, PETSC_ERR_PLIB, "B differs from the MatSetValuesBlocked build");
        PetscFunctionReturn(0);
    }
    if (method == "mult") {
        Mat blocked, entries;
        PetscCall(byBandtile(P, &blocked, MATBAIJ));
        /* the AIJ on the BAIJ's rows, whole block rows, which PETSC_DECIDE
           splits otherwise */
        PetscInt rows = 0, cols = 0;
        PetscCall(MatGetLocalSize(blocked, &rows, &cols));
        const auto A = bandtile::columnMajorView<double>(P.M, 5 * P.M, bandtile::realValues(P.A.data()));
        PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, P.n, P.K, &entries, rows));
        Vec x, y;
        PetscCall(MatCreateVecs(blocked, &x, &y));
        PetscCall(VecSetRandom(x, nullptr));
        /* about 0.2 s a loop on one rank */
        const int loops = std::max(2, static_cast<int>(8 * size));
        double baij = 0, aij = 0;
        PetscCall(timeProduct(blocked, x, y, loops, &baij));
        PetscCall(timeProduct(entries, x, y, loops, &aij));
        PetscCall(PetscPrintf(PETSC_COMM_WORLD,
                              "M=%lld method=mult ranks=%d n=%lld blocks=%lld baij=%.6f aij=%.6f\n",
                              static_cast<long long>(P.M), size, static_cast<long long>(P.n), blocks, baij, aij));
        PetscCall(VecDestroy(&x));
        PetscCall(VecDestroy(&y));
        PetscCall(MatDestroy(&blocked));
        PetscCall(MatDestroy(&entries));
        PetscFunctionReturn(0);
    }

    Mat B = nullptr;
    const double before = statusKiB("VmRSS:") * 1024.0, liveBefore = liveBytes();
    resetPeak();
    PetscCallMPI(MPI_Barrier(PETSC_COMM_WORLD));
    const double t0 = MPI_Wtime();
    if (method == "blocked") {
        PetscCall(byBlocked(P, &B));
    } else if (method == "preallocate") {
        PetscCall(byBlocked(P, &B, true));
    } else if (method == "bandtile") {
        PetscCall(byBandtile(P, &B, MATBAIJ));
    } else {
        SETERRQ(PETSC_COMM_WORLD, PETSC_ERR_USER_INPUT, "unknown method %s", method.c_str());
    }
    const double mine = MPI_Wtime() - t0;
    const double peak = statusKiB("VmHWM:") * 1024.0 - before, live = liveBytes() - liveBefore;
    const double ratioMine = peak / std::max(live, 1.0);
    double seconds = 0, peakMax = 0, liveMax = 0, ratio = 0;
    PetscCallMPI(MPI_Reduce(&mine, &seconds, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&peak, &peakMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&live, &liveMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&ratioMine, &ratio, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCall(PetscPrintf(PETSC_COMM_WORLD,
                          "M=%lld method=%s ranks=%d n=%lld blocks=%lld seconds=%.4f peak=%.0f live=%.0f ratio=%.3f\n",
                          static_cast<long long>(P.M), method.c_str(), size, static_cast<long long>(P.n), blocks,
                          seconds, peakMax, liveMax, ratio));
    PetscCall(MatDestroy(&B));
    PetscFunctionReturn(0);
}

}  // namespace

int main(int argc, char** argv) {
    PetscCall(PetscInitialize(&argc, &argv, nullptr, nullptr));
    PetscCall(run(argc, argv));
    PetscCall(PetscFinalize());
    return 0;
}
