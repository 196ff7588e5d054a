#ifndef BANDTILE_PETSC_FRONT_END_HPP
#define BANDTILE_PETSC_FRONT_END_HPP

#include "PhaseLog.hpp"
#include "agreement.hpp"
#include "bandtile/bandtile.hpp"
#include "call/FrontEnd.hpp"
#include "call/guarded.hpp"
#include "call/threadCount.hpp"
#include "hashOfUsedBlocks.hpp"
#include "libraryFlavour.hpp"
#include "matrixKind.hpp"
#include "petscFailures.hpp"
#include "rankCores.hpp"
#include "rankShare.hpp"
#include "refusals.hpp"
#include "splitArrays.hpp"

#include <petscmat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace bandtile::petsc::detail {

/* What the call flow needs of PETSc: A and n, k as the caller gives them,
   B's rows [first, first + m) of this rank with its own columns as the
   diagonal part, every failure agreed by all ranks. Collective calls are
   made at the same points on every rank, ranks without rows too. With
   Blocks, B is a MATBAIJ of M x M blocks and each rank's rows are whole
   block rows. */
template <typename Real, typename Index, bool Blocks>
class PetscFrontEnd : public FrontEndBase {
public:
    /* n has no limit of its own (B's order is checked against PetscInt).
       A working copy made before B's arrays would lie below them on the
       heap, a hole PETSc's own assembly does not fill; made after them, it
       is freed back to the heap's top, which that assembly then reuses. B
       in blocks keeps across create only which of A's blocks store (2T
       counts), which create preallocates by; the blocks' values are read
       after it. */
    static constexpr bool kNothingOnHeapWhileCreating = !Blocks;
    /* BAIJ keeps a block's values column by column, Fortran's
       values(M, M, blocks), whatever MAT_ROW_ORIENTED says of the values
       MatSetValuesBlocked is given */
    static constexpr bool kBlocks = Blocks;
    static constexpr BlockOrder kBlockOrder = BlockOrder::ColumnMajor;

    PetscFrontEnd(MPI_Comm comm, int rank, int size, const MatrixView<Real, Index>& A, std::int64_t n, std::int64_t k,
                  PetscInt localRows, int workers, Kind kind)
        : comm_(comm), rank_(rank), size_(size), A_(A), n_(n), k_(k), localRows_(localRows), workers_(workers),
          kind_(kind) {}

    PetscFrontEnd(const PetscFrontEnd&) = delete;
    PetscFrontEnd& operator=(const PetscFrontEnd&) = delete;
    ~PetscFrontEnd() {
        (void)PetscContainerDestroy(&container_);
        if (!kept_) {
            (void)MatDestroy(&B_);
        }
    }

    /* a refusal met before the call's flow (a NULL Mat pointer, a PETSc
       library of another flavour), reported at its first agreement */
    void refuseAtOnce(const CallFailure& f) { refuse(f); }

    MatrixView<Real, Index> readA() {
        refuseWhatPetscCannotHold();
        return A_;
    }
    /* a type bandtile does not make, an A whose values PETSc's scalars
       cannot hold */
    void refuseWhatPetscCannotHold() {
        if (kind_ == Kind::Unknown) {
            refuse(Refusal::UnknownType, rank_);
        }
        if (A_.isComplex() && !kComplexScalars) {
            refuse(Refusal::ComplexOnReal);
        }
    }
    bool isComplex() const { return A_.isComplex(); }
    std::int64_t readScalar(int i) const { return i == 1 ? n_ : k_; }

    Order order() const { return Order::Rows; }

    /* Collective: this rank's rows, or block rows, from every rank's count */
    Range agreeMajors(const Geometry& g) { return ownRows(g, 1); }
    Range agreeBlockRows(const Geometry& g) {
        const Range rows = ownRows(g, g.M);
        return {rows.first / g.M, rows.last / g.M};
    }
    /* the diagonal part: this rank's own columns, the same as its rows */
    Range inside(const Geometry&) const { return rows_; }
    Range insideBlocks(const Geometry& g) const { return {rows_.first / g.M, rows_.last / g.M}; }

    /* Every rank ends up with the verdict of the first rank that failed; the
       first agreement, right after the checks, also compares what every
       rank passed, so that no rank goes a way of its own. */
    CallFailure agree(const CallFailure& failure) {
        CallFailure mine = outcomeOf(failure);
        Agreement agreement;
        std::uint64_t values[kAgreedArguments] = {};
        int count = 0;
        if (!argumentsAgreed_) {
            argumentsAgreed_ = true;
            /* B's order and this rank's share refused before A is hashed,
               or anything read or allocated, by their size */
            const bool noneFailed = splitRows(mine);
            mine = outcomeOf(failure);
            count = kAgreedArguments;
            values[kN] = static_cast<std::uint64_t>(n_);
            values[kK] = static_cast<std::uint64_t>(k_);
            values[kType] = static_cast<std::uint64_t>(kind_);
            values[kARows] = static_cast<std::uint64_t>(A_.rows);
            values[kACols] = static_cast<std::uint64_t>(A_.cols);
            values[kAComplex] = A_.isComplex() ? 1 : 0;
            values[kLocalRowsGiven] = localRows_ != PETSC_DECIDE ? 1 : 0;
            if (noneFailed) {
                /* A passed its checks everywhere, and no rank refused B's
                   size: its arrays may be read. Where one failed, what
                   the agreement reports is the lowest failing rank's
                   failure, whatever the hashes. */
                hashOfUsedBlocks(A_, k_, &values[kAStored], &values[kAValues]);
            }
        }
        if (agreeAcrossRanks(comm_, rank_, size_, mine.failed(), values, count, &mine, sizeof mine, &agreement) !=
            MPI_SUCCESS) {
            return refused(Refusal::PetscFailed, PETSC_ERR_MPI);
        }
        if (agreement.refusing >= 0) {
            return mine;  /* the lowest refusing rank's, on every rank */
        }
        if (agreement.differing >= 0) {
            return refused(Refusal::Diverged, agreement.differing);
        }
        return CallFailure::none();
    }

    /* B's arrays for this rank. When they cannot be had, none are handed
       over: the fill then refuses before it writes, and agree() reports
       this rank's refusal on every rank. */
    BandedParts<PetscInt, PetscReal> create(const Layout& layout, bool) {
        phases_.enter(kFill);
        entries_ = layout.entries;
        if (!indexFits<PetscInt>(layout)) {
            refuse(Refusal::EntriesBeyondPetscInt, rank_, layout.entries);
            return {};
        }
        /* one rank's B is all diagonal part: no off-diagonal arrays */
        return allocateParts(layout.major.size(), layout.insideEntries, layout.insideEntries, layout.outsideEntries(),
                             layout.outsideEntries(), size_ > 1);
    }
    /* Collective: B's block rows, PETSc's own values arrays preallocated
       exactly by the blocks the flow counted in `stored`, with the block
       columns in arrays of ours until PETSc copies them */
    BandedParts<PetscInt, PetscReal> create(const BlockLayout& layout, bool, const BlockStrip<Real>& stored) {
        phases_.enter(kFill);
        /* what the fill's threads go by: values */
        entries_ = layout.valuesOf(layout.blocks);
        const bool fits = blockIndexFits<PetscInt>(layout);
        if (!fits) {
            refuse(Refusal::EntriesBeyondPetscInt, rank_, entries_);
        }
        return createBlocks(layout, stored, fits);
    }
    /* this rank's share of its node's cores, once agreeMajors has run */
    int cores() const { return cores_; }
    int workers() const {
        if (workers_ != 0) {
            return workers_;
        }
        return std::min(fillThreads(static_cast<std::uint64_t>(entries_), 0), cores_);
    }
    /* A fill of one thread has B's pages mapped in one system call each
       instead of one fault a page as it first writes them: at one rank per
       core the faults were most of a rank's fill. Several threads share the
       faults, in parallel, as they write. */
    void beforeFill(int threads) {
        if (threads != 1) {
            return;
        }
        for (const Pages& p : pages_) {
            populatePages(p.at, p.bytes);
        }
    }
    void discard() {
        arrays_.reset();
        (void)PetscContainerDestroy(&container_);
        (void)MatDestroy(&B_);
    }
    void handOver() {
        phases_.enter(kAssembly);
        handedOver_ = Blocks ? assembleBlocks() : makeMatrix();
        kept_ = !handedOver_.failed();
    }

    /* the failure as PETSc's error, for the entry point once the flow has
       returned */
    PetscErrorCode raise(const CallFailure& failure) const { return detail::raise(comm_, failure); }
    /* how the matrix's making ended, agreed by every rank */
    const CallFailure& handOverFailure() const { return handedOver_; }
    Mat matrix() const { return B_; }

private:
    /* this rank's outcome so far, as it is sent: its own refusal first; a
       rank that stopped only because another could not go on has nothing
       of its own to report, the other's refusal is every rank's */
    CallFailure outcomeOf(const CallFailure& failure) const {
        if (refusal_.failed()) {
            return refusal_;
        }
        if (othersFailed_) {
            return CallFailure::none();
        }
        /* what the checks' messages show */
        return failure.showing({A_.rows, A_.cols, n_, k_});
    }

    void refuse(const CallFailure& f) {
        if (!refusal_.failed()) {
            refusal_ = f;
        }
    }
    void refuse(Refusal r, std::int64_t a = 0, std::int64_t b = 0) { refuse(refused(r, a, b)); }

    /* B's geometry from the arguments as this rank passed them, once they
       passed their checks */
    std::optional<Geometry> geometryOfArguments() const {
        std::optional<Geometry> g;
        (void)guarded([&] { g = bandGeometryOf(A_.rows, A_.cols, n_, k_); });
        return g;
    }

    /* Collective, in the first agreement, the same calls on every rank
       whatever it passed: this rank's count of B's rows (its own, or
       PETSc's split of B's rows or, for blocks, of its block rows, times M)
       placed after the lower ranks' counts; B's size refused where this
       rank's checks passed (refuseSizes); and what is wrong with the
       counts, which ownRows reports once the arguments are agreed.
       Whether every rank passed its checks and refused nothing: only then
       is A read by its size. */
    bool splitRows(const CallFailure& checked) {
        const std::optional<Geometry> g = checked.failed() ? std::nullopt : geometryOfArguments();
        const std::int64_t unit = Blocks && g ? g->M : 1;
        std::int64_t mine = 0;
        if (localRows_ != PETSC_DECIDE) {
            mine = localRows_;
        } else if (g && g->D <= static_cast<std::int64_t>(PETSC_MAX_INT) && !refusal_.failed()) {
            /* PETSc's own split, this rank's share only: no communication */
            PetscInt m = PETSC_DECIDE, units = static_cast<PetscInt>(g->D / unit);
            if (const PetscErrorCode e = PetscSplitOwnership(comm_, &m, &units); e != 0) {
                refuse(Refusal::PetscFailed, e);
            }
            mine = static_cast<std::int64_t>(m) * unit;
        }
        split_.mine = mine;
        bool failed = MPI_Exscan(&mine, &split_.first, 1, MPI_INT64_T, MPI_SUM, comm_) != MPI_SUCCESS;
        failed = MPI_Allreduce(&mine, &split_.sum, 1, MPI_INT64_T, MPI_SUM, comm_) != MPI_SUCCESS || failed;
        if (rank_ == 0) {
            split_.first = 0;  /* MPI leaves rank 0's prefix undefined */
        }
        if (g && !failed) {
            refuseSizes(*g, unit);
        }
        /* the first rank whose count is negative, the first whose count is
           not whole units, and the first that failed */
        const bool failedHere = checked.failed() || refusal_.failed() || failed;
        const int flags[3] = {mine < 0 ? rank_ : size_, mine >= 0 && mine % unit != 0 ? rank_ : size_,
                              failedHere ? rank_ : size_};
        int lowest[3] = {0, 0, 0};
        failed = MPI_Allreduce(flags, lowest, 3, MPI_INT, MPI_MIN, comm_) != MPI_SUCCESS || failed;
        split_.firstBad[0] = lowest[0];
        split_.firstBad[1] = lowest[1];
        /* the count the message shows, from the rank it names */
        const int shownBy = lowest[0] < size_ ? lowest[0] : lowest[1];
        split_.shown = mine;
        if (!failed && shownBy < size_) {
            failed = MPI_Bcast(&split_.shown, 1, MPI_INT64_T, shownBy, comm_) != MPI_SUCCESS;
        }
        if (failed) {
            refuse(Refusal::PetscFailed, PETSC_ERR_MPI);
        }
        return !failed && lowest[2] == size_;
    }

    /* What this rank refuses of B's size before anything is read, hashed or
       allocated by it: B's order beyond PetscInt; once the ranks' counts
       make up B's rows, this rank's entries or values where A alone tells
       them (beyond 64 bits, beyond PetscInt, or beyond what an address
       space holds). */
    void refuseSizes(const Geometry& g, std::int64_t unit) {
        if (refusal_.failed()) {
            return;
        }
        if (g.D > static_cast<std::int64_t>(PETSC_MAX_INT)) {
            refuse(Refusal::OrderBeyondPetscInt, g.D);
            return;
        }
        if (kind_ == Kind::Shell) {
            return;  /* a product stores none of B's entries */
        }
        const std::int64_t first = split_.first, mine = split_.mine;
        if (split_.sum != g.D || mine < 0 || mine % unit != 0 || first < 0 || first > g.D - mine) {
            return;  /* refused as the counts' fault once the arguments are agreed */
        }
        const Share share = shareOf(A_, g, {first, first + mine}, Blocks);
        /* a rank's arrays: values (and, entry by entry, a column index each) */
        const std::int64_t bytesEach =
            static_cast<std::int64_t>(sizeof(PetscScalar) + (Blocks ? 0 : sizeof(PetscInt)));
        if (!share.known) {
            return;
        }
        if (!share.fits64) {
            refuse(CallFailure::of(ErrorKind::BTooLarge));
        } else if (share.count > static_cast<std::int64_t>(PETSC_MAX_INT)) {
            refuse(Refusal::EntriesBeyondPetscInt, rank_, share.count);
        } else if (share.count > std::numeric_limits<std::ptrdiff_t>::max() / bytesEach) {
            refuse(Refusal::OutOfMemory);
        }
    }

    /* This rank's rows, a multiple of `unit` (B's rows 1, its block rows
       M), as the first agreement split them: collective, and the same
       collectives on every rank whatever the counts. */
    Range ownRows(const Geometry& g, std::int64_t unit) {
        phases_.enter(kLayout);
        /* collective, so made only here, where every rank arrives once the
           arguments are agreed */
        if (rankCores(comm_, &cores_) != 0) {
            refuse(Refusal::PetscFailed, PETSC_ERR_MPI);
        }
        D_ = g.D;
        M_ = g.M;
        if (split_.firstBad[0] < size_) {
            refuse(Refusal::NegativeLocalRows, split_.firstBad[0], split_.shown);
        } else if (split_.firstBad[1] < size_) {
            refuse(refused(Refusal::LocalRowsNotBlocks).showing({split_.firstBad[1], split_.shown, unit, 0}));
        } else if (split_.sum != g.D) {
            refuse(Refusal::LocalRowsSum, split_.sum, g.D);
        } else if (!refusal_.failed()) {
            rows_ = {split_.first, split_.first + split_.mine};
        }
        return rows_;
    }

    /* Arrays of ours for the parts, kept by the matrix made on them: the
       starts of `majors`, the inside part's indices and values and, apart,
       the outside part's. None when one cannot be had. */
    BandedParts<PetscInt, PetscReal> allocateParts(std::int64_t majors, std::int64_t insideIndices,
                                                   std::int64_t insideValues, std::int64_t outsideIndices,
                                                   std::int64_t outsideValues, bool apart) {
        BandedParts<PetscInt, PetscReal> parts;
        SplitArrays& s = arrays_.get();
        if (allocate(majors + 1, &s.i) != 0 || allocate(insideIndices, &s.j) != 0 ||
            allocate(insideValues, &s.a) != 0 ||
            (apart && (allocate(majors + 1, &s.oi) != 0 || allocate(outsideIndices, &s.oj) != 0 ||
                       allocate(outsideValues, &s.oa) != 0))) {
            arrays_.reset();
            refuse(Refusal::OutOfMemory);
            return parts;
        }
        const PetscFailureWatch watch;
        if (const PetscErrorCode e = makeContainer(); e != 0) {
            arrays_.reset();
            refusePetsc(e, watch);
            return parts;
        }
        remember(s.i, majors + 1, s.j, insideIndices, s.a, insideValues);
        parts.inside = {s.i, s.j, target(s.a)};
        if (apart) {
            remember(s.oi, majors + 1, s.oj, outsideIndices, s.oa, outsideValues);
            parts.outside = {s.oi, s.oj, target(s.oa)};
        }
        return parts;
    }
    /* a part's values as the fill writes them; a part without values (a
       rank without rows, or without entries in its diagonal part) has no
       array, but complex values still need a target that says so */
    ValuesOut<PetscReal> target(PetscScalar* values) { return scalarTarget(values != nullptr ? values : noValues_); }

    /* a part's arrays, for beforeFill */
    void remember(PetscInt* starts, std::int64_t majors, PetscInt* indices, std::int64_t count, PetscScalar* values,
                  std::int64_t valueCount) {
        pages_.push_back({starts, static_cast<std::size_t>(majors) * sizeof(PetscInt)});
        pages_.push_back({indices, static_cast<std::size_t>(count) * sizeof(PetscInt)});
        pages_.push_back({values, static_cast<std::size_t>(valueCount) * sizeof(PetscScalar)});
    }

    /* B's block rows. PETSc 3.18 makes a MATBAIJ of blocks of more than
       one row on arrays of its own only (MatCreateSeqBAIJWithArrays takes
       block size 1 alone; MatCreateMPIBAIJWithArrays and the
       Mat*BAIJSetPreallocationCSR copy every value in, as
       MatSetValuesBlocked does): the least copying it allows is its exact
       preallocation from B's block counts, the values written straight
       into the arrays it allocated (MatSeqBAIJGetArray of each part), and
       the block columns copied in at the end (MatSeqBAIJSetColumnIndices,
       which marks every row full). In two steps: this rank's arrays and
       block counts, its own; then, collective, every rank agrees that each
       could have them before the matrix is made, and that each made its
       own after. */
    BandedParts<PetscInt, PetscReal> createBlocks(const BlockLayout& layout, const BlockStrip<Real>& stored,
                                                  bool fits) {
        BandedParts<PetscInt, PetscReal> parts;
        const std::int64_t rows = layout.blockRows.size();
        /* one rank's B is all diagonal part */
        const bool apart = size_ > 1;
        SplitArrays& s = arrays_.get();
        PetscInt* inRow = nullptr;
        PetscInt* outRow = nullptr;
        bool failedHere = !fits;
        if (!failedHere &&
            (allocate(rows + 1, &s.i) != 0 || allocate(layout.insideBlocks, &s.j) != 0 ||
             allocate(rows, &inRow) != 0 ||
             (apart && (allocate(rows + 1, &s.oi) != 0 || allocate(layout.outsideBlocks(), &s.oj) != 0 ||
                        allocate(rows, &outRow) != 0)))) {
            refuse(Refusal::OutOfMemory);
            failedHere = true;
        }
        if (!failedHere) {
            countBlocksPerRow(layout, stored, inRow, outRow);
        }
        PetscScalar** values = partValues_;
        bool made = false;
        if (allRanksCan(failedHere)) {
            const PetscFailureWatch watch;
            const PetscErrorCode e = makeBlocks(inRow, outRow, values);
            if (e != 0) {
                refusePetsc(e, watch);
            }
            made = allRanksCan(e != 0);
        }
        (void)PetscFree(inRow);
        (void)PetscFree(outRow);
        if (!made) {
            (void)MatDestroy(&B_);
            arrays_.reset();
            return parts;
        }
        partBlocks_[0] = layout.insideBlocks;
        partBlocks_[1] = layout.outsideBlocks();
        remember(s.i, rows + 1, s.j, layout.insideBlocks, values[0], layout.valuesOf(layout.insideBlocks));
        parts.inside = {s.i, s.j, target(values[0])};
        if (apart) {
            remember(s.oi, rows + 1, s.oj, layout.outsideBlocks(), values[1],
                     layout.valuesOf(layout.outsideBlocks()));
            parts.outside = {s.oi, s.oj, target(values[1])};
        }
        return parts;
    }

    /* Each of this rank's block rows' blocks in the diagonal and the
       off-diagonal part, which PETSc preallocates before the fill runs:
       from which of A's central blocks store, as the flow counted them for
       the layout (A is not read again, so its counts are the layout's). */
    static void countBlocksPerRow(const BlockLayout& layout, const BlockStrip<Real>& stored, PetscInt* inRow,
                                  PetscInt* outRow) {
        const std::int64_t L = layout.geometry.L;
        for (std::int64_t i = 0; i < layout.blockRows.size(); ++i) {
            const std::int64_t r = layout.blockRows.first + i;
            const std::int64_t all = bandtile::detail::storedBlocksIn(stored, r, 0, L);
            const std::int64_t mine =
                bandtile::detail::storedBlocksIn(stored, r, layout.inside.first, layout.inside.last);
            inRow[i] = static_cast<PetscInt>(mine);
            if (outRow != nullptr) {
                outRow[i] = static_cast<PetscInt>(all - mine);
            }
        }
    }

    /* PETSc's failure e as this rank's refusal: its running out of memory
       as the front end's own, any other with PETSc's code */
    void refusePetsc(PetscErrorCode e, const PetscFailureWatch& watch) {
        if (e == PETSC_ERR_MEM || watch.outOfMemory()) {
            refuse(Refusal::OutOfMemory);
        } else {
            refuse(Refusal::PetscFailed, e);
        }
    }

    /* Collective: whether no rank failed; a rank that did not, but must
       stop for another, says so in its outcome. */
    bool allRanksCan(bool failedHere) {
        const int here = failedHere ? 1 : 0;
        int anywhere = 1;
        if (MPI_Allreduce(&here, &anywhere, 1, MPI_INT, MPI_MAX, comm_) != MPI_SUCCESS) {
            refuse(Refusal::PetscFailed, PETSC_ERR_MPI);
            return false;
        }
        if (anywhere != 0 && !failedHere) {
            othersFailed_ = true;
        }
        return anywhere == 0;
    }

    /* The matrix's parts: a MATSEQBAIJ its own, a MATMPIBAIJ its
       diagonal and off-diagonal MATSEQBAIJ */
    PetscErrorCode partsOf(Mat parts[2]) const {
        PetscFunctionBegin;
        parts[0] = B_;
        parts[1] = nullptr;
        if (size_ > 1) {
            PetscCall(MatMPIBAIJGetSeqBAIJ(B_, &parts[0], &parts[1], nullptr));
        }
        PetscFunctionReturn(0);
    }

    /* Collective: the MATBAIJ preallocated for exactly B's blocks, and its
       parts' values arrays for the fill */
    PetscErrorCode makeBlocks(const PetscInt* inRow, const PetscInt* outRow, PetscScalar* values[2]) {
        PetscFunctionBegin;
        const PetscInt m = static_cast<PetscInt>(rows_.size()), D = static_cast<PetscInt>(D_);
        PetscCall(MatCreate(comm_, &B_));
        PetscCall(MatSetSizes(B_, m, m, D, D));
        PetscCall(MatSetType(B_, size_ > 1 ? MATMPIBAIJ : MATSEQBAIJ));
        PetscCall(MatXAIJSetPreallocation(B_, static_cast<PetscInt>(M_), inRow, outRow, nullptr, nullptr));
        Mat parts[2];
        PetscCall(partsOf(parts));
        for (int p = 0; p < 2; ++p) {
            if (parts[p] != nullptr) {
                PetscCall(MatSeqBAIJGetArray(parts[p], &values[p]));
            }
        }
        PetscFunctionReturn(0);
    }

    /* Collective: the filled parts given their block columns, then PETSc's
       assembly (the off-diagonal part's columns made compact, the
       scatter of B*x), kept only if every rank's succeeds; how it ended,
       the lowest failing rank's failure on every rank. */
    CallFailure assembleBlocks() {
        const SplitArrays& s = arrays_.get();
        Mat parts[2] = {nullptr, nullptr};
        PetscInt* columns[2] = {s.j, s.oj};
        const PetscFailureWatch watch;
        PetscErrorCode e = partsOf(parts);
        for (int p = 0; p < 2 && parts[p] != nullptr; ++p) {
            if (e == 0) {
                e = MatSeqBAIJRestoreArray(parts[p], &partValues_[p]);
            }
            /* a part without blocks has no indices to give (nor rows to mark) */
            if (e == 0 && partBlocks_[p] > 0) {
                e = MatSeqBAIJSetColumnIndices(parts[p], columns[p]);
            }
        }
        arrays_.reset();
        if (e != 0) {
            refusePetsc(e, watch);
        }
        CallFailure agreed = agree(CallFailure::none());
        if (!agreed.failed()) {
            /* nothing was stashed for another rank: no exchange of it, and
               the option left as the user's later assemblies expect */
            e = MatSetOption(B_, MAT_NO_OFF_PROC_ENTRIES, PETSC_TRUE);
            if (e == 0) {
                e = MatAssemblyBegin(B_, MAT_FINAL_ASSEMBLY);
            }
            if (e == 0) {
                e = MatAssemblyEnd(B_, MAT_FINAL_ASSEMBLY);
            }
            if (e == 0) {
                e = MatSetOption(B_, MAT_NO_OFF_PROC_ENTRIES, PETSC_FALSE);
            }
            if (e != 0) {
                refusePetsc(e, watch);
            }
            agreed = agree(CallFailure::none());
        }
        if (agreed.failed()) {
            (void)MatDestroy(&B_);
        }
        return agreed;
    }

    /* The container that goes with the matrix and frees the arrays with it,
       made before the fill, where a failure here is still agreed by every
       rank: nothing local is left to fail between the matrix's collective
       creation and the agreement on it. */
    PetscErrorCode makeContainer() {
        PetscFunctionBegin;
        SplitArrays* held = nullptr;
        PetscCall(PetscNew(&held));
        PetscErrorCode e = PetscContainerCreate(PETSC_COMM_SELF, &container_);
        if (e == 0) {
            e = PetscContainerSetPointer(container_, held);
        }
        if (e == 0) {
            /* last: from here on the container frees `held` */
            e = PetscContainerSetUserDestroy(container_, destroySplitArrays);
        }
        if (e != 0) {
            (void)PetscContainerDestroy(&container_);
            (void)PetscFree(held);
            PetscCall(e);
        }
        held_ = held;
        PetscFunctionReturn(0);
    }

    /* Collective: the MATAIJ made on every rank on our arrays, then kept
       only if every rank made its own; otherwise every rank destroys what
       it made. How it ended, the lowest failing rank's failure on every
       rank. */
    CallFailure makeMatrix() {
        *held_ = arrays_.release();
        const PetscInt m = static_cast<PetscInt>(rows_.size()), D = static_cast<PetscInt>(D_);
        const PetscFailureWatch watch;
        /* one rank holds all of B in its diagonal part: a sequential
           matrix, as MatCreateAIJ makes there, which PETSc's own
           factorizations (ILU, ICC, LU) take */
        PetscErrorCode e = size_ == 1 ? MatCreateSeqAIJWithArrays(comm_, m, m, held_->i, held_->j, held_->a, &B_)
                                      : MatCreateMPIAIJWithSplitArrays(comm_, m, m, D, D, held_->i, held_->j,
                                                                       held_->a, held_->oi, held_->oj, held_->oa, &B_);
        if (e == 0) {
            e = PetscObjectCompose(reinterpret_cast<PetscObject>(B_), "bandtile_split_arrays",
                                   reinterpret_cast<PetscObject>(container_));
        }
        if (e != 0) {
            refusePetsc(e, watch);
        }
        const CallFailure agreed = agree(CallFailure::none());
        if (agreed.failed()) {
            /* the matrix goes before the arrays it reads */
            (void)MatDestroy(&B_);
        }
        /* the matrix holds the one reference left, or none */
        (void)PetscContainerDestroy(&container_);
        held_ = nullptr;
        return agreed;
    }

    /* pages the fill writes first */
    struct Pages {
        void* at;
        std::size_t bytes;
    };

    PhaseLog phases_;
    MPI_Comm comm_;
    int rank_, size_;
    MatrixView<Real, Index> A_;
    std::int64_t n_, k_;
    PetscInt localRows_;
    int workers_, cores_ = 1;
    Kind kind_;

    bool argumentsAgreed_ = false;
    CallFailure refusal_ = CallFailure::none();
    bool othersFailed_ = false;
    Range rows_;
    /* the ranks' counts of rows, as the first agreement found them */
    struct Split {
        std::int64_t mine = 0, first = 0, sum = 0, shown = 0;
        int firstBad[2] = {0, 0};
    } split_;
    std::int64_t D_ = 0, M_ = 1, entries_ = 0;
    OwnedArrays arrays_;
    std::vector<Pages> pages_;
    PetscContainer container_ = nullptr;
    SplitArrays* held_ = nullptr;  /* the container's, once it is made */
    CallFailure handedOver_ = CallFailure::none();
    /* with Blocks: the parts' values arrays PETSc lent the fill, and
       their blocks */
    PetscScalar* partValues_[2] = {nullptr, nullptr};
    /* the values of a part that has none: never written */
    PetscScalar noValues_[1] = {};
    std::int64_t partBlocks_[2] = {0, 0};
    Mat B_ = nullptr;
    bool kept_ = false;
};

}  // namespace bandtile::petsc::detail

#endif
