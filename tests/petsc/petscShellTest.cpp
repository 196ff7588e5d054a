// B applied without storing it (createShell) under mpirun, on any number of
// ranks: every product of the MATSHELL against the same product of the
// stored B (createMat on the same rows), in small whole numbers so that the
// two agree exactly whatever order each sums in; its bits the same on
// any thread count; KSP and SLEPc's EPS on it against the same solvers on
// the stored B; its errors, the same on every rank, with nothing left
// allocated.

#include "bandtile/petsc.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"
#include "petscTesting.hpp"

#include <gtest/gtest.h>
#include <petscksp.h>
#include <petscmat.h>
#if defined(BANDTILE_SLEPC)
#include <slepceps.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace petscTesting;

/* A vector destroyed on every rank whatever a test finds */
struct OwnedVec {
    Vec v = nullptr;
    ~OwnedVec() { VecDestroy(&v); }
};

/* An M x N A of small whole numbers (whole imaginary parts too, used where
   A is complex), every element stored or about half of them, zeros
   among them; A_0's first diagonal entry stored and not 0, so that no B
   has a diagonal of zeros alone */
DenseMatrix wholeMatrix(std::int64_t M, std::int64_t N, bool sparse, unsigned seed) {
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> value(-4, 4), keep(0, 1);
    DenseMatrix A(M, N);
    for (std::int64_t j = 0; j < N; ++j) {
        for (std::int64_t i = 0; i < M; ++i) {
            const std::complex<double> v(value(draw), value(draw));
            if (!sparse || keep(draw) == 1) {
                A.set(i, j, v);
            }
        }
    }
    A.set(0, (N / M - 1) / 2 * M, {3, 1});
    return A;
}

/* x on this rank's rows, x_j = f(j) for B's row j */
void setBy(Vec x, const std::function<std::complex<double>(std::int64_t)>& f) {
    PetscInt first = 0, last = 0;
    VecGetOwnershipRange(x, &first, &last);
    PetscScalar* a = nullptr;
    VecGetArray(x, &a);
    for (PetscInt j = first; j < last; ++j) {
        const std::complex<double> v = f(j);
        a[j - first] = scalarOf(v.real(), v.imag());
    }
    VecRestoreArray(x, &a);
}

/* small whole numbers of period `period`, complex where scalars are */
void setWhole(Vec x, int period, int shift) {
    setBy(x, [=](std::int64_t j) {
        return std::complex<double>(static_cast<double>((j + shift) % period - period / 2),
                                    kComplexScalars ? static_cast<double>((j + shift) % 3 - 1) : 0.0);
    });
}

/* How two results must agree: bit for bit (the same computation), or as
   values, a zero of either sign equal to the other (a stored B's
   Hermitian transpose conjugates x where the shell conjugates A: a sum
   that cancels exactly gives 0 in one and -0 in the other). */
enum class Agree { Bits, Values };

/* what differs between this rank's parts of a and b; and whether a holds
   anything but zeros on some rank (a product of zeros would match
   whatever B is) */
std::string differences(Vec a, Vec b, Agree agree) {
    PetscInt first = 0, last = 0;
    VecGetOwnershipRange(a, &first, &last);
    const PetscScalar* x = nullptr;
    const PetscScalar* y = nullptr;
    VecGetArrayRead(a, &x);
    VecGetArrayRead(b, &y);
    std::string found;
    for (PetscInt i = 0; i < last - first && found.size() < 400; ++i) {
        const bool same = agree == Agree::Bits ? sameBits(PetscRealPart(x[i]), PetscRealPart(y[i])) &&
                                                     sameBits(PetscImaginaryPart(x[i]), PetscImaginaryPart(y[i]))
                                               : x[i] == y[i];
        if (!same) {
            const auto shown = [](PetscScalar v) {
                char text[64];
                std::snprintf(text, sizeof text, "%g%+gi", static_cast<double>(PetscRealPart(v)),
                              static_cast<double>(PetscImaginaryPart(v)));
                return std::string(text);
            };
            found += " row " + std::to_string(first + i) + ": " + shown(x[i]) + " not " + shown(y[i]);
        }
    }
    VecRestoreArrayRead(a, &x);
    VecRestoreArrayRead(b, &y);
    PetscReal norm = 0;
    VecNorm(b, NORM_INFINITY, &norm);
    return norm == 0 ? "a product of zeros" + found : found;
}

/* the shell's and the stored B's results of one operation, from the same x
   and y, on every rank */
struct Operation {
    const char* name;
    /* into out, from x and y (a copy of y where the operation writes it) */
    std::function<PetscErrorCode(Mat, Vec x, Vec y, Vec out)> apply;
};

const Operation kOperations[] = {
    {"MatMult", [](Mat B, Vec x, Vec, Vec out) { return MatMult(B, x, out); }},
    {"MatMultAdd", [](Mat B, Vec x, Vec y, Vec out) { return MatMultAdd(B, x, y, out); }},
    {"MatMultAdd_in_place", [](Mat B, Vec x, Vec, Vec out) { return MatMultAdd(B, x, out, out); }},
    {"MatMultTranspose", [](Mat B, Vec x, Vec, Vec out) { return MatMultTranspose(B, x, out); }},
    {"MatMultTransposeAdd", [](Mat B, Vec x, Vec y, Vec out) { return MatMultTransposeAdd(B, x, y, out); }},
    {"MatMultTransposeAdd_in_place", [](Mat B, Vec x, Vec, Vec out) { return MatMultTransposeAdd(B, x, out, out); }},
    {"MatMultHermitianTranspose", [](Mat B, Vec x, Vec, Vec out) { return MatMultHermitianTranspose(B, x, out); }},
    {"MatMultHermitianTransposeAdd",
     [](Mat B, Vec x, Vec y, Vec out) { return MatMultHermitianTransposeAdd(B, x, y, out); }},
    {"MatGetDiagonal", [](Mat B, Vec, Vec, Vec out) { return MatGetDiagonal(B, out); }},
};

struct ShellCase {
    const char* name;
    std::int64_t M, p, n, k;
    bool sparse;
    Form form;
    Split split;
    int workers;
};
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

std::string shellCaseName(const ::testing::TestParamInfo<ShellCase>& info) {
    return std::string(info.param.name) + "_" + formName(info.param.form) + "_" + splitName(info.param.split) +
           "_workers" + std::to_string(info.param.workers);
}

class ShellMatchesStored : public ::testing::TestWithParam<ShellCase> {};

void expectShellMatchesStored(const ShellCase& c, bool complex) {
    SCOPED_TRACE(kindName(complex));
    const std::int64_t N = (2 * c.p + 1) * c.M, D = (4 * c.n + 1) * c.M;
    const DenseMatrix A = wholeMatrix(c.M, N, c.sparse, static_cast<unsigned>(c.M * 13 + c.p * 5 + c.n));
    const PetscInt localRows = localRowsFor(c.split, D);
    const PetscLogDouble before = allocated();
    OwnedMat shell, stored;
    PetscErrorCode shellCode = 0, storedCode = 0;
    /* A's arrays are gone before the shell is used: it holds its own */
    withHeldA(A, c.form, complex, [&](const auto& held) {
        shellCode = bandtile::petsc::createShell(PETSC_COMM_WORLD, held.view, c.n, c.k, &shell.B, localRows, c.workers);
        storedCode = bandtile::petsc::createMat(PETSC_COMM_WORLD, held.view, c.n, c.k, &stored.B, localRows);
    });
    ASSERT_TRUE(everywhere(shellCode == 0 && storedCode == 0)) << "createShell " << shellCode << ", createMat "
                                                               << storedCode;
    MatType type = nullptr;
    MatGetType(shell.B, &type);
    EXPECT_STREQ(type, MATSHELL);
    PetscInt first = 0, last = 0, storedFirst = 0, storedLast = 0;
    std::tie(first, last) = squareOwnership(shell.B, D);
    MatGetOwnershipRange(stored.B, &storedFirst, &storedLast);
    EXPECT_EQ(first, storedFirst);
    EXPECT_EQ(last, storedLast);
    if (c.split == Split::Decide) {
        EXPECT_EQ(std::make_pair(first, last), vectorRange(static_cast<PetscInt>(D)));
    }
    {
        OwnedVec x, y, got, want;
        MatCreateVecs(shell.B, &x.v, &y.v);
        VecDuplicate(y.v, &got.v);
        VecDuplicate(y.v, &want.v);
        setWhole(x.v, 5, 0);
        setWhole(y.v, 7, 3);
        for (const Operation& op : kOperations) {
            SCOPED_TRACE(op.name);
            /* what the in-place forms add to */
            VecCopy(y.v, got.v);
            VecCopy(y.v, want.v);
            const PetscErrorCode a = op.apply(shell.B, x.v, y.v, got.v);
            const PetscErrorCode b = op.apply(stored.B, x.v, y.v, want.v);
            ASSERT_TRUE(everywhere(a == 0 && b == 0)) << "shell " << a << ", stored " << b;
            const std::string wrong = differences(got.v, want.v, Agree::Values);
            EXPECT_TRUE(everywhere(wrong.empty())) << wrong;
        }
    }
    MatDestroy(&shell.B);
    MatDestroy(&stored.B);
    EXPECT_EQ(allocated(), before) << "what the shell held is not all released";
}

TEST_P(ShellMatchesStored, EveryOperationExactly) {
    for (const bool complex : complexKinds()) {
        expectShellMatchesStored(GetParam(), complex);
    }
}

/* a rank's rows are partial block rows for most splits; halos of one block
   row and of several, across ranks without rows */
const ShellCase kShellCases[] = {
    {"full_K_is_p", 3, 2, 2, 5, false, Form::ColumnMajor, Split::Decide, 0},
    {"full_K_is_p", 3, 2, 2, 5, false, Form::ColumnMajor, Split::Uneven, 3},
    {"full_K_is_p", 3, 2, 2, 5, false, Form::RowMajorFloat, Split::EvenRanksEmpty, 1},
    {"full_K_below_p", 4, 3, 3, 1, false, Form::ColumnMajor, Split::AllOnLast, 2},
    {"full_M1", 1, 2, 3, 2, false, Form::RowMajorFloat, Split::Uneven, 0},
    {"full_L1", 3, 1, 0, 1, false, Form::ColumnMajor, Split::Decide, 0},
    {"sparse_K_is_p", 4, 1, 3, 1, true, Form::Compressed32, Split::Decide, 0},
    {"sparse_K_is_p", 4, 1, 3, 1, true, Form::CompressedU64, Split::Uneven, 2},
    {"sparse_K_below_p", 3, 3, 2, 2, true, Form::CompressedFloat, Split::EvenRanksEmpty, 0},
    {"sparse_unsorted", 3, 2, 2, 2, true, Form::UnsortedFloat, Split::Uneven, 0},
    {"sparse_unsorted", 3, 2, 2, 2, true, Form::Unsorted, Split::Decide, 4},
    {"sparse_K0", 3, 2, 1, 0, true, Form::CompressedU64, Split::AllOnLast, 0},
    {"large_halo", 20, 2, 2, 2, false, Form::ColumnMajor, Split::Uneven, 3},
};
INSTANTIATE_TEST_SUITE_P(Table, ShellMatchesStored, ::testing::ValuesIn(kShellCases), shellCaseName);

/* A's values drawn at random (not whole numbers: every rounding shows),
   M = 40, so that a rank's rows pay for several threads */
std::vector<double> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 draw(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> v(count);
    for (double& x : v) {
        x = value(draw);
    }
    return v;
}

/* The same products on 1 thread and on several, bit for bit */
TEST(Shell, SameBitsOnAnyThreadCount) {
    const std::int64_t M = 40, p = 2, n = 40, k = 2, N = (2 * p + 1) * M;
    const std::vector<double> re = randomValues(static_cast<std::size_t>(M * N), 5), im = randomValues(re.size(), 6);
    for (const bool complex : complexKinds()) {
        SCOPED_TRACE(kindName(complex));
        const auto A = bandtile::columnMajorView<double>(M, N, complex ? bandtile::splitValues(re.data(), im.data())
                                                                       : bandtile::realValues(re.data()));
        OwnedMat one, several;
        ASSERT_TRUE(everywhere(bandtile::petsc::createShell(PETSC_COMM_WORLD, A, n, k, &one.B, PETSC_DECIDE, 1) == 0 &&
                               bandtile::petsc::createShell(PETSC_COMM_WORLD, A, n, k, &several.B, PETSC_DECIDE, 5) == 0));
        OwnedVec x, got, want;
        MatCreateVecs(one.B, &x.v, &got.v);
        VecDuplicate(got.v, &want.v);
        setBy(x.v, [](std::int64_t j) { return std::complex<double>(std::sin(0.7 * static_cast<double>(j)), 0.25); });
        for (const Operation& op : kOperations) {
            SCOPED_TRACE(op.name);
            VecCopy(x.v, got.v);
            VecCopy(x.v, want.v);
            ASSERT_TRUE(everywhere(op.apply(one.B, x.v, x.v, want.v) == 0 && op.apply(several.B, x.v, x.v, got.v) == 0));
            const std::string wrong = differences(got.v, want.v, Agree::Bits);
            EXPECT_TRUE(everywhere(wrong.empty())) << wrong;
        }
    }
}

/* An A whose B is symmetric positive definite (Hermitian where A is
   complex): A_{-d} = A_d^H, the central block Hermitian with a dominant
   diagonal; or, not `symmetric`, a nonsymmetric B with a dominant
   diagonal. Column-major, with split parts. */
struct SolverA {
    std::int64_t M, p;
    std::vector<double> re, im;
    bandtile::MatrixView<double> view(bool complex) const {
        return bandtile::columnMajorView<double>(
            M, (2 * p + 1) * M, complex ? bandtile::splitValues(re.data(), im.data()) : bandtile::realValues(re.data()));
    }
};

SolverA solverA(std::int64_t M, std::int64_t p, bool symmetric, unsigned seed) {
    const std::int64_t N = (2 * p + 1) * M;
    SolverA a{M, p, randomValues(static_cast<std::size_t>(M * N), seed), randomValues(static_cast<std::size_t>(M * N), seed + 1)};
    const auto at = [&](std::int64_t i, std::int64_t j) { return static_cast<std::size_t>(i + j * M); };
    /* block d's columns start at (p + d) M */
    for (std::int64_t d = symmetric ? 0 : p + 1; d <= p; ++d) {
        for (std::int64_t i = 0; i < M; ++i) {
            for (std::int64_t j = 0; j < M; ++j) {
                if (d == 0 && j < i) {
                    continue;
                }
                /* (A_{-d})(j, i) = conj((A_d)(i, j)) */
                const std::size_t from = at(i, (p + d) * M + j), to = at(j, (p - d) * M + i);
                a.re[to] = a.re[from];
                a.im[to] = -a.im[from];
            }
        }
    }
    for (std::int64_t i = 0; i < M; ++i) {
        a.re[at(i, p * M + i)] = 4.0 * static_cast<double>((2 * p + 1) * M);
        a.im[at(i, p * M + i)] = 0;
    }
    return a;
}

/* x solving B x = b by `ksp` and `pc` on B, to a relative residual of
   1e-12; the iterations it took (negative: it diverged) */
PetscInt solve(Mat B, const char* ksp, const char* pc, Vec b, Vec x) {
    KSP solver = nullptr;
    KSPCreate(PETSC_COMM_WORLD, &solver);
    KSPSetOperators(solver, B, B);
    KSPSetType(solver, ksp);
    PC preconditioner = nullptr;
    KSPGetPC(solver, &preconditioner);
    PCSetType(preconditioner, pc);
    KSPSetTolerances(solver, 1e-12, 0, PETSC_DEFAULT, 1000);
    KSPSolve(solver, b, x);
    KSPConvergedReason reason;
    KSPGetConvergedReason(solver, &reason);
    PetscInt iterations = 0;
    KSPGetIterationNumber(solver, &iterations);
    KSPDestroy(&solver);
    return reason > 0 ? iterations : -1;
}

struct SolverCase {
    const char* name;
    const char* ksp;
    const char* pc;
    bool symmetric;
    Split split;
};
void PrintTo(const SolverCase& c, std::ostream* os) { *os << c.name; }

class ShellInKsp : public ::testing::TestWithParam<SolverCase> {};

/* the solution on the shell within 1e-9 of the one on the stored B (each
   to a residual of 1e-12 of B's condition, some tens) */
TEST_P(ShellInKsp, SolvesAsTheStoredB) {
    const SolverCase& c = GetParam();
    const std::int64_t M = 4, p = 2, n = 6, k = 2, D = (4 * n + 1) * M;
    const SolverA a = solverA(M, p, c.symmetric, 11);
    for (const bool complex : complexKinds()) {
        SCOPED_TRACE(kindName(complex));
        const PetscInt localRows = localRowsFor(c.split, D);
        OwnedMat shell, stored;
        ASSERT_TRUE(everywhere(
            bandtile::petsc::createShell(PETSC_COMM_WORLD, a.view(complex), n, k, &shell.B, localRows) == 0 &&
            bandtile::petsc::createMat(PETSC_COMM_WORLD, a.view(complex), n, k, &stored.B, localRows) == 0));
        OwnedVec b, x, want;
        MatCreateVecs(shell.B, &x.v, &b.v);
        VecDuplicate(x.v, &want.v);
        setWhole(b.v, 7, 1);
        const PetscInt shellIterations = solve(shell.B, c.ksp, c.pc, b.v, x.v);
        const PetscInt storedIterations = solve(stored.B, c.ksp, c.pc, b.v, want.v);
        EXPECT_GT(shellIterations, 0);
        EXPECT_GT(storedIterations, 0);
        PetscReal norm = 0, error = 0;
        VecNorm(want.v, NORM_2, &norm);
        VecAXPY(x.v, -1, want.v);
        VecNorm(x.v, NORM_2, &error);
        EXPECT_GT(norm, 0);
        EXPECT_LE(error, 1e-9 * norm);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellInKsp,
    ::testing::Values(SolverCase{"gmres_nonsymmetric", KSPGMRES, PCNONE, false, Split::Decide},
                      SolverCase{"gmres_nonsymmetric_jacobi", KSPGMRES, PCJACOBI, false, Split::Uneven},
                      SolverCase{"cg_jacobi", KSPCG, PCJACOBI, true, Split::Decide},
                      SolverCase{"cg_jacobi_uneven", KSPCG, PCJACOBI, true, Split::EvenRanksEmpty},
                      SolverCase{"cg_none", KSPCG, PCNONE, true, Split::Uneven},
                      SolverCase{"cg_none_all_on_last", KSPCG, PCNONE, true, Split::AllOnLast}),
    [](const ::testing::TestParamInfo<SolverCase>& c) { return std::string(c.param.name); });

#if defined(BANDTILE_SLEPC)
/* The `count` largest eigenvalues of a Hermitian B, in decreasing order */
std::vector<double> largestEigenvalues(Mat B, int count) {
    EPS eps = nullptr;
    EPSCreate(PETSC_COMM_WORLD, &eps);
    EPSSetOperators(eps, B, nullptr);
    EPSSetProblemType(eps, EPS_HEP);
    EPSSetWhichEigenpairs(eps, EPS_LARGEST_REAL);
    EPSSetDimensions(eps, count, PETSC_DEFAULT, PETSC_DEFAULT);
    EPSSetTolerances(eps, 1e-12, 1000);
    EPSSolve(eps);
    PetscInt converged = 0;
    EPSGetConverged(eps, &converged);
    std::vector<double> values;
    for (PetscInt i = 0; i < std::min<PetscInt>(converged, count); ++i) {
        PetscScalar re = 0, im = 0;
        EPSGetEigenvalue(eps, i, &re, &im);
        values.push_back(PetscRealPart(re));
    }
    EPSDestroy(&eps);
    return values;
}

class ShellInEps : public ::testing::TestWithParam<Split> {};

TEST_P(ShellInEps, LargestEigenvaluesAsTheStoredB) {
    const std::int64_t M = 3, p = 2, n = 5, k = 2, D = (4 * n + 1) * M;
    const SolverA a = solverA(M, p, true, 23);
    for (const bool complex : complexKinds()) {
        SCOPED_TRACE(kindName(complex));
        const PetscInt localRows = localRowsFor(GetParam(), D);
        OwnedMat shell, stored;
        ASSERT_TRUE(everywhere(
            bandtile::petsc::createShell(PETSC_COMM_WORLD, a.view(complex), n, k, &shell.B, localRows) == 0 &&
            bandtile::petsc::createMat(PETSC_COMM_WORLD, a.view(complex), n, k, &stored.B, localRows) == 0));
        const std::vector<double> got = largestEigenvalues(shell.B, 4), want = largestEigenvalues(stored.B, 4);
        ASSERT_EQ(got.size(), 4u);
        ASSERT_EQ(want.size(), 4u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], want[i], 1e-9 * std::abs(want[i])) << "eigenvalue " << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Splits, ShellInEps, ::testing::Values(Split::Decide, Split::Uneven, Split::AllOnLast),
                         [](const ::testing::TestParamInfo<Split>& split) { return std::string(splitName(split.param)); });
#endif

/* A shell whose B holds more entries than PetscInt counts (1e10: M = 50,
   p = 2, n = 200000) is made: it stores none of them. Its order, 4e7,
   fits any PetscInt; no vector of it is made here. */
TEST(Shell, EntriesBeyondPetscIntAreNoLimit) {
    static const double zeros[50 * 250] = {};
    const std::int64_t M = 50, n = 200000, D = (4 * n + 1) * M;
    const PetscLogDouble before = allocated();
    OwnedMat shell;
    ASSERT_TRUE(everywhere(bandtile::petsc::createShell(PETSC_COMM_WORLD,
                                                        bandtile::columnMajorView<double>(M, 5 * M, bandtile::realValues(zeros)),
                                                        n, 2, &shell.B) == 0));
    squareOwnership(shell.B, D);
    MatDestroy(&shell.B);
    EXPECT_EQ(allocated(), before);
}

/* createShell's refusals: createMat's, the same on every rank, B left
   NULL and nothing left allocated */
std::vector<ErrorCase> shellErrorCases() {
    using namespace bandtile;
    const MPI_Comm comm = PETSC_COMM_WORLD;
    const int size = worldSize(), last = size - 1;
    static const double six[2 * 6] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, one[1] = {1};
    const auto full = [](std::int64_t rows, std::int64_t cols, const double* v) {
        return columnMajorView<double>(rows, cols, realValues(v));
    };
    return {
#if !defined(PETSC_USE_COMPLEX)
        {"complex_A_on_real_scalars",
         [=](Mat* B) { return petsc::createShell(comm, columnMajorView<double>(2, 6, splitValues(six, six)), 1, 1, B); },
         PETSC_ERR_SUP, [] { return std::string("bandtile: A is complex but PETSc's scalars are real"); }},
#endif
        {"A_columns_not_an_odd_multiple", [=](Mat* B) { return petsc::createShell(comm, full(2, 4, six), 1, 1, B); },
         PETSC_ERR_ARG_SIZ,
         [] { return text("bandtile: A is %lld x %lld; it must be M x (2p+1)M for an M >= 1 and a p >= 0", 2, 4); }},
        {"A_row_index_out_of_range",
         [=](Mat* B) {
             static const std::int32_t starts[4] = {0, 1, 1, 2}, rows[2] = {0, 3};
             return petsc::createShell(comm, compressedColumnsView<double, std::int32_t>(1, 3, starts, rows, realValues(six), 2),
                                       1, 1, B);
         },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return std::string("bandtile: A's column starts or row indices are out of range"); }},
        {"n_negative", [=](Mat* B) { return petsc::createShell(comm, full(1, 1, one), -1, 1, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: n is %lld; it must be >= 0", -1); }},
        {"k_negative", [=](Mat* B) { return petsc::createShell(comm, full(1, 1, one), 1, -2, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: k is %lld; it must be >= 0", -2); }},
        {"Mat_pointer_NULL_on_the_last_rank",
         [=](Mat* B) {
             if (worldRank() == last) {
                 *B = nullptr;
             }
             return petsc::createShell(comm, full(1, 1, one), 1, 0, worldRank() == last ? nullptr : B);
         },
         PETSC_ERR_ARG_NULL, [=] { return text("bandtile: the Mat pointer is NULL on rank %lld", last); }},
        {"order_beyond_64_bits", [=](Mat* B) { return petsc::createShell(comm, full(1, 1, one), std::int64_t{1} << 62, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [] { return std::string("bandtile: B's order or entries do not fit 64-bit integers"); }},
#if !defined(PETSC_USE_64BIT_INDICES)
        {"order_beyond_PetscInt", [=](Mat* B) { return petsc::createShell(comm, full(1, 1, one), std::int64_t{1} << 29, 0, B); },
         PETSC_ERR_INT_OVERFLOW,
         [] { return text("bandtile: B's order %lld does not fit PetscInt (at most %lld)", (std::int64_t{1} << 31) + 1,
                          PETSC_MAX_INT); }},
#endif
        {"local_rows_negative",
         [=](Mat* B) {
             const PetscInt mine = worldRank() == 0 ? -3 : 0;
             return petsc::createShell(comm, full(1, 1, one), 2, 0, B,
                                       size == 1 ? -3 : worldRank() == last ? static_cast<PetscInt>(9 + 3) : mine);
         },
         PETSC_ERR_ARG_OUTOFRANGE,
         [] { return text("bandtile: rank %lld asks for %lld local rows; give a count >= 0 or PETSC_DECIDE", 0, -3); }},
        {"local_rows_not_adding_up", [=](Mat* B) { return petsc::createShell(comm, full(1, 1, one), 2, 0, B, 4); },
         PETSC_ERR_ARG_SIZ,
         [=] { return text("bandtile: the ranks' local rows add up to %lld, not to B's order %lld", 4 * size, 9); }},
    };
}

/* The front end's own allocation for the shell (a rank's halo rows, on more
   than one rank) failed on each rank in turn while the others' succeed:
   every rank gets the same out-of-memory error, none waits for ever,
   nothing is left allocated; once none fails, the shell is made. */
TEST(ShellErrors, ALocalAllocationFailingOnOneRankIsEveryRanksError) {
    static const double values[3 * 9] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto A = bandtile::columnMajorView<double>(3, 9, bandtile::realValues(values));
    for (int failing = 0; failing < worldSize(); ++failing) {
        int failures = 0;
        failEachAllocationInTurn(
            failing, [&](Mat* B) { return bandtile::petsc::createShell(PETSC_COMM_WORLD, A, 2, 1, B); }, &failures);
        /* the halo's rows, on more than one rank */
        EXPECT_EQ(failures, worldSize() > 1 ? 1 : 0);
    }
}

TEST(ShellErrors, SameOnEveryRankWithNothingLeftBehind) {
    for (const ErrorCase& c : shellErrorCases()) {
        expectSameErrorEverywhere(c);
    }
}

/* Ranks that pass different arguments to createShell, rank 0 one thing
   and the others another: every rank gets one error, none waits for ever */
std::vector<ErrorCase> shellDivergenceCases() {
    using namespace bandtile;
    const MPI_Comm comm = PETSC_COMM_WORLD;
    const bool first = worldRank() == 0;
    const auto full = [](std::int64_t rows, std::int64_t cols, const double* v) {
        return columnMajorView<double>(rows, cols, realValues(v));
    };
    static const double three[3] = {1, 2, 3}, otherThree[3] = {1, 2, 4}, five[5] = {1, 2, 3, 4, 5};
    const std::string differentA = "bandtile: ranks passed different A";
    return {
        {"n_differs", [=](Mat* B) { return petsc::createShell(comm, full(1, 3, three), first ? 2 : 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [] { return std::string("bandtile: ranks passed different n"); }},
        {"k_differs", [=](Mat* B) { return petsc::createShell(comm, full(1, 3, three), 1, first ? 0 : 1, B); },
         PETSC_ERR_ARG_WRONG, [] { return std::string("bandtile: ranks passed different k"); }},
        {"A_of_another_shape",
         [=](Mat* B) { return petsc::createShell(comm, first ? full(1, 3, three) : full(1, 5, five), 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [=] { return differentA + " (of different shapes)"; }},
        {"A_values_differ",
         [=](Mat* B) { return petsc::createShell(comm, full(1, 3, first ? otherThree : three), 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [=] { return differentA; }},
        {"A_complex_on_rank_0",
         [=](Mat* B) {
             return petsc::createShell(comm, columnMajorView<double>(1, 3, first ? splitValues(three, three) : realValues(three)),
                                       1, 1, B);
         },
         kComplexScalars ? PETSC_ERR_ARG_WRONG : PETSC_ERR_SUP,
         [=] {
             return kComplexScalars ? differentA + " (complex on some ranks, real on others)"
                                    : std::string("bandtile: A is complex but PETSc's scalars are real");
         }},
        {"n_negative_on_rank_0", [=](Mat* B) { return petsc::createShell(comm, full(1, 3, three), first ? -1 : 1, 1, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: n is %lld; it must be >= 0", -1); }},
        {"local_rows_of_some_ranks_only_given",
         [=](Mat* B) { return petsc::createShell(comm, full(1, 3, three), 1, 1, B, first ? 4 : PETSC_DECIDE); },
         PETSC_ERR_ARG_WRONG,
         [] { return std::string("bandtile: local rows given on some ranks only (give them on every rank or on none)"); }},
    };
}

TEST(ShellErrors, RanksThatDisagreeAllGetOneErrorAndNoneWaitsForEver) {
    if (worldSize() < 2) {
        GTEST_SKIP() << "needs 2 ranks or more";
    }
    for (const ErrorCase& c : shellDivergenceCases()) {
        expectSameErrorEverywhere(c);
    }
}

}  // namespace
