/*
 * Turns a failure the ranks have agreed on into a PETSc error with a code and a message. raise
 * looks first at this front end's own refusals, then at the failure kinds of the shared call flow,
 * and fills the text from the figures the failure carries. The figures' meaning depends on the
 * case, so each message must read them in the order in which they were stored. SETERRQ returns
 * from raise, so a case that uses it never reaches the next one.
 */
#include "refusals.hpp"

#include "libraryFlavour.hpp"

#include <string>

namespace bandtile::petsc::detail {

namespace {

// `which` is an AgreedArgument value. Rows and columns share one text because either means another
// shape; the stored count and the mix of values fall to the default, which says only that A
// differs.
const char* divergenceText(std::int64_t which) {
    switch (which) {
        case kN: return "bandtile: ranks passed different n";
        case kK: return "bandtile: ranks passed different k";
        case kType: return "bandtile: ranks passed different matrix types";
        case kARows:
        case kACols: return "bandtile: ranks passed different A (of different shapes)";
        case kAComplex: return "bandtile: ranks passed different A (complex on some ranks, real on others)";
        case kLocalRowsGiven: return "bandtile: local rows given on some ranks only (give them on every rank or on none)";
        default: return "bandtile: ranks passed different A";
    }
}

}  // namespace

PetscErrorCode raise(MPI_Comm comm, const CallFailure& f) {
    PetscFunctionBegin;
    // Figures are cast to PetscInt64 to match PetscInt64_FMT, whose width does not follow
    // PetscInt's, so an order too large for a 32-bit PetscInt still prints whole.
    const auto d = [&f](std::size_t i) { return static_cast<PetscInt64>(f.figure(i)); };
    if (f.kind() == ErrorKind::Refused) {
        switch (static_cast<Refusal>(f.refusal())) {
            // Leaves the inner switch with the kind still Refused, which the second switch does
            // not list, so it ends as an internal error and not as success.
            case Refusal::None: break;
            case Refusal::UnknownType:
                SETERRQ(comm, PETSC_ERR_SUP,
                        "bandtile: rank %" PetscInt64_FMT " asks for a matrix type bandtile does not make; give MATAIJ or MATBAIJ",
                        d(0));
            case Refusal::ComplexOnReal:
                SETERRQ(comm, PETSC_ERR_SUP, "bandtile: A is complex but PETSc's scalars are real");
            case Refusal::OrderBeyondPetscInt:
                SETERRQ(comm, PETSC_ERR_INT_OVERFLOW,
                        "bandtile: B's order %" PetscInt64_FMT " does not fit PetscInt (at most %" PetscInt64_FMT ")",
                        d(0), static_cast<PetscInt64>(PETSC_MAX_INT));
            case Refusal::NegativeLocalRows:
                SETERRQ(comm, PETSC_ERR_ARG_OUTOFRANGE,
                        "bandtile: rank %" PetscInt64_FMT " asks for %" PetscInt64_FMT
                        " local rows; give a count >= 0 or PETSC_DECIDE",
                        d(0), d(1));
            // For example, figures 1, 10 and 4 say that rank 1 asks for 10 rows where the block
            // size is 4.
            case Refusal::LocalRowsNotBlocks:
                SETERRQ(comm, PETSC_ERR_ARG_SIZ,
                        "bandtile: rank %" PetscInt64_FMT " asks for %" PetscInt64_FMT
                        " local rows, not a multiple of the block size %" PetscInt64_FMT
                        "; a MATBAIJ B gives each rank whole block rows",
                        d(0), d(1), d(2));
            case Refusal::LocalRowsSum:
                SETERRQ(comm, PETSC_ERR_ARG_SIZ,
                        "bandtile: the ranks' local rows add up to %" PetscInt64_FMT ", not to B's order %" PetscInt64_FMT,
                        d(0), d(1));
            case Refusal::EntriesBeyondPetscInt:
                SETERRQ(comm, PETSC_ERR_INT_OVERFLOW,
                        "bandtile: rank %" PetscInt64_FMT "'s rows of B hold %" PetscInt64_FMT
                        " entries, more than PetscInt counts (at most %" PetscInt64_FMT ")",
                        d(0), d(1), static_cast<PetscInt64>(PETSC_MAX_INT));
            case Refusal::OutOfMemory: SETERRQ(comm, PETSC_ERR_MEM, "bandtile: out of memory while building B");
            case Refusal::PetscFailed:
                // Figure 0 is itself the error code, so the caller gets PETSc's own code back
                // under bandtile's message.
                SETERRQ(comm, static_cast<PetscErrorCode>(d(0)), "bandtile: a PETSc or MPI call failed while building B");
            case Refusal::Diverged: SETERRQ(comm, PETSC_ERR_ARG_WRONG, "%s", divergenceText(d(0)));
            case Refusal::NullMat:
                SETERRQ(comm, PETSC_ERR_ARG_NULL, "bandtile: the Mat pointer is NULL on rank %" PetscInt64_FMT, d(0));
            case Refusal::LibraryMismatch: {
                // The four figures rebuild both flavours in the field order of Flavour, scalars
                // before bits; swapping them would still compile but give a wrong text.
                const Flavour built{static_cast<int>(d(0)), static_cast<int>(d(1))};
                const Flavour loaded{static_cast<int>(d(2)), static_cast<int>(d(3))};
                SETERRQ(comm, PETSC_ERR_LIB, "%s", flavourMismatch(built, loaded).c_str());
            }
        }
    }
    switch (f.kind()) {
        case ErrorKind::None: break;
        case ErrorKind::InvalidA:
            SETERRQ(comm, PETSC_ERR_ARG_OUTOFRANGE, "bandtile: A's column starts or row indices are out of range");
        // For example, a 4 x 8 A is refused: 8 / 4 = 2 blocks, and 2p+1 is odd.
        case ErrorKind::ADimension:
            SETERRQ(comm, PETSC_ERR_ARG_SIZ,
                    "bandtile: A is %" PetscInt64_FMT " x %" PetscInt64_FMT
                    "; it must be M x (2p+1)M for an M >= 1 and a p >= 0",
                    d(0), d(1));
        // The figures of a failed check are A's rows, A's columns, n and k, in that order: with 4,
        // 12, -1, 2 this shows figure 2, which is -1.
        case ErrorKind::NNegative:
            SETERRQ(comm, PETSC_ERR_ARG_OUTOFRANGE, "bandtile: n is %" PetscInt64_FMT "; it must be >= 0", d(2));
        case ErrorKind::KNegative:
            SETERRQ(comm, PETSC_ERR_ARG_OUTOFRANGE, "bandtile: k is %" PetscInt64_FMT "; it must be >= 0", d(3));
        case ErrorKind::BTooLarge:
            SETERRQ(comm, PETSC_ERR_INT_OVERFLOW, "bandtile: B's order or entries do not fit 64-bit integers");
        // Same code and text as Refusal::OutOfMemory, so a caller sees one error wherever the
        // memory ran out.
        case ErrorKind::OutOfMemory: SETERRQ(comm, PETSC_ERR_MEM, "bandtile: out of memory while building B");
        default: SETERRQ(comm, PETSC_ERR_LIB, "bandtile: internal error (%s)", f.what());
    }
    // Reached only for ErrorKind::None, so raise may be called on a call that succeeded and
    // returns 0.
    PetscFunctionReturn(0);
}

}  // namespace bandtile::petsc::detail
