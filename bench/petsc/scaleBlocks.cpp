// B past what a 32-bit PetscInt counts, built through bandtile::petsc as a
// MATBAIJ on a 64-bit PetscInt: the full M x M identity as A (p = 0, every
// element stored, so every block B's diagonal holds is stored whole),
// B = blkdiag of 4n + 1 copies of it, (4n + 1) M^2 values in all
// (M = 4081, n = 32: 129 * 16,654,561 = 2,148,438,369, past 2^31 - 1).
// bench/petsc/scale.sh runs it; not a test: it needs some 17 GB in all.
//
//   mpirun -n R bandtile_petsc_scale <M> <n>
//
// Prints from rank 0: M, n, ranks, B's order, the values B stores (MatGetInfo,
// summed over the ranks), the build's seconds (the slowest rank, between
// barriers), and each rank's peak resident set (VmHWM) and its values.

#include "bandtile/petsc.hpp"
#include "processMemory.hpp"

#include <petscmat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (PetscInitialize(&argc, &argv, nullptr, nullptr) != 0) {
        return 1;
    }
    int rank = 0, size = 1;
    MPI_Comm_rank(PETSC_COMM_WORLD, &rank);
    MPI_Comm_size(PETSC_COMM_WORLD, &size);
    if (argc < 3) {
        if (rank == 0) {
            std::fprintf(stderr, "usage: bandtile_petsc_scale <M> <n>\n");
        }
        PetscFinalize();
        return 2;
    }
    const std::int64_t M = std::atoll(argv[1]), n = std::atoll(argv[2]);
    int status = 0;
    {
        /* A = I, column-major, every element stored */
        std::vector<double> identity(static_cast<std::size_t>(M * M), 0.0);
        for (std::int64_t i = 0; i < M; ++i) {
            identity[static_cast<std::size_t>(i * M + i)] = 1.0;
        }
        const auto A = bandtile::columnMajorView<double>(M, M, bandtile::realValues(identity.data()));

        Mat B = nullptr;
        MPI_Barrier(PETSC_COMM_WORLD);
        const double start = MPI_Wtime();
        const PetscErrorCode code = bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, 0, &B, PETSC_DECIDE, 0, MATBAIJ);
        MPI_Barrier(PETSC_COMM_WORLD);
        const double seconds = MPI_Wtime() - start;

        MatInfo mine{}, all{};
        PetscInt order = 0, columns = 0;
        if (code == 0) {
            MatGetInfo(B, MAT_LOCAL, &mine);
            MatGetInfo(B, MAT_GLOBAL_SUM, &all);
            MatGetSize(B, &order, &columns);
        }
        const long long peak = static_cast<long long>(statusKiB("VmHWM:"));
        std::vector<long long> peaks(static_cast<std::size_t>(size)), values(static_cast<std::size_t>(size));
        const long long myValues = static_cast<long long>(mine.nz_used);
        MPI_Gather(&peak, 1, MPI_LONG_LONG, peaks.data(), 1, MPI_LONG_LONG, 0, PETSC_COMM_WORLD);
        MPI_Gather(&myValues, 1, MPI_LONG_LONG, values.data(), 1, MPI_LONG_LONG, 0, PETSC_COMM_WORLD);
        if (rank == 0) {
            std::printf("M %lld n %lld ranks %d code %d order %lld values %.0f seconds %.3f\n",
                        static_cast<long long>(M), static_cast<long long>(n), size, static_cast<int>(code),
                        static_cast<long long>(order), all.nz_used, seconds);
            for (int r = 0; r < size; ++r) {
                std::printf("  rank %d: peak %.2f GiB, values %lld\n", r,
                            static_cast<double>(peaks[static_cast<std::size_t>(r)]) / (1024.0 * 1024.0),
                            values[static_cast<std::size_t>(r)]);
            }
        }
        status = code != 0 ? 1 : 0;
        MatDestroy(&B);
    }
    PetscFinalize();
    return status;
}
