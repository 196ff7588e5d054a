// The PETSc front end under mpirun, on any number of ranks: every rank's
// rows of B, in the diagonal and off-diagonal parts PETSc keeps, against B
// from its definition, stored zeros included; B*x; every error, the same on
// every rank, with nothing left allocated. Each test makes the same
// collective calls on every rank before it checks anything. The same tests
// run on every PETSc flavour: where scalars are complex each row runs with
// a complex A too, and a case that cannot arise in a flavour (a complex A
// refused, a 32-bit limit) is replaced by that flavour's own.

#include "bandtile/petsc.hpp"
#include "bandedDefinition.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"
#include "libraryFlavour.hpp"
#include "malformedStorage.hpp"
#include "petscTesting.hpp"
#include "refusals.hpp"

#include <gtest/gtest.h>
#include <petscmat.h>
#if defined(BANDTILE_SLEPC)
#include <slepcsys.h>
#endif

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace petscTesting;

struct Case {
    const char* name;
    std::int64_t M, p, n, k;
    bool sparse;
    Form form;
    Split split;
    int workers;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.name) + "_" + formName(info.param.form) + "_" + splitName(info.param.split) +
           "_workers" + std::to_string(info.param.workers);
}

class RowsMatchDefinition : public ::testing::TestWithParam<Case> {};

/* one row of the table, with A real or complex */
void expectRowsMatchDefinition(const Case& c, bool complex) {
    SCOPED_TRACE(kindName(complex));
    const std::int64_t N = (2 * c.p + 1) * c.M;
    const DenseMatrix A = awkwardMatrix(c.M, N, c.sparse, static_cast<unsigned>(c.M * 31 + c.p * 7 + c.n));
    const std::int64_t D = (4 * c.n + 1) * c.M;
    const PetscInt localRows = localRowsFor(c.split, D);

    const PetscLogDouble before = allocated();
    DenseMatrix expected(0, 0);
    PetscErrorCode code = 0;
    OwnedMat owned;
    {
        /* A's arrays are gone before B is read: B holds its own */
        withHeldA(A, c.form, complex, [&](const auto& held) {
            expected = bandedByDefinition(held.seen, c.sparse, static_cast<int>(c.n), static_cast<int>(c.k));
            code = create(held, c.n, c.k, &owned.B, localRows, c.workers);
        });
    }
    ASSERT_TRUE(everywhere(code == 0)) << "createMat returned " << code;
    const Mat B = owned.B;

    MatType type = nullptr;
    MatGetType(B, &type);
    /* as MatCreateAIJ makes it */
    EXPECT_STREQ(type, worldSize() == 1 ? MATSEQAIJ : MATMPIAIJ);
    PetscInt first = 0, last = 0;
    std::tie(first, last) = squareOwnership(B, D);
    if (c.split == Split::Decide) {
        const auto range = vectorRange(static_cast<PetscInt>(D));
        EXPECT_EQ(first, range.first);
        EXPECT_EQ(last, range.second);
    } else {
        EXPECT_EQ(last - first, localRows);
    }

    /* each part on its own: local columns in the diagonal one, the others
       (through garray) in the off-diagonal one, both in increasing order;
       one rank's sequential B is its diagonal part, with nothing beside it */
    Mat Ad = B, Ao = nullptr;
    const PetscInt* garray = nullptr;
    if (worldSize() > 1) {
        MatMPIAIJGetSeqAIJ(B, &Ad, &Ao, &garray);
    }
    for (PetscInt i = first; i < last; ++i) {
        std::vector<std::int64_t> wantIn, wantOut, gotIn, gotOut;
        std::vector<std::complex<double>> wantInV, wantOutV;
        std::vector<PetscScalar> gotInV, gotOutV;
        for (std::int64_t j = 0; j < D; ++j) {
            const std::size_t q = expected.at(i, j);
            if (expected.stored[q]) {
                const bool in = j >= first && j < last;
                (in ? wantIn : wantOut).push_back(j);
                (in ? wantInV : wantOutV).push_back(expected.values[q]);
            }
        }
        const auto readRow = [&](Mat part, bool in, std::vector<std::int64_t>& got, std::vector<PetscScalar>& values) {
            PetscInt count = 0;
            const PetscInt* indices = nullptr;
            const PetscScalar* v = nullptr;
            MatGetRow(part, i - first, &count, &indices, &v);
            for (PetscInt e = 0; e < count; ++e) {
                got.push_back(in ? indices[e] + first : garray[indices[e]]);
                values.push_back(v[e]);
            }
            MatRestoreRow(part, i - first, &count, &indices, &v);
        };
        readRow(Ad, true, gotIn, gotInV);
        if (Ao != nullptr) {
            readRow(Ao, false, gotOut, gotOutV);
        }
        EXPECT_EQ(gotIn, wantIn) << "diagonal part of row " << i;
        EXPECT_EQ(gotOut, wantOut) << "off-diagonal part of row " << i;
        for (std::size_t e = 0; e < std::min(gotInV.size(), wantInV.size()); ++e) {
            EXPECT_TRUE(sameValue(gotInV[e], wantInV[e])) << "row " << i << " column " << wantIn[e];
        }
        for (std::size_t e = 0; e < std::min(gotOutV.size(), wantOutV.size()); ++e) {
            EXPECT_TRUE(sameValue(gotOutV[e], wantOutV[e])) << "row " << i << " column " << wantOut[e];
        }
    }
    MatDestroy(&owned.B);
    EXPECT_EQ(allocated(), before) << "what the matrix held is not all released";
}

TEST_P(RowsMatchDefinition, InBothPartsWithStoredZeros) {
    for (const bool complex : complexKinds()) {
        expectRowsMatchDefinition(GetParam(), complex);
    }
}

/* one rank's share of B is partial block rows for most splits: blocks of 3
   or 4 rows, D from 3 (L = 1) up */
const Case kCases[] = {
    {"full_K_is_p", 3, 2, 2, 5, false, Form::ColumnMajor, Split::Decide, 0},
    {"full_K_is_p", 3, 2, 2, 5, false, Form::ColumnMajor, Split::Uneven, 1},
    {"full_K_is_p", 3, 2, 2, 5, false, Form::RowMajorFloat, Split::EvenRanksEmpty, 3},
    {"full_K_below_p", 4, 3, 2, 1, false, Form::ColumnMajor, Split::Uneven, 2},
    {"full_K_below_p", 4, 3, 2, 1, false, Form::RowMajorFloat, Split::AllOnLast, 0},
    {"full_L1", 3, 1, 0, 1, false, Form::ColumnMajor, Split::Decide, 0},
    {"full_L1", 3, 1, 0, 1, false, Form::ColumnMajor, Split::Uneven, 0},
    {"sparse_K_is_p", 4, 1, 3, 1, true, Form::Compressed32, Split::Decide, 0},
    {"sparse_K_is_p", 4, 1, 3, 1, true, Form::CompressedU64, Split::Uneven, 3},
    {"sparse_K_is_p", 4, 1, 3, 1, true, Form::CompressedFloat, Split::EvenRanksEmpty, 1},
    {"sparse_K_below_p", 3, 3, 2, 2, true, Form::Compressed32, Split::Uneven, 2},
    {"sparse_K_below_p", 3, 3, 2, 2, true, Form::CompressedU64, Split::AllOnLast, 0},
    {"sparse_L1", 4, 2, 0, 2, true, Form::Compressed32, Split::EvenRanksEmpty, 0},
    {"sparse_K0", 3, 2, 1, 0, true, Form::CompressedU64, Split::Decide, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, RowsMatchDefinition, ::testing::ValuesIn(kCases), caseName);

/* B*x against the definition's product; small whole numbers, so that every
   sum is exact in any order. */
class ProductMatchesDefinition : public ::testing::TestWithParam<Split> {};

/* x_j, a whole number (with a whole imaginary part where scalars are complex) */
std::complex<double> wholeX(std::int64_t j, int period) {
    return {static_cast<double>(j % period - period / 2), kComplexScalars ? static_cast<double>(j % 3 - 1) : 0.0};
}

/* x on B's columns, x_j = wholeX(j, period) */
void setWholeX(Vec x, int period) {
    PetscInt first = 0, last = 0;
    VecGetOwnershipRange(x, &first, &last);
    for (PetscInt j = first; j < last; ++j) {
        const std::complex<double> v = wholeX(j, period);
        VecSetValue(x, j, scalarOf(v.real(), v.imag()), INSERT_VALUES);
    }
    VecAssemblyBegin(x);
    VecAssemblyEnd(x);
}

TEST_P(ProductMatchesDefinition, WholeNumbers) {
    const std::int64_t M = 3, p = 2, n = 2, k = 1, N = (2 * p + 1) * M, D = (4 * n + 1) * M;
    for (const bool complex : complexKinds()) {
        SCOPED_TRACE(kindName(complex));
        std::vector<double> values(static_cast<std::size_t>(M * N)), imags(values.size());
        for (std::size_t q = 0; q < values.size(); ++q) {
            values[q] = static_cast<double>(static_cast<int>((q * 7 + 3) % 9) - 4);
            imags[q] = complex ? static_cast<double>(static_cast<int>((q * 5 + 1) % 7) - 3) : 0.0;
        }
        OwnedMat owned;
        const PetscErrorCode code = bandtile::petsc::createMat(
            PETSC_COMM_WORLD, bandtile::columnMajorView<double>(M, N, valuesOf(values, imags, complex)), n, k,
            &owned.B, localRowsFor(GetParam(), D));
        ASSERT_TRUE(everywhere(code == 0));
        Vec x, y;
        MatCreateVecs(owned.B, &x, &y);
        setWholeX(x, 5);
        MatMult(owned.B, x, y);

        const definition::Banded b = definition::banded(M, N, n, k);
        std::vector<std::complex<double>> want(static_cast<std::size_t>(D), 0.0);
        for (std::int64_t col = 0; col < D; ++col) {
            for (const definition::Copy& copy : definition::columnOfB(b, col)) {
                for (std::int64_t i = 0; i < M; ++i) {
                    const std::size_t q = static_cast<std::size_t>(copy.aColumn * M + i);
                    want[static_cast<std::size_t>(copy.rowOffset + i)] +=
                        std::complex<double>(values[q], imags[q]) * wholeX(col, 5);
                }
            }
        }
        PetscInt first = 0, last = 0;
        VecGetOwnershipRange(y, &first, &last);
        const PetscScalar* got = nullptr;
        VecGetArrayRead(y, &got);
        for (PetscInt i = first; i < last; ++i) {
            const std::complex<double> w = want[static_cast<std::size_t>(i)];
            EXPECT_EQ(PetscRealPart(got[i - first]), w.real()) << "row " << i;
            EXPECT_EQ(PetscImaginaryPart(got[i - first]), w.imag()) << "row " << i;
        }
        VecRestoreArrayRead(y, &got);
        VecDestroy(&x);
        VecDestroy(&y);
    }
}
INSTANTIATE_TEST_SUITE_P(Splits, ProductMatchesDefinition,
                         ::testing::Values(Split::Decide, Split::Uneven, Split::EvenRanksEmpty, Split::AllOnLast),
                         [](const ::testing::TestParamInfo<Split>& split) { return std::string(splitName(split.param)); });

/* B as a MATBAIJ: block rows of M x M blocks, each rank's rows whole block
   rows (a split of the L block rows, times M). */
PetscInt localBlockRowsFor(Split s, std::int64_t L, std::int64_t M) {
    const PetscInt blocks = localRowsFor(s, L);
    return blocks == PETSC_DECIDE ? PETSC_DECIDE : blocks * static_cast<PetscInt>(M);
}

/* the blocks of block row r stored in one part, as global block columns */
std::vector<std::int64_t> storedBlocksOf(Mat part, PetscInt localRow, const PetscInt* garray, PetscInt firstBlock) {
    PetscInt rows = 0;
    const PetscInt* starts = nullptr;
    const PetscInt* columns = nullptr;
    PetscBool done = PETSC_FALSE;
    std::vector<std::int64_t> got;
    MatGetRowIJ(part, 0, PETSC_FALSE, PETSC_TRUE, &rows, &starts, &columns, &done);
    if (done && localRow < rows) {
        for (PetscInt q = starts[localRow]; q < starts[localRow + 1]; ++q) {
            got.push_back(garray != nullptr ? garray[columns[q]] : columns[q] + firstBlock);
        }
    }
    MatRestoreRowIJ(part, 0, PETSC_FALSE, PETSC_TRUE, &rows, &starts, &columns, &done);
    return got;
}

struct BlockCase {
    const char* name;
    std::int64_t M, p, n, k;
    bool sparse;
    std::int64_t emptyBlock;  /* d of a block A stores nothing in, or kNoEmptyBlock */
    Form form;
    Split split;
    int workers;
};
constexpr std::int64_t kNoEmptyBlock = 1000;
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

std::string blockCaseName(const ::testing::TestParamInfo<BlockCase>& info) {
    return std::string(info.param.name) + "_" + formName(info.param.form) + "_" + splitName(info.param.split) +
           "_workers" + std::to_string(info.param.workers);
}

class BlocksMatchDefinition : public ::testing::TestWithParam<BlockCase> {};

/* Every block row's blocks in the diagonal and off-diagonal parts, each
   stored once, in increasing block columns, exactly where B's definition
   has a block A stores an entry in; every value of those blocks (through
   MatGetValues, whatever order PETSc keeps a block in), A's zeros and the
   zeros where A stores nothing; the type, block size, sizes and ranges. */
void expectBlocksMatchDefinition(const BlockCase& c, bool complex) {
    SCOPED_TRACE(kindName(complex));
    const std::int64_t N = (2 * c.p + 1) * c.M, L = 4 * c.n + 1, D = L * c.M;
    DenseMatrix A = awkwardMatrix(c.M, N, c.sparse, static_cast<unsigned>(c.M * 17 + c.p * 5 + c.n));
    if (c.emptyBlock != kNoEmptyBlock) {
        for (std::int64_t j = (c.p + c.emptyBlock) * c.M; j < (c.p + c.emptyBlock + 1) * c.M; ++j) {
            for (std::int64_t i = 0; i < c.M; ++i) {
                A.stored[A.at(i, j)] = 0;
            }
        }
    }
    const PetscInt localRows = localBlockRowsFor(c.split, L, c.M);
    const PetscLogDouble before = allocated();
    DenseMatrix expected(0, 0);
    PetscErrorCode code = 0;
    OwnedMat owned;
    {
        withHeldA(A, c.form, complex, [&](const auto& held) {
            expected = bandedByDefinition(held.seen, c.sparse, static_cast<int>(c.n), static_cast<int>(c.k));
            code = create(held, c.n, c.k, &owned.B, localRows, c.workers, MATBAIJ);
        });
    }
    ASSERT_TRUE(everywhere(code == 0)) << "createMat returned " << code;
    const Mat B = owned.B;

    MatType type = nullptr;
    MatGetType(B, &type);
    EXPECT_STREQ(type, worldSize() == 1 ? MATSEQBAIJ : MATMPIBAIJ);
    PetscInt bs = 0;
    MatGetBlockSize(B, &bs);
    EXPECT_EQ(bs, c.M);
    PetscInt first = 0, last = 0;
    std::tie(first, last) = squareOwnership(B, D);
    if (c.split == Split::Decide) {
        /* PETSc's split of the L block rows */
        const auto blocks = vectorRange(static_cast<PetscInt>(L));
        EXPECT_EQ(first, blocks.first * c.M);
        EXPECT_EQ(last, blocks.second * c.M);
    } else {
        EXPECT_EQ(last - first, localRows);
    }
    ASSERT_EQ(first % c.M, 0);

    Mat Ad = B, Ao = nullptr;
    const PetscInt* garray = nullptr;
    if (worldSize() > 1) {
        MatMPIBAIJGetSeqBAIJ(B, &Ad, &Ao, &garray);
    }
    const PetscInt firstBlock = first / static_cast<PetscInt>(c.M), lastBlock = last / static_cast<PetscInt>(c.M);
    for (PetscInt r = firstBlock; r < lastBlock; ++r) {
        std::vector<std::int64_t> wantIn, wantOut;
        for (std::int64_t bc = 0; bc < L; ++bc) {
            bool any = false;
            for (std::int64_t i = 0; i < c.M; ++i) {
                for (std::int64_t j = 0; j < c.M; ++j) {
                    any = any || expected.stored[expected.at(r * c.M + i, bc * c.M + j)] != 0;
                }
            }
            if (any) {
                (bc >= firstBlock && bc < lastBlock ? wantIn : wantOut).push_back(bc);
            }
        }
        EXPECT_EQ(storedBlocksOf(Ad, r - firstBlock, nullptr, firstBlock), wantIn) << "diagonal part of block row " << r;
        if (Ao != nullptr) {
            EXPECT_EQ(storedBlocksOf(Ao, r - firstBlock, garray, 0), wantOut) << "off-diagonal part of block row " << r;
        } else {
            EXPECT_TRUE(wantOut.empty());
        }
        std::vector<std::int64_t> blocks = wantIn;
        blocks.insert(blocks.end(), wantOut.begin(), wantOut.end());
        for (const std::int64_t bc : blocks) {
            std::vector<PetscInt> rowIndex, colIndex;
            for (std::int64_t e = 0; e < c.M; ++e) {
                rowIndex.push_back(static_cast<PetscInt>(r * c.M + e));
                colIndex.push_back(static_cast<PetscInt>(bc * c.M + e));
            }
            std::vector<PetscScalar> got(static_cast<std::size_t>(c.M * c.M));
            const PetscInt m = static_cast<PetscInt>(c.M);
            MatGetValues(B, m, rowIndex.data(), m, colIndex.data(), got.data());
            for (std::int64_t i = 0; i < c.M; ++i) {
                for (std::int64_t j = 0; j < c.M; ++j) {
                    const std::size_t q = expected.at(r * c.M + i, bc * c.M + j);
                    const std::complex<double> want = expected.stored[q] ? expected.values[q] : 0.0;
                    EXPECT_TRUE(sameValue(got[static_cast<std::size_t>(i * c.M + j)], want))
                        << "block (" << r << ", " << bc << "), element (" << i << ", " << j << ")";
                }
            }
        }
    }
    MatDestroy(&owned.B);
    EXPECT_EQ(allocated(), before) << "what the matrix held is not all released";
}

TEST_P(BlocksMatchDefinition, EveryBlockOnceWithItsValues) {
    for (const bool complex : complexKinds()) {
        expectBlocksMatchDefinition(GetParam(), complex);
    }
}

/* blocks of 1 to 4 rows; A_1 stored empty in the sparse rows that name it */
const BlockCase kBlockCases[] = {
    {"full_K_is_p", 3, 2, 2, 5, false, kNoEmptyBlock, Form::ColumnMajor, Split::Decide, 0},
    {"full_K_is_p", 3, 2, 2, 5, false, kNoEmptyBlock, Form::RowMajorFloat, Split::Uneven, 2},
    {"full_K_below_p", 4, 3, 2, 1, false, kNoEmptyBlock, Form::ColumnMajor, Split::EvenRanksEmpty, 3},
    {"full_M1", 1, 2, 3, 2, false, kNoEmptyBlock, Form::ColumnMajor, Split::Uneven, 0},
    {"full_L1", 2, 1, 0, 1, false, kNoEmptyBlock, Form::ColumnMajor, Split::AllOnLast, 0},
    {"sparse_K_is_p", 4, 1, 3, 1, true, kNoEmptyBlock, Form::Compressed32, Split::Decide, 1},
    {"sparse_one_block_empty", 3, 2, 3, 2, true, 1, Form::Compressed32, Split::Uneven, 0},
    {"sparse_one_block_empty", 3, 2, 3, 2, true, 1, Form::CompressedFloat, Split::Decide, 2},
    {"sparse_central_block_empty", 2, 1, 2, 1, true, 0, Form::CompressedU64, Split::EvenRanksEmpty, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, BlocksMatchDefinition, ::testing::ValuesIn(kBlockCases), blockCaseName);

/* B*x of the MATBAIJ against the MATAIJ's of the same B, on the same rows;
   small whole numbers, so that every sum is exact in any order. */
class BlockProductMatchesAij : public ::testing::TestWithParam<Split> {};

TEST_P(BlockProductMatchesAij, WholeNumbers) {
    const std::int64_t M = 3, p = 2, n = 2, k = 1, N = (2 * p + 1) * M, L = 4 * n + 1;
    for (const bool complex : complexKinds()) {
        SCOPED_TRACE(kindName(complex));
        std::vector<double> values(static_cast<std::size_t>(M * N)), imags(values.size());
        for (std::size_t q = 0; q < values.size(); ++q) {
            values[q] = static_cast<double>(static_cast<int>((q * 5 + 2) % 9) - 4);
            imags[q] = complex ? static_cast<double>(static_cast<int>((q * 3 + 1) % 5) - 2) : 0.0;
        }
        const auto A = bandtile::columnMajorView<double>(M, N, valuesOf(values, imags, complex));
        OwnedMat blocks, entries;
        const PetscErrorCode code = bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, k, &blocks.B,
                                                               localBlockRowsFor(GetParam(), L, M), 0, MATBAIJ);
        ASSERT_TRUE(everywhere(code == 0));
        /* the AIJ on the same rows, which PETSC_DECIDE splits otherwise */
        PetscInt localRows = 0, localCols = 0;
        MatGetLocalSize(blocks.B, &localRows, &localCols);
        ASSERT_TRUE(everywhere(bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, k, &entries.B, localRows) == 0));
        Vec x, y, z;
        MatCreateVecs(blocks.B, &x, &y);
        VecDuplicate(y, &z);
        setWholeX(x, 7);
        MatMult(blocks.B, x, y);
        MatMult(entries.B, x, z);
        PetscInt first = 0, last = 0;
        VecGetOwnershipRange(y, &first, &last);
        const PetscScalar* got = nullptr;
        const PetscScalar* want = nullptr;
        VecGetArrayRead(y, &got);
        VecGetArrayRead(z, &want);
        bool anyNonZero = false;
        for (PetscInt i = 0; i < last - first; ++i) {
            EXPECT_EQ(PetscRealPart(got[i]), PetscRealPart(want[i])) << "row " << first + i;
            EXPECT_EQ(PetscImaginaryPart(got[i]), PetscImaginaryPart(want[i])) << "row " << first + i;
            anyNonZero = anyNonZero || PetscRealPart(want[i]) != 0;
        }
        /* a product of zeros would compare equal whatever B is */
        EXPECT_TRUE(last == first || anyNonZero);
        VecRestoreArrayRead(y, &got);
        VecRestoreArrayRead(z, &want);
        VecDestroy(&x);
        VecDestroy(&y);
        VecDestroy(&z);
    }
}
INSTANTIATE_TEST_SUITE_P(Splits, BlockProductMatchesAij,
                         ::testing::Values(Split::Decide, Split::Uneven, Split::EvenRanksEmpty, Split::AllOnLast),
                         [](const ::testing::TestParamInfo<Split>& split) { return std::string(splitName(split.param)); });

/* -log_view's account of a build: each phase the call reaches logged once
   on every rank, none after the one where it stops. Logging must be on from
   the start (the run with -log_view); other runs skip. */
struct PhaseCase {
    const char* name;
    std::int64_t n;
    PetscErrorCode code;
    int phasesReached;
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PhasesLogged : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhasesLogged, OnceEachUpToWhereTheCallStops) {
    PetscBool logging = PETSC_FALSE;
    PetscLogIsActive(&logging);
    if (!logging) {
        GTEST_SKIP() << "needs PETSc's logging (-log_view)";
    }
    const PhaseCase& c = GetParam();
    const char* names[] = {"bandtileChecks", "bandtileLayout", "bandtileFill", "bandtileAssembly"};
    const auto counts = [&] {
        std::vector<int> out;
        for (const char* name : names) {
            PetscLogEvent event = -1;
            PetscEventPerfInfo info{};
            /* events are registered by the first call (main's) */
            const bool found = PetscLogEventGetId(name, &event) == 0 &&
                               PetscLogEventGetPerfInfo(PETSC_DETERMINE, event, &info) == 0;
            out.push_back(found ? info.count : -1);
        }
        return out;
    };
    const std::vector<int> before = counts();
    const std::vector<double> values(12, 1.0);  /* M = 2, p = 1 */
    OwnedMat owned;
    const PetscErrorCode code = bandtile::petsc::createMat(
        PETSC_COMM_WORLD, bandtile::columnMajorView<double>(2, 6, bandtile::realValues(values.data())), c.n, 1,
        &owned.B);
    const std::vector<int> after = counts();
    bool ok = code == c.code;
    for (int p = 0; p < 4; ++p) {
        ok = ok && before[static_cast<std::size_t>(p)] >= 0 &&
             after[static_cast<std::size_t>(p)] - before[static_cast<std::size_t>(p)] == (p < c.phasesReached ? 1 : 0);
    }
    EXPECT_TRUE(everywhere(ok)) << "error " << code << "; counts before and after: " << ::testing::PrintToString(before)
                                << " " << ::testing::PrintToString(after);
}
INSTANTIATE_TEST_SUITE_P(Table, PhasesLogged,
                         ::testing::Values(PhaseCase{"built", 2, 0, 4},
                                           PhaseCase{"n_refused", -1, PETSC_ERR_ARG_OUTOFRANGE, 1}),
                         [](const ::testing::TestParamInfo<PhaseCase>& c) { return std::string(c.param.name); });

/* Entries of B's rows [first, last) from the definition: each row of block
   row r holds M entries per block column within K of r, for a full A. */
[[maybe_unused]] std::int64_t fullEntries(const definition::Banded& b, std::int64_t first, std::int64_t last) {
    std::int64_t entries = 0;
    for (std::int64_t i = first; i < last; ++i) {
        const std::int64_t r = i / b.M;
        entries += (std::min(b.L - 1, r + b.K) - std::max<std::int64_t>(0, r - b.K) + 1) * b.M;
    }
    return entries;
}


/* A full 1 x 1 A of one block (p = 0), and the same A as many times as a test wants */
const double kOne[1] = {1.0};
const double kFull[2 * 10] = {};
const double kFiftyByTwoFifty[50 * 250] = {};
/* a 2 x 6 A (p = 1) whose values serve as real and imaginary parts */
const double kTwoBySix[2 * 6] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

/* The messages of B's size refused */
std::string orderBeyondPetscInt(std::int64_t D) {
    return text("bandtile: B's order %lld does not fit PetscInt (at most %lld)", D, PETSC_MAX_INT);
}
[[maybe_unused]] std::string entriesBeyondPetscInt(int rank, std::int64_t entries) {
    return "bandtile: rank " + std::to_string(rank) + "'s rows of B hold " +
           text("%lld entries, more than PetscInt counts (at most %lld)", entries, PETSC_MAX_INT);
}
const char* const kBeyond64Bits = "bandtile: B's order or entries do not fit 64-bit integers";
const char* const kOutOfMemory = "bandtile: out of memory while building B";

/* An M x M A (p = 0) that holds one value: a view of strides 0, whatever
   its size, so that nothing but what the call reads or allocates by that
   size could make a test slow or large */
bandtile::MatrixView<double> oneValueA(std::int64_t M) {
    return bandtile::fullView<double>(M, M, bandtile::realValues(kOne), 0, 0);
}

/* The sparse identity of order M, p = 0: M entries, and one block of M^2
   values in B of blocks */
struct SparseIdentity {
    std::vector<std::int32_t> starts, rows;
    std::vector<double> values;
    explicit SparseIdentity(std::int32_t M) : values(static_cast<std::size_t>(M), 1.0) {
        for (std::int32_t j = 0; j <= M; ++j) {
            starts.push_back(j);
        }
        rows.assign(starts.begin(), starts.end() - 1);
    }
    bandtile::MatrixView<double, std::int32_t> view() const {
        const std::int64_t M = static_cast<std::int64_t>(values.size());
        return bandtile::compressedColumnsView<double, std::int32_t>(M, M, starts.data(), rows.data(),
                                                                     bandtile::realValues(values.data()), M);
    }
};

std::vector<ErrorCase> errorCases() {
    using namespace bandtile;
    const MPI_Comm comm = PETSC_COMM_WORLD;
    const int size = worldSize(), last = size - 1;
    const auto full = [](std::int64_t rows, std::int64_t cols, const double* v) {
        return columnMajorView<double>(rows, cols, realValues(v));
    };
    const std::int64_t two31 = std::int64_t{1} << 31, two32 = std::int64_t{1} << 32;
    /* M = 2^32 and 2^31 with PETSC_DECIDE: the largest rank share is D / ranks rounded up */
    const auto share = [size](std::int64_t D) { return D / size + (D % size > 0 ? 1 : 0); };
    std::vector<ErrorCase> cases = {
#if !defined(PETSC_USE_COMPLEX)
        {"complex_A_on_real_scalars",
         [=](Mat* B) { return petsc::createMat(comm, columnMajorView<double>(2, 6, splitValues(kTwoBySix, kTwoBySix)), 1, 1, B); },
         PETSC_ERR_SUP, [] { return std::string("bandtile: A is complex but PETSc's scalars are real"); }},
        {"baij_complex_A_on_real_scalars",
         [=](Mat* B) {
             return petsc::createMat(comm, columnMajorView<double>(2, 6, splitValues(kTwoBySix, kTwoBySix)), 1, 1, B,
                                     PETSC_DECIDE, 0, MATBAIJ);
         },
         PETSC_ERR_SUP, [] { return std::string("bandtile: A is complex but PETSc's scalars are real"); }},
#endif
        {"A_columns_not_an_odd_multiple",
         [=](Mat* B) { return petsc::createMat(comm, full(2, 4, kFull), 1, 1, B); }, PETSC_ERR_ARG_SIZ,
         [] { return text("bandtile: A is %lld x %lld; it must be M x (2p+1)M for an M >= 1 and a p >= 0", 2, 4); }},
        {"A_without_rows",
         [=](Mat* B) { return petsc::createMat(comm, full(0, 0, kFull), 1, 1, B); }, PETSC_ERR_ARG_SIZ,
         [] { return text("bandtile: A is %lld x %lld; it must be M x (2p+1)M for an M >= 1 and a p >= 0", 0, 0); }},
        {"A_row_index_out_of_range",
         [=](Mat* B) {
             static const std::int32_t starts[4] = {0, 1, 1, 2}, rows[2] = {0, 3};
             static const double v[2] = {1, 2};
             return petsc::createMat(comm, compressedColumnsView<double, std::int32_t>(1, 3, starts, rows, realValues(v), 2),
                                     1, 1, B);
         },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return std::string("bandtile: A's column starts or row indices are out of range"); }},
        {"n_negative", [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), -1, 1, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: n is %lld; it must be >= 0", -1); }},
        {"k_negative", [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), 1, -2, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: k is %lld; it must be >= 0", -2); }},
        {"Mat_pointer_NULL_on_the_last_rank",
         /* the last rank gives no pointer: its own B is never written */
         [=](Mat* B) {
             if (worldRank() == last) {
                 *B = nullptr;
             }
             return petsc::createMat(comm, full(1, 1, kOne), 1, 0, worldRank() == last ? nullptr : B);
         },
         PETSC_ERR_ARG_NULL, [=] { return text("bandtile: the Mat pointer is NULL on rank %lld", last); }},
        {"order_beyond_64_bits",
         [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), std::int64_t{1} << 62, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [] { return std::string(kBeyond64Bits); }},
#if !defined(PETSC_USE_64BIT_INDICES)
        /* the 32-bit limits: B's order, and a rank's entries (1e10 in all:
           M = 50, p = 2, K = 2, n = 200000) */
        {"order_beyond_PetscInt",
         [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), std::int64_t{1} << 29, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [] { return orderBeyondPetscInt(definition::banded(1, 1, std::int64_t{1} << 29, 0).order()); }},
        {"entries_beyond_PetscInt_on_every_rank",
         [=](Mat* B) { return petsc::createMat(comm, full(50, 250, kFiftyByTwoFifty), 200000, 2, B); },
         PETSC_ERR_INT_OVERFLOW,
         [=] {
             /* rank 0 meets it first, with PETSc's split of the rows */
             const definition::Banded big = definition::banded(50, 250, 200000, 2);
             return entriesBeyondPetscInt(0, fullEntries(big, 0, share(big.order())));
         }},
        {"entries_beyond_PetscInt_on_the_last_rank_only",
         [=](Mat* B) {
             const std::int64_t D = definition::banded(50, 250, 200000, 2).order();
             return petsc::createMat(comm, full(50, 250, kFiftyByTwoFifty), 200000, 2, B,
                                     worldRank() == last ? static_cast<PetscInt>(D) : 0);
         },
         PETSC_ERR_INT_OVERFLOW,
         [=] {
             const definition::Banded big = definition::banded(50, 250, 200000, 2);
             return entriesBeyondPetscInt(last, fullEntries(big, 0, big.order()));
         }},
        /* an A of 2^32 or 2^31 rows that holds one value: B's order refused
           before A is read by its size */
        {"one_value_A_of_2^32_rows", [=](Mat* B) { return petsc::createMat(comm, oneValueA(two32), 0, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [=] { return orderBeyondPetscInt(two32); }},
        {"one_value_A_of_2^31_rows", [=](Mat* B) { return petsc::createMat(comm, oneValueA(two31), 0, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [=] { return orderBeyondPetscInt(two31); }},
        {"baij_one_value_A_of_2^32_rows",
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two32), 0, 0, B, PETSC_DECIDE, 0, MATBAIJ); },
         PETSC_ERR_INT_OVERFLOW, [=] { return orderBeyondPetscInt(two32); }},
        /* one block of more values than PetscInt counts (rank 0 holds B's
           one block row), refused before the block strip is made: from a
           full A of M = 46341, and from the sparse identity of order 50000 */
        {"baij_one_block_beyond_PetscInt",
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(46341), 0, 0, B, PETSC_DECIDE, 0, MATBAIJ); },
         PETSC_ERR_INT_OVERFLOW, [] { return entriesBeyondPetscInt(0, std::int64_t{46341} * 46341); }},
        {"baij_sparse_identity_block_beyond_PetscInt",
         [=](Mat* B) {
             static const SparseIdentity identity(50000);
             return petsc::createMat(comm, identity.view(), 0, 0, B, PETSC_DECIDE, 0, MATBAIJ);
         },
         PETSC_ERR_INT_OVERFLOW, [] { return entriesBeyondPetscInt(0, std::int64_t{50000} * 50000); }},
#else
        /* the 64-bit limits: PetscInt holds any order and any count of 64
           bits, so what is refused is B's order or a rank's entries beyond
           64 bits, or arrays no address space holds */
        {"order_beyond_PetscInt",
         /* (2^32 + 1) 2^32 rows */
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two32), std::int64_t{1} << 30, 0, B); },
         PETSC_ERR_INT_OVERFLOW, [] { return std::string(kBeyond64Bits); }},
        {"entries_beyond_PetscInt_on_every_rank",
         /* an A of 2^32 rows that holds one value, 33 2^32 rows of 2^32
            entries: past 64 bits on any of 4 ranks, refused before A is
            read by its size */
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two32), 8, 0, B); }, PETSC_ERR_INT_OVERFLOW,
         [] { return std::string(kBeyond64Bits); }},
        {"entries_beyond_PetscInt_on_the_last_rank_only",
         [=](Mat* B) {
             return petsc::createMat(comm, oneValueA(two32), 8, 0, B,
                                     worldRank() == last ? static_cast<PetscInt>(33 * two32) : 0);
         },
         PETSC_ERR_INT_OVERFLOW, [] { return std::string(kBeyond64Bits); }},
        {"one_value_A_of_2^31_rows",
         /* 2^62 entries, at most a quarter of them a rank: within PetscInt,
            but 16 bytes each pass any address space */
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two31), 0, 0, B); }, PETSC_ERR_MEM,
         [] { return std::string(kOutOfMemory); }},
        {"baij_one_value_A_of_2^32_rows",
         /* one block of 2^64 values */
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two32), 0, 0, B, PETSC_DECIDE, 0, MATBAIJ); },
         PETSC_ERR_INT_OVERFLOW, [] { return std::string(kBeyond64Bits); }},
        {"baij_one_block_beyond_an_address_space",
         /* one block of 2^62 values, 2^66 bytes */
         [=](Mat* B) { return petsc::createMat(comm, oneValueA(two31), 0, 0, B, PETSC_DECIDE, 0, MATBAIJ); },
         PETSC_ERR_MEM, [] { return std::string(kOutOfMemory); }},
#endif
        {"compressed_A_of_one_entry_beyond_an_address_space",
         /* n = 2^60: B's order 2^62 + 1, past a 32-bit PetscInt; a 64-bit
            one holds it, but a rank's row starts alone (2^60 of them at
            least, 8 bytes each) cannot be had, and are never asked of the
            allocator as a byte count that wraps */
         [=](Mat* B) {
             static const std::int32_t starts[2] = {0, 1}, rows[1] = {0};
             return petsc::createMat(comm, compressedColumnsView<double, std::int32_t>(1, 1, starts, rows, realValues(kOne), 1),
                                     std::int64_t{1} << 60, 0, B);
         },
         sizeof(PetscInt) == 8 ? PETSC_ERR_MEM : PETSC_ERR_INT_OVERFLOW,
         [] {
             return sizeof(PetscInt) == 8 ? std::string(kOutOfMemory)
                                          : orderBeyondPetscInt((std::int64_t{1} << 62) + 1);
         }},
        {"local_rows_negative",
         [=](Mat* B) {
             /* rank 0 gives -3, the last rank the rest, so that only the sign is wrong */
             const std::int64_t D = 9;
             const PetscInt mine = worldRank() == 0 ? -3 : 0;
             return petsc::createMat(comm, full(1, 1, kOne), 2, 0, B,
                                     size == 1 ? -3 : worldRank() == size - 1 ? static_cast<PetscInt>(D + 3) : mine);
         },
         PETSC_ERR_ARG_OUTOFRANGE,
         [] { return text("bandtile: rank %lld asks for %lld local rows; give a count >= 0 or PETSC_DECIDE", 0, -3); }},
        {"local_rows_not_adding_up",
         /* 4 each: 4, 8, 12 or 16 rows, never 9 */
         [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), 2, 0, B, 4); }, PETSC_ERR_ARG_SIZ,
         [=] { return text("bandtile: the ranks' local rows add up to %lld, not to B's order %lld", 4 * size, 9); }},
        {"type_unknown",
         [=](Mat* B) { return petsc::createMat(comm, full(1, 1, kOne), 1, 0, B, PETSC_DECIDE, 0, MATSBAIJ); },
         PETSC_ERR_SUP,
         [] { return std::string("bandtile: rank 0 asks for a matrix type bandtile does not make; give MATAIJ or MATBAIJ"); }},
        {"baij_local_rows_not_whole_block_rows",
         /* M = 2, D = 18: rank 0 gives none, every other rank 3 (alone: 3) */
         [=](Mat* B) {
             return petsc::createMat(comm, full(2, 6, kFull), 2, 1, B, size > 1 && worldRank() == 0 ? 0 : 3, 0,
                                     MATBAIJ);
         },
         PETSC_ERR_ARG_SIZ,
         [=] {
             return text("bandtile: rank %lld asks for %lld local rows, not a multiple of the block size 2; a MATBAIJ B "
                         "gives each rank whole block rows",
                         size > 1 ? 1 : 0, 3);
         }},
        {"baij_local_rows_not_adding_up",
         /* whole block rows, 4 each: 4, 8, 12 or 16, never 18 */
         [=](Mat* B) { return petsc::createMat(comm, full(2, 6, kFull), 2, 1, B, 4, 0, MATBAIJ); }, PETSC_ERR_ARG_SIZ,
         [=] { return text("bandtile: the ranks' local rows add up to %lld, not to B's order %lld", 4 * size, 18); }},
        {"baij_n_negative",
         [=](Mat* B) { return petsc::createMat(comm, full(2, 6, kFull), -1, 1, B, PETSC_DECIDE, 0, MATBAIJ); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: n is %lld; it must be >= 0", -1); }},
    };
    (void)share;
    return cases;
}


TEST(Errors, SameOnEveryRankWithNothingLeftBehind) {
    for (const ErrorCase& c : errorCases()) {
        expectSameErrorEverywhere(c);
    }
}

/* Ranks that pass different arguments, rank 0 one thing and the others
   another: every rank gets one error (a rank's own refusal, or which
   argument differs), none builds a B and none waits for ever (ctest's
   timeout). */
std::vector<ErrorCase> divergenceCases() {
    using namespace bandtile;
    const MPI_Comm comm = PETSC_COMM_WORLD;
    const bool first = worldRank() == 0;
    const auto full = [](std::int64_t rows, std::int64_t cols, const double* v) {
        return columnMajorView<double>(rows, cols, realValues(v));
    };
    static const double three[3] = {1, 2, 3}, otherThree[3] = {1, 2, 4}, five[5] = {1, 2, 3, 4, 5};
    const std::string differentA = "bandtile: ranks passed different A";
    return {
        {"n_negative_on_rank_0", [=](Mat* B) { return petsc::createMat(comm, full(1, 3, three), first ? -1 : 1, 1, B); },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return text("bandtile: n is %lld; it must be >= 0", -1); }},
        {"n_differs", [=](Mat* B) { return petsc::createMat(comm, full(1, 3, three), first ? 2 : 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [] { return std::string("bandtile: ranks passed different n"); }},
        {"k_differs", [=](Mat* B) { return petsc::createMat(comm, full(1, 3, three), 1, first ? 0 : 1, B); },
         PETSC_ERR_ARG_WRONG, [] { return std::string("bandtile: ranks passed different k"); }},
        {"A_of_another_shape",
         [=](Mat* B) { return petsc::createMat(comm, first ? full(1, 3, three) : full(1, 5, five), 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [=] { return differentA + " (of different shapes)"; }},
        {"A_of_another_shape_that_is_no_A_on_rank_0",
         [=](Mat* B) { return petsc::createMat(comm, first ? full(1, 2, three) : full(1, 3, three), 1, 1, B); },
         PETSC_ERR_ARG_SIZ, [] { return std::string("bandtile: A is 1 x 2; it must be M x (2p+1)M for an M >= 1 and a p >= 0"); }},
        {"A_values_differ",
         [=](Mat* B) { return petsc::createMat(comm, full(1, 3, first ? otherThree : three), 1, 1, B); },
         PETSC_ERR_ARG_WRONG, [=] { return differentA; }},
        {"A_values_differ_in_the_sparse_pattern_only",
         [=](Mat* B) {
             static const std::int32_t starts[4] = {0, 1, 2, 3}, rows[3] = {0, 0, 0}, rowsB[3] = {0, 0, 0};
             static const std::int32_t startsB[4] = {0, 1, 1, 3};
             return petsc::createMat(comm,
                                     compressedColumnsView<double, std::int32_t>(1, 3, first ? starts : startsB,
                                                                                 first ? rows : rowsB,
                                                                                 realValues(three), 3),
                                     1, 1, B);
         },
         PETSC_ERR_ARG_WRONG, [=] { return differentA; }},
        {"A_complex_on_rank_0",
         [=](Mat* B) {
             return petsc::createMat(comm, columnMajorView<double>(1, 3, first ? splitValues(three, three) : realValues(three)),
                                     1, 1, B);
         },
         /* complex scalars take it, and the ranks differ; real scalars
            refuse it on rank 0, the lowest refusing rank */
         kComplexScalars ? PETSC_ERR_ARG_WRONG : PETSC_ERR_SUP,
         [=] {
             return kComplexScalars ? differentA + " (complex on some ranks, real on others)"
                                    : std::string("bandtile: A is complex but PETSc's scalars are real");
         }},
        {"A_malformed_on_rank_0",
         [=](Mat* B) {
             static const std::int32_t starts[4] = {0, 1, 2, 3}, good[3] = {0, 0, 0}, bad[3] = {0, 7, 0};
             return petsc::createMat(comm,
                                     compressedColumnsView<double, std::int32_t>(1, 3, starts, first ? bad : good,
                                                                                 realValues(three), 3),
                                     1, 1, B);
         },
         PETSC_ERR_ARG_OUTOFRANGE, [] { return std::string("bandtile: A's column starts or row indices are out of range"); }},
        {"type_differs",
         [=](Mat* B) {
             return petsc::createMat(comm, full(1, 3, three), 1, 1, B, PETSC_DECIDE, 0, first ? MATBAIJ : MATAIJ);
         },
         PETSC_ERR_ARG_WRONG, [] { return std::string("bandtile: ranks passed different matrix types"); }},
        {"type_unknown_on_the_last_rank",
         [=](Mat* B) {
             const bool last = worldRank() == worldSize() - 1;
             return petsc::createMat(comm, full(1, 3, three), 1, 1, B, PETSC_DECIDE, 0, last ? "baij2" : MATBAIJ);
         },
         PETSC_ERR_SUP,
         [] {
             return text("bandtile: rank %lld asks for a matrix type bandtile does not make; give MATAIJ or MATBAIJ",
                         worldSize() - 1);
         }},
        {"local_rows_of_some_ranks_only_given",
         /* rank 0 gives all rows but one, the others leave theirs to PETSc */
         [=](Mat* B) { return petsc::createMat(comm, full(1, 3, three), 1, 1, B, first ? 4 : PETSC_DECIDE); },
         PETSC_ERR_ARG_WRONG,
         [] { return std::string("bandtile: local rows given on some ranks only (give them on every rank or on none)"); }},
    };
}

TEST(Errors, RanksThatDisagreeAllGetOneErrorAndNoneWaitsForEver) {
    if (worldSize() < 2) {
        GTEST_SKIP() << "needs 2 ranks or more";
    }
    for (const ErrorCase& c : divergenceCases()) {
        expectSameErrorEverywhere(c);
    }
}

/* The shared table of malformed storage through createMat, with 32-bit
   signed and 64-bit unsigned indices (a negative one as its two's
   complement), each row's arrays holding exactly its positions, the view's
   capacity: a malformed A ends in PETSC_ERR_ARG_OUTOFRANGE and its message
   on every rank, with nothing left allocated; a valid one gives every
   rank's rows as defined. With the columns of every block used (k = 1) or
   A_0's alone (k = 0). */
struct StorageCall {
    StorageCase row;
    Form form;
};

void PrintTo(const StorageCall& c, std::ostream* os) { *os << c.row.behaviour << " " << formName(c.form); }

std::vector<StorageCall> storageCalls() {
    std::vector<StorageCall> calls;
    for (const StorageCase& row : malformedStorageCases()) {
        for (const Form form : {Form::Compressed32, Form::CompressedU64}) {
            calls.push_back({row, form});
        }
    }
    return calls;
}

template <typename Index>
PetscErrorCode createFromStorage(const StorageCase& row, std::int64_t k, Mat* B) {
    const std::vector<Index> starts(row.starts.begin(), row.starts.end());
    const std::vector<Index> indices(row.indices.begin(), row.indices.end());
    std::vector<double> values;
    for (std::size_t q = 0; q < indices.size(); ++q) {
        values.push_back(storedValue(q, false).real());
    }
    return bandtile::petsc::createMat(
        PETSC_COMM_WORLD,
        bandtile::compressedColumnsView<double, Index>(row.rows, row.cols, starts.data(), indices.data(),
                                                       bandtile::realValues(values.data()), capacityOf(indices, values)),
        1, k, B);
}

class MalformedStorage : public ::testing::TestWithParam<StorageCall> {};

TEST_P(MalformedStorage, RefusedAlikeOnEveryRankOrBAsDefined) {
    const StorageCall& c = GetParam();
    for (const std::int64_t k : {1, 0}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        const PetscLogDouble before = allocated();
        OwnedMat owned;
        const Mat unset = reinterpret_cast<Mat>(&owned);  /* anything but NULL: a refusal must clear it */
        owned.B = unset;
        const PetscErrorCode code = c.form == Form::Compressed32
                                        ? createFromStorage<std::int32_t>(c.row, k, &owned.B)
                                        : createFromStorage<std::uint64_t>(c.row, k, &owned.B);
        if (!c.row.valid) {
            const char* generic = nullptr;
            char* specific = nullptr;
            PetscErrorMessage(code, &generic, &specific);
            const std::string message = specific != nullptr ? specific : "";
            EXPECT_EQ(code, PETSC_ERR_ARG_OUTOFRANGE);
            EXPECT_EQ(message, "bandtile: A's column starts or row indices are out of range");
            EXPECT_TRUE(everywhere(code == PETSC_ERR_ARG_OUTOFRANGE)) << "ranks disagree on the error";
            EXPECT_EQ(owned.B, nullptr);
            if (owned.B == unset) {
                owned.B = nullptr;
            }
            MatDestroy(&owned.B);  /* a B the call should not have made */
            EXPECT_EQ(allocated(), before);
            continue;
        }
        ASSERT_TRUE(everywhere(code == 0)) << "createMat returned " << code;
        const DenseMatrix expected = bandedByDefinition(matrixOf(c.row, false), true, 1, static_cast<int>(k));
        PetscInt first = 0, last = 0;
        MatGetOwnershipRange(owned.B, &first, &last);
        for (PetscInt i = first; i < last; ++i) {
            std::vector<std::int64_t> want, got;
            std::vector<std::complex<double>> wantValues, gotValues;
            for (std::int64_t j = 0; j < expected.cols; ++j) {
                if (expected.stored[expected.at(i, j)]) {
                    want.push_back(j);
                    wantValues.push_back(expected.values[expected.at(i, j)].real());
                }
            }
            PetscInt count = 0;
            const PetscInt* columns = nullptr;
            const PetscScalar* v = nullptr;
            MatGetRow(owned.B, i, &count, &columns, &v);
            for (PetscInt e = 0; e < count; ++e) {
                got.push_back(columns[e]);
                gotValues.push_back({PetscRealPart(v[e]), PetscImaginaryPart(v[e])});
            }
            MatRestoreRow(owned.B, i, &count, &columns, &v);
            EXPECT_EQ(got, want) << "row " << i;
            EXPECT_EQ(gotValues, wantValues) << "row " << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Table, MalformedStorage, ::testing::ValuesIn(storageCalls()),
                         [](const ::testing::TestParamInfo<StorageCall>& row) {
                             return row.param.row.behaviour + "_" + formName(row.param.form);
                         });

#if defined(PETSC_USE_COMPLEX)
/* Every value of this rank's rows of B, stored or not, through
   MatGetValues: B's definition, both parts of each value. */
void expectValuesMatchDefinition(Mat B, const DenseMatrix& expected) {
    PetscInt first = 0, last = 0;
    MatGetOwnershipRange(B, &first, &last);
    for (PetscInt i = first; i < last; ++i) {
        for (PetscInt j = 0; j < static_cast<PetscInt>(expected.cols); ++j) {
            PetscScalar got = 0;
            MatGetValues(B, 1, &i, 1, &j, &got);
            const std::size_t q = expected.at(i, j);
            EXPECT_TRUE(sameValue(got, expected.stored[q] ? expected.values[q] : 0.0)) << "(" << i << ", " << j << ")";
        }
    }
}

/* What a PETSc of real scalars refuses, a complex A, gives a complex B
   here, entry by entry and in blocks, as defined. */
TEST(ComplexA, WhatRealScalarsRefuseGivesBAsDefined) {
    DenseMatrix A(2, 6);
    for (std::int64_t q = 0; q < 12; ++q) {
        A.set(q % 2, q / 2, {kTwoBySix[q], kTwoBySix[q]});
    }
    const DenseMatrix expected = bandedByDefinition(A, false, 1, 1);
    for (const MatType type : {MATAIJ, MATBAIJ}) {
        SCOPED_TRACE(type);
        const PetscLogDouble before = allocated();
        OwnedMat owned;
        const PetscErrorCode code = bandtile::petsc::createMat(
            PETSC_COMM_WORLD,
            bandtile::columnMajorView<double>(2, 6, bandtile::splitValues(kTwoBySix, kTwoBySix)), 1, 1, &owned.B,
            PETSC_DECIDE, 0, type);
        ASSERT_TRUE(everywhere(code == 0)) << "createMat returned " << code;
        expectValuesMatchDefinition(owned.B, expected);
        MatDestroy(&owned.B);
        EXPECT_EQ(allocated(), before);
    }
}
#endif

/* B of an order past 2^31 - 1, (4 524288 + 1) 1024 = 2,147,484,672, from an
   A of M = 1024 (p = 0) that stores nothing, in blocks: nothing but each
   block row's bookkeeping is allocated (entry by entry, B's row starts
   alone would be 16 GB). A 64-bit PetscInt holds it; a 32-bit one refuses
   its order before anything is allocated. No vector of its order is made
   (16 GB): its sizes and what it stores are checked. */
TEST(Limits, OrderPast32BitsFromAnAThatStoresNothing) {
    const std::int64_t M = 1024, n = 524288, L = 4 * n + 1, D = L * M;
    ASSERT_GT(D, std::int64_t{2147483647});
    static const std::int32_t noIndex[1] = {0};
    static const double noValue[1] = {0};
    const std::vector<std::int32_t> starts(static_cast<std::size_t>(M + 1), 0);
    const auto A = bandtile::compressedColumnsView<double, std::int32_t>(M, M, starts.data(), noIndex,
                                                                         bandtile::realValues(noValue), 0);
#if defined(PETSC_USE_64BIT_INDICES)
    const PetscLogDouble before = allocated();
    OwnedMat owned;
    const PetscErrorCode code = bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, 0, &owned.B, PETSC_DECIDE, 0, MATBAIJ);
    ASSERT_TRUE(everywhere(code == 0)) << "createMat returned " << code;
    MatType type = nullptr;
    MatGetType(owned.B, &type);
    EXPECT_STREQ(type, worldSize() == 1 ? MATSEQBAIJ : MATMPIBAIJ);
    PetscInt bs = 0;
    MatGetBlockSize(owned.B, &bs);
    EXPECT_EQ(bs, M);
    PetscInt first = 0, last = 0;
    std::tie(first, last) = squareOwnership(owned.B, D);
    const auto blocks = vectorRange(static_cast<PetscInt>(L));
    EXPECT_EQ(first, blocks.first * M);
    EXPECT_EQ(last, blocks.second * M);
    MatInfo mine{}, all{};
    MatGetInfo(owned.B, MAT_LOCAL, &mine);
    MatGetInfo(owned.B, MAT_GLOBAL_SUM, &all);
    EXPECT_EQ(mine.nz_used, 0.0);
    EXPECT_EQ(all.nz_used, 0.0);
    EXPECT_EQ(all.nz_allocated, 0.0);
    MatDestroy(&owned.B);
    EXPECT_EQ(allocated(), before);
#else
    expectSameErrorEverywhere({"order_past_32_bits",
                               [&](Mat* B) {
                                   return bandtile::petsc::createMat(PETSC_COMM_WORLD, A, n, 0, B, PETSC_DECIDE, 0,
                                                                     MATBAIJ);
                               },
                               PETSC_ERR_INT_OVERFLOW, [=] { return orderBeyondPetscInt(D); }});
#endif
}

/* The refusal of a PETSc library of another flavour: its text from the
   flavour bandtile was built for and the one the library loaded has (its
   scalars not known where its PetscInt differs, since they are probed
   only once the widths agree), raised as PETSC_ERR_LIB. */
struct FlavourCase {
    const char* name;
    bandtile::petsc::detail::Flavour built, loaded;
    const char* text;
};
void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }

class FlavourMismatch : public ::testing::TestWithParam<FlavourCase> {};

TEST_P(FlavourMismatch, NamesBothFlavours) {
    using namespace bandtile::petsc::detail;
    const FlavourCase& c = GetParam();
    EXPECT_EQ(flavourMismatch(c.built, c.loaded), c.text);
    if (*c.text == '\0') {
        return;
    }
    const PetscErrorCode code = raise(
        PETSC_COMM_WORLD, refused(Refusal::LibraryMismatch)
                              .showing({c.built.complexScalars, c.built.intBits, c.loaded.complexScalars, c.loaded.intBits}));
    const char* generic = nullptr;
    char* specific = nullptr;
    PetscErrorMessage(code, &generic, &specific);
    EXPECT_EQ(code, PETSC_ERR_LIB);
    EXPECT_STREQ(specific, c.text);
}
INSTANTIATE_TEST_SUITE_P(
    Table, FlavourMismatch,
    ::testing::Values(
        FlavourCase{"alike_real_32", {0, 32}, {0, 32}, ""}, FlavourCase{"alike_complex_64", {1, 64}, {1, 64}, ""},
        FlavourCase{"complex_built_real_loaded", {1, 32}, {0, 32},
                    "bandtile: bandtile was built for PETSc with complex scalars and 32-bit PetscInt, but the PETSc "
                    "library loaded has real scalars and 32-bit PetscInt; link the PETSc bandtile was built with"},
        FlavourCase{"real_built_complex_loaded", {0, 64}, {1, 64},
                    "bandtile: bandtile was built for PETSc with real scalars and 64-bit PetscInt, but the PETSc "
                    "library loaded has complex scalars and 64-bit PetscInt; link the PETSc bandtile was built with"},
        FlavourCase{"32_bits_built_64_loaded", {0, 32}, {-1, 64},
                    "bandtile: bandtile was built for PETSc with real scalars and 32-bit PetscInt, but the PETSc "
                    "library loaded has 64-bit PetscInt; link the PETSc bandtile was built with"},
        FlavourCase{"64_bits_built_32_loaded", {1, 64}, {-1, 32},
                    "bandtile: bandtile was built for PETSc with complex scalars and 64-bit PetscInt, but the PETSc "
                    "library loaded has 32-bit PetscInt; link the PETSc bandtile was built with"}),
    [](const ::testing::TestParamInfo<FlavourCase>& c) { return std::string(c.param.name); });

/* The library this program loaded is the one it was compiled against, and
   the probe says so: its PetscInt and its scalars as this file's own
   headers have them. */
TEST(LibraryFlavour, TheLoadedOneIsTheOneBuiltFor) {
    bandtile::petsc::detail::Flavour loaded;
    ASSERT_EQ(bandtile::petsc::detail::loadedFlavour(&loaded), 0);
    EXPECT_EQ(loaded.intBits, static_cast<int>(8 * sizeof(PetscInt)));
    EXPECT_EQ(loaded.complexScalars, kComplexScalars ? 1 : 0);
    EXPECT_EQ(bandtile::petsc::detail::flavourMismatch(bandtile::petsc::detail::builtFlavour(), loaded), "");
}

/* Memory running out, on every rank or on one: run only under a cap of the
   address space (ctest's petsc.out_of_memory sets BANDTILE_MEMORY_CAPPED),
   where B's arrays, some GiB a rank, cannot be had. */
TEST(Errors, OutOfMemorySameOnEveryRankWithNothingLeftBehind) {
    if (std::getenv("BANDTILE_MEMORY_CAPPED") == nullptr) {
        GTEST_SKIP() << "only under a cap of the address space";
    }
    struct Big {
        const char* name;
        bandtile::MatrixView<double> A;
        std::int64_t n, k;
        MatType type;
    };
    const Big bigs[] = {
        /* M = 50, p = 2, n = 30000: 1.5e9 entries, 18 GB, within PetscInt on
           any rank: the front end's own arrays cannot be had */
        {"AIJ", bandtile::columnMajorView<double>(50, 250, bandtile::realValues(kFiftyByTwoFifty)), 30000, 2, MATAIJ},
        /* M = 1000, p = 0, n = 300: 1201 blocks of 1e6 values, 9.6 GB (of
           real scalars), within PetscInt on any rank: PETSc's own
           preallocation of them cannot be had */
        {"BAIJ", oneValueA(1000), 300, 0, MATBAIJ},
    };
    const int size = worldSize();
    for (const Big& big : bigs) {
        SCOPED_TRACE(big.name);
        const std::int64_t D = definition::banded(big.A.rows, big.A.cols, big.n, big.k).order();
        const PetscInt splits[2] = {PETSC_DECIDE, worldRank() == size - 1 ? static_cast<PetscInt>(D) : 0};
        for (const PetscInt localRows : splits) {
            const PetscLogDouble before = allocated();
            Mat B = nullptr;
            const PetscErrorCode code =
                bandtile::petsc::createMat(PETSC_COMM_WORLD, big.A, big.n, big.k, &B, localRows, 0, big.type);
            const char* generic = nullptr;
            char* specific = nullptr;
            PetscErrorMessage(code, &generic, &specific);
            EXPECT_TRUE(everywhere(code == PETSC_ERR_MEM)) << "code " << code;
            EXPECT_STREQ(specific, kOutOfMemory);
            EXPECT_EQ(B, nullptr);
            MatDestroy(&B);  /* a B the call should not have made */
            EXPECT_EQ(allocated(), before);
        }
    }
}

/* Each of the front end's own allocations failed in turn, on each rank in
   turn while the others' succeed: every rank gets the same out-of-memory
   error, none hangs, nothing is left allocated; once no allocation fails,
   B is made. Full and compressed A, B split across the ranks, as a
   MATAIJ and as a MATBAIJ. */
TEST(Errors, EachLocalAllocationFailingOnOneRankIsEveryRanksError) {
    static const double values[3 * 9] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    static const std::int32_t starts[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, rows[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    const auto fullA = bandtile::columnMajorView<double>(3, 9, bandtile::realValues(values));
    const auto sparseA =
        bandtile::compressedColumnsView<double, std::int32_t>(3, 9, starts, rows, bandtile::realValues(values), 9);
    const std::pair<bool, bool> kinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& [blocks, sparse] : kinds) {
        for (int failing = 0; failing < worldSize(); ++failing) {
            SCOPED_TRACE(std::string(blocks ? "MATBAIJ, " : "MATAIJ, ") + (sparse ? "sparse" : "full") + " A");
            const MatType type = blocks ? MATBAIJ : MATAIJ;
            int failures = 0;
            failEachAllocationInTurn(
                failing,
                [&](Mat* B) {
                    return sparse ? bandtile::petsc::createMat(PETSC_COMM_WORLD, sparseA, 2, 1, B, PETSC_DECIDE, 0, type)
                                  : bandtile::petsc::createMat(PETSC_COMM_WORLD, fullA, 2, 1, B, PETSC_DECIDE, 0, type);
                },
                &failures);
            /* B's arrays (three on one rank, six on more) and the container's
               hold; a MATBAIJ's starts, block columns and preallocation
               counts of each part */
            EXPECT_GE(failures, blocks ? (worldSize() == 1 ? 3 : 6) : (worldSize() == 1 ? 4 : 7));
        }
    }
}

/* errors print nothing here: each test reads the code and the message */
class FailuresOfOtherRanks : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) {
            std::printf("[rank %d] %s:%d: %s\n", worldRank(), result.file_name() ? result.file_name() : "",
                        result.line_number(), result.summary());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    /* PETSc's tracing allocator, so that a test sees what a call leaves allocated */
    std::vector<char*> args(argv, argv + argc);
    char malloc_debug[] = "-malloc_debug";
    args.push_back(malloc_debug);
    args.push_back(nullptr);
    int count = argc + 1;
    char** list = args.data();
#if defined(BANDTILE_SLEPC)
    /* PETSc's with SLEPc's, for the eigensolver tests */
    if (SlepcInitialize(&count, &list, nullptr, nullptr) != 0) {
        return 1;
    }
#else
    if (PetscInitialize(&count, &list, nullptr, nullptr) != 0) {
        return 1;
    }
#endif
    PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
    if (worldRank() != 0) {
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new FailuresOfOtherRanks);
    }
    {
        /* what the first matrix and vectors on a communicator leave for good
           (PETSc's packages, its inner communicator) is made before any test
           counts: one rank's sequential B makes no vectors of its own */
        Mat B = nullptr;
        bandtile::petsc::createMat(PETSC_COMM_WORLD, bandtile::columnMajorView<double>(1, 1, bandtile::realValues(kOne)),
                                   1, 0, &B);
        Vec x = nullptr, y = nullptr;
        MatCreateVecs(B, &x, &y);
        VecDestroy(&x);
        VecDestroy(&y);
        MatDestroy(&B);
    }
    const int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
    PetscPopErrorHandler();
#if defined(BANDTILE_SLEPC)
    SlepcFinalize();
#else
    PetscFinalize();
#endif
    return anyFailed;
}
