// One build of B across the ranks, by one of the ways a PETSc user gets rows
// into a matrix, timed and measured in a process of its own (so that no
// build inherits the heap another one left: Debian's PETSc loads a library
// that tells glibc never to give freed memory back).
//
//   mpirun -n R bandtile_petsc_bench <case> <method> [n]
//     case    sparse (M = 20,000, tridiagonal blocks, p = 1, n = 25)
//             full   (M = 50, every element stored, p = 2, n = 500)
//     method  setvalues   exact preallocation + MatSetValues row by row
//             witharrays  local CSR + MatCreateMPIAIJWithArrays (copies)
//             coo         MatSetPreallocationCOO + MatSetValuesCOO
//             split       diagonal/off-diagonal CSR of our own, filled
//                         serially, + MatCreateMPIAIJWithSplitArrays
//             bandtile    bandtile::petsc::createMat
//             limit       no matrix: fresh anonymous memory of the bytes the
//                         rank's part of B holds, huge pages advised, one
//                         slice per core of the rank's share written once
//                         (memset), released; every rank at once
//             check       bandtile against setvalues: MatEqual
//     n       B's n instead of the case's (weak scaling)
//
// Prints one line from rank 0: case method ranks n seconds (the slowest
// rank, between barriers) peak (bytes, the largest rank's rise of its
// resident set's high-water mark over its resident set before the build)
// held (bytes, the largest rank's arrays of the matrix after the build:
// both parts' row starts, column indices and values) and peak/held of the
// rank with the largest ratio; for split, assembly (seconds, the slowest
// rank's MatCreateMPIAIJWithSplitArrays alone, on one rank
// MatCreateSeqAIJWithArrays: PETSc's part of any build that hands it B's
// arrays, bandtile's included).
//
// The rows the PETSc idioms insert come from a user's own loop over A's
// rows, as a PETSc user writes it: none of bandtile is used there.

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
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <random>
#include <string>
#include <vector>

namespace {

/* A in compressed columns, the caller's arrays, and its rows for the user's loop. */
struct Problem {
    std::int64_t M = 0, p = 0, n = 0, K = 0, L = 0, D = 0;
    std::vector<std::int64_t> starts, rows;  /* columns */
    std::vector<double> values;
    /* rows of A: for row j, block d (-p .. p), entries rowStart[j][d+p] .. rowStart[j][d+p+1]-1 */
    std::vector<std::int64_t> rowStart;  /* M * (2p+2) */
    std::vector<std::int64_t> rowCol;    /* column inside the block */
    std::vector<double> rowValue;
};

Problem makeProblem(const std::string& kase, std::int64_t n) {
    Problem P;
    const bool sparse = kase == "sparse";
    P.M = sparse ? 20000 : 50;
    P.p = sparse ? 1 : 2;
    P.n = n >= 0 ? n : sparse ? 25 : 500;
    P.K = P.p;
    P.L = 4 * P.n + 1;
    P.D = P.L * P.M;
    const std::int64_t N = (2 * P.p + 1) * P.M;
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    P.starts.push_back(0);
    for (std::int64_t c = 0; c < N; ++c) {
        const std::int64_t j = c % P.M;
        /* only the rows stored: a sparse column's three, not all M tested */
        const std::int64_t first = sparse ? std::max<std::int64_t>(0, j - 1) : 0;
        const std::int64_t last = sparse ? std::min(P.M - 1, j + 1) : P.M - 1;
        for (std::int64_t r = first; r <= last; ++r) {
            P.rows.push_back(r);
            P.values.push_back(value(rng));
        }
        P.starts.push_back(static_cast<std::int64_t>(P.rows.size()));
    }
    /* the rows, by a counting sort of the columns */
    const std::int64_t T = 2 * P.p + 1;
    std::vector<std::int64_t> count(static_cast<std::size_t>(P.M * T + 1), 0);
    for (std::int64_t c = 0; c < N; ++c) {
        for (std::int64_t e = P.starts[c]; e < P.starts[c + 1]; ++e) {
            ++count[static_cast<std::size_t>(P.rows[e] * T + c / P.M + 1)];
        }
    }
    for (std::size_t s = 1; s < count.size(); ++s) {
        count[s] += count[s - 1];
    }
    P.rowStart.resize(static_cast<std::size_t>(P.M * (T + 1)));
    for (std::int64_t j = 0; j < P.M; ++j) {
        for (std::int64_t b = 0; b <= T; ++b) {
            P.rowStart[static_cast<std::size_t>(j * (T + 1) + b)] = count[static_cast<std::size_t>(j * T + b)];
        }
    }
    P.rowCol.resize(P.values.size());
    P.rowValue.resize(P.values.size());
    std::vector<std::int64_t> next(count.begin(), count.end() - 1);
    for (std::int64_t c = 0; c < N; ++c) {
        for (std::int64_t e = P.starts[c]; e < P.starts[c + 1]; ++e) {
            const std::size_t q = static_cast<std::size_t>(next[static_cast<std::size_t>(P.rows[e] * T + c / P.M)]++);
            P.rowCol[q] = c % P.M;
            P.rowValue[q] = P.values[e];
        }
    }
    return P;
}

/* Row i of B as the user's loop gives it: fn(column, value) in increasing column. */
template <typename Fn>
void forRow(const Problem& P, std::int64_t i, const Fn& fn) {
    const std::int64_t r = i / P.M, j = i % P.M, T = 2 * P.p + 1;
    for (std::int64_t c = std::max<std::int64_t>(0, r - P.K); c <= std::min(P.L - 1, r + P.K); ++c) {
        const std::int64_t b = c - r + P.p;
        const std::int64_t* at = &P.rowStart[static_cast<std::size_t>(j * (T + 1) + b)];
        for (std::int64_t q = at[0]; q < at[1]; ++q) {
            fn(c * P.M + P.rowCol[static_cast<std::size_t>(q)], P.rowValue[static_cast<std::size_t>(q)]);
        }
    }
}

PetscErrorCode heldBytes(Mat B, double* bytes) {
    PetscFunctionBeginUser;
    /* bandtile's B on one rank is sequential, all of it one part */
    PetscBool sequential;
    PetscCall(PetscObjectTypeCompare(reinterpret_cast<PetscObject>(B), MATSEQAIJ, &sequential));
    Mat Ad = B, Ao = nullptr;
    if (!sequential) {
        const PetscInt* garray;
        PetscCall(MatMPIAIJGetSeqAIJ(B, &Ad, &Ao, &garray));
    }
    *bytes = 0;
    for (Mat part : {Ad, Ao}) {
        if (part == nullptr) {
            continue;
        }
        MatInfo info;
        PetscInt m, cols;
        PetscCall(MatGetInfo(part, MAT_LOCAL, &info));
        PetscCall(MatGetLocalSize(part, &m, &cols));
        *bytes += info.nz_used * (sizeof(PetscInt) + sizeof(PetscScalar)) + (m + 1.0) * sizeof(PetscInt);
    }
    PetscFunctionReturn(0);
}

struct Local {
    PetscInt m = 0, first = 0;
};

PetscErrorCode localRows(const Problem& P, Local* L) {
    PetscFunctionBeginUser;
    PetscInt D = static_cast<PetscInt>(P.D);
    L->m = PETSC_DECIDE;
    PetscCall(PetscSplitOwnership(PETSC_COMM_WORLD, &L->m, &D));
    PetscCallMPI(MPI_Exscan(&L->m, &L->first, 1, MPIU_INT, MPI_SUM, PETSC_COMM_WORLD));
    PetscMPIInt rank;
    PetscCallMPI(MPI_Comm_rank(PETSC_COMM_WORLD, &rank));
    if (rank == 0) {
        L->first = 0;
    }
    PetscFunctionReturn(0);
}

PetscErrorCode bySetValues(const Problem& P, Mat* B) {
    PetscFunctionBeginUser;
    Local L;
    PetscCall(localRows(P, &L));
    const PetscInt D = static_cast<PetscInt>(P.D), last = L.first + L.m;
    std::vector<PetscInt> dnz(static_cast<std::size_t>(L.m), 0), onz(static_cast<std::size_t>(L.m), 0);
    for (PetscInt i = L.first; i < last; ++i) {
        forRow(P, i, [&](std::int64_t col, double) {
            ++(col >= L.first && col < last ? dnz : onz)[static_cast<std::size_t>(i - L.first)];
        });
    }
    PetscCall(MatCreate(PETSC_COMM_WORLD, B));
    PetscCall(MatSetSizes(*B, L.m, L.m, D, D));
    PetscCall(MatSetType(*B, MATMPIAIJ));
    PetscCall(MatMPIAIJSetPreallocation(*B, 0, dnz.data(), 0, onz.data()));
    std::vector<PetscInt> cols;
    std::vector<PetscScalar> vals;
    for (PetscInt i = L.first; i < last; ++i) {
        cols.clear();
        vals.clear();
        forRow(P, i, [&](std::int64_t col, double v) {
            cols.push_back(static_cast<PetscInt>(col));
            vals.push_back(v);
        });
        PetscCall(MatSetValues(*B, 1, &i, static_cast<PetscInt>(cols.size()), cols.data(), vals.data(), INSERT_VALUES));
    }
    PetscCall(MatAssemblyBegin(*B, MAT_FINAL_ASSEMBLY));
    PetscCall(MatAssemblyEnd(*B, MAT_FINAL_ASSEMBLY));
    PetscFunctionReturn(0);
}

PetscErrorCode byArrays(const Problem& P, Mat* B) {
    PetscFunctionBeginUser;
    Local L;
    PetscCall(localRows(P, &L));
    const PetscInt D = static_cast<PetscInt>(P.D), last = L.first + L.m;
    std::vector<PetscInt> i(1, 0), j;
    std::vector<PetscScalar> a;
    for (PetscInt row = L.first; row < last; ++row) {
        forRow(P, row, [&](std::int64_t col, double v) {
            j.push_back(static_cast<PetscInt>(col));
            a.push_back(v);
        });
        i.push_back(static_cast<PetscInt>(j.size()));
    }
    PetscCall(MatCreateMPIAIJWithArrays(PETSC_COMM_WORLD, L.m, L.m, D, D, i.data(), j.data(), a.data(), B));
    PetscFunctionReturn(0);
}

PetscErrorCode byCoo(const Problem& P, Mat* B) {
    PetscFunctionBeginUser;
    Local L;
    PetscCall(localRows(P, &L));
    const PetscInt D = static_cast<PetscInt>(P.D), last = L.first + L.m;
    std::vector<PetscInt> ci, cj;
    std::vector<PetscScalar> v;
    for (PetscInt row = L.first; row < last; ++row) {
        forRow(P, row, [&](std::int64_t col, double value) {
            ci.push_back(row);
            cj.push_back(static_cast<PetscInt>(col));
            v.push_back(value);
        });
    }
    PetscCall(MatCreate(PETSC_COMM_WORLD, B));
    PetscCall(MatSetSizes(*B, L.m, L.m, D, D));
    PetscCall(MatSetType(*B, MATMPIAIJ));
    PetscCall(MatSetPreallocationCOO(*B, static_cast<PetscCount>(ci.size()), ci.data(), cj.data()));
    PetscCall(MatSetValuesCOO(*B, v.data(), INSERT_VALUES));
    PetscFunctionReturn(0);
}

/* the split arrays of the serial fill, which must outlive the matrix */
struct Split {
    std::vector<PetscInt> i, j, oi, oj;
    std::vector<PetscScalar> a, oa;
};

PetscErrorCode bySplit(const Problem& P, Mat* B, Split& s, double* assembly) {
    PetscFunctionBeginUser;
    Local L;
    PetscCall(localRows(P, &L));
    const PetscInt D = static_cast<PetscInt>(P.D), last = L.first + L.m;
    std::size_t in = 0, out = 0;
    for (PetscInt row = L.first; row < last; ++row) {
        forRow(P, row, [&](std::int64_t col, double) { ++(col >= L.first && col < last ? in : out); });
    }
    s.i.assign(static_cast<std::size_t>(L.m) + 1, 0);
    s.oi.assign(static_cast<std::size_t>(L.m) + 1, 0);
    s.j.resize(in);
    s.a.resize(in);
    s.oj.resize(out);
    s.oa.resize(out);
    in = out = 0;
    for (PetscInt row = L.first; row < last; ++row) {
        forRow(P, row, [&](std::int64_t col, double v) {
            if (col >= L.first && col < last) {
                s.j[in] = static_cast<PetscInt>(col - L.first);
                s.a[in++] = v;
            } else {
                s.oj[out] = static_cast<PetscInt>(col);
                s.oa[out++] = v;
            }
        });
        s.i[static_cast<std::size_t>(row - L.first) + 1] = static_cast<PetscInt>(in);
        s.oi[static_cast<std::size_t>(row - L.first) + 1] = static_cast<PetscInt>(out);
    }
    PetscMPIInt size;
    PetscCallMPI(MPI_Comm_size(PETSC_COMM_WORLD, &size));
    PetscCallMPI(MPI_Barrier(PETSC_COMM_WORLD));
    const double t0 = MPI_Wtime();
    if (size == 1) {
        /* one rank's rows are all diagonal part: the sequential matrix a
           user makes there, as bandtile does */
        PetscCall(MatCreateSeqAIJWithArrays(PETSC_COMM_WORLD, L.m, L.m, s.i.data(), s.j.data(), s.a.data(), B));
    } else {
        PetscCall(MatCreateMPIAIJWithSplitArrays(PETSC_COMM_WORLD, L.m, L.m, D, D, s.i.data(), s.j.data(), s.a.data(),
                                                 s.oi.data(), s.oj.data(), s.oa.data(), B));
    }
    *assembly = MPI_Wtime() - t0;
    PetscFunctionReturn(0);
}

/* the bytes of the rank's part of B: both parts' row starts, column indices and values */
PetscErrorCode bytesOfLocalB(const Problem& P, std::size_t* bytes) {
    PetscFunctionBeginUser;
    Local L;
    PetscCall(localRows(P, &L));
    std::size_t entries = 0;
    for (PetscInt row = L.first; row < L.first + L.m; ++row) {
        forRow(P, row, [&](std::int64_t, double) { ++entries; });
    }
    *bytes = entries * (sizeof(PetscInt) + sizeof(PetscScalar)) + 2 * (static_cast<std::size_t>(L.m) + 1) * sizeof(PetscInt);
    PetscFunctionReturn(0);
}

/* What writing those bytes once costs on fresh pages, every rank at once,
   each with its share of the cores it may run on (its affinity mask shared
   with the ranks of its node), as bandtile's fill takes by default. */
PetscErrorCode writeLimit(std::size_t bytes) {
    PetscFunctionBeginUser;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    MPI_Comm node;
    PetscMPIInt onNode = 1;
    PetscCallMPI(MPI_Comm_split_type(PETSC_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node));
    PetscCallMPI(MPI_Comm_size(node, &onNode));
    PetscCallMPI(MPI_Comm_free(&node));
    /* ranks bound to cores of their own each have theirs whole */
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const std::size_t cores = static_cast<std::size_t>(allowed < hardware ? allowed : std::max(1, allowed / onNode));
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    PetscCheck(at != MAP_FAILED, PETSC_COMM_SELF, PETSC_ERR_MEM, "mmap of %zu bytes failed", bytes);
    madvise(at, bytes, MADV_HUGEPAGE);
    char* const base = static_cast<char*>(at);
    const auto slice = [&](std::size_t t) {
        const std::size_t from = bytes / cores * t, to = t + 1 == cores ? bytes : bytes / cores * (t + 1);
        std::memset(base + from, 1, to - from);
    };
    std::vector<std::thread> writers;
    for (std::size_t t = 1; t < cores; ++t) {
        writers.emplace_back(slice, t);
    }
    slice(0);
    for (std::thread& w : writers) {
        w.join();
    }
    munmap(at, bytes);
    PetscFunctionReturn(0);
}

PetscErrorCode byBandtile(const Problem& P, Mat* B) {
    PetscFunctionBeginUser;
    const std::int64_t N = (2 * P.p + 1) * P.M;
    const auto A = bandtile::compressedColumnsView<double, std::int64_t>(P.M, N, P.starts.data(), P.rows.data(),
                                                                         bandtile::realValues(P.values.data()),
                                                                         static_cast<std::int64_t>(P.rows.size()));
    PetscCall(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, P.n, P.K, B));
    PetscFunctionReturn(0);
}

PetscErrorCode run(int argc, char** argv) {
    PetscFunctionBeginUser;
    PetscCheck(argc >= 3, PETSC_COMM_WORLD, PETSC_ERR_USER_INPUT, "usage: bandtile_petsc_bench case method [n]");
    const std::string kase = argv[1], method = argv[2];
    const Problem P = makeProblem(kase, argc > 3 && argv[3][0] != '-' ? std::atoll(argv[3]) : -1);
    PetscMPIInt rank, size;
    PetscCallMPI(MPI_Comm_rank(PETSC_COMM_WORLD, &rank));
    PetscCallMPI(MPI_Comm_size(PETSC_COMM_WORLD, &size));

    if (method == "check") {
        Mat ours, theirs;
        PetscCall(byBandtile(P, &ours));
        PetscCall(bySetValues(P, &theirs));
        PetscBool same;
        PetscCall(MatEqual(ours, theirs, &same));
        PetscCall(PetscPrintf(PETSC_COMM_WORLD, "%s check ranks=%d %s\n", kase.c_str(), size,
                              same ? "equal" : "DIFFERENT"));
        PetscCall(MatDestroy(&ours));
        PetscCall(MatDestroy(&theirs));
        PetscCheck(same, PETSC_COMM_WORLD, PETSC_ERR_PLIB, "B differs from the MatSetValues build");
        PetscFunctionReturn(0);
    }

    std::size_t limitBytes = 0;
    if (method == "limit") {
        PetscCall(bytesOfLocalB(P, &limitBytes));
    }
    Mat B = nullptr;
    Split split;
    double assembly = 0;
    const double before = statusKiB("VmRSS:") * 1024.0, liveBefore = liveBytes();
    resetPeak();
    PetscCallMPI(MPI_Barrier(PETSC_COMM_WORLD));
    const double t0 = MPI_Wtime();
    if (method == "setvalues") {
        PetscCall(bySetValues(P, &B));
    } else if (method == "witharrays") {
        PetscCall(byArrays(P, &B));
    } else if (method == "coo") {
        PetscCall(byCoo(P, &B));
    } else if (method == "split") {
        PetscCall(bySplit(P, &B, split, &assembly));
    } else if (method == "bandtile") {
        PetscCall(byBandtile(P, &B));
    } else if (method == "limit") {
        PetscCall(writeLimit(limitBytes));
    } else {
        SETERRQ(PETSC_COMM_WORLD, PETSC_ERR_USER_INPUT, "unknown method %s", method.c_str());
    }
    const double mine = MPI_Wtime() - t0;
    const double peak = statusKiB("VmHWM:") * 1024.0 - before;
    /* what the build leaves allocated: the matrix (and the split method's
       own arrays, which it must keep) */
    const double live = liveBytes() - liveBefore;
    double held = static_cast<double>(limitBytes);
    if (B != nullptr) {
        PetscCall(heldBytes(B, &held));
    }
    double seconds = 0, peakMax = 0, heldMax = 0, liveMax = 0, ratio = 0, assemblyMax = 0;
    const double ratioMine = peak / std::max(live, 1.0);
    PetscCallMPI(MPI_Reduce(&mine, &seconds, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&peak, &peakMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&held, &heldMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&live, &liveMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&ratioMine, &ratio, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscCallMPI(MPI_Reduce(&assembly, &assemblyMax, 1, MPI_DOUBLE, MPI_MAX, 0, PETSC_COMM_WORLD));
    PetscInt64 nz = 0;
    if (B != nullptr) {
        MatInfo info;
        PetscCall(MatGetInfo(B, MAT_GLOBAL_SUM, &info));
        nz = static_cast<PetscInt64>(info.nz_used);
    }
    PetscCall(PetscPrintf(PETSC_COMM_WORLD,
                          "case=%s method=%s ranks=%d n=%" PetscInt64_FMT " entries=%" PetscInt64_FMT
                          " seconds=%.4f peak=%.0f live=%.0f arrays=%.0f ratio=%.3f assembly=%.4f\n",
                          kase.c_str(), method.c_str(), size, static_cast<PetscInt64>(P.n), nz, seconds, peakMax,
                          liveMax, heldMax, ratio, assemblyMax));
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
