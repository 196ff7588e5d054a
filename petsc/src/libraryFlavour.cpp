/*
 * Finds which scalar type and PetscInt width the loaded PETSc library has, and words the refusal
 * when they differ from the build's. loadedFlavour takes the width first and leaves the scalars at
 * -1 if it differs, which described then omits from the text.
 */
#include "libraryFlavour.hpp"

#include <petscvec.h>

namespace bandtile::petsc::detail {

PetscErrorCode loadedFlavour(Flavour* loaded) {
    PetscFunctionBegin;
    size_t intBytes = 0;
    PetscCall(PetscDataTypeGetSize(PETSC_INT, &intBytes));
    loaded->intBits = static_cast<int>(8 * intBytes);
    loaded->complexScalars = -1;
    if (loaded->intBits != builtFlavour().intBits) {
        PetscFunctionReturn(0);
    }
    /* one PetscScalar of ours, whatever the library takes it for */
    PetscReal buffer[2] = {3, 4};
    Vec probe = nullptr;
    PetscCall(VecCreateSeqWithArray(PETSC_COMM_SELF, 1, 1, reinterpret_cast<const PetscScalar*>(buffer), &probe));
    PetscReal norm = 0;
    // The error is held, not raised at once, so that the probe is destroyed before a failed norm
    // returns.
    const PetscErrorCode e = VecNorm(probe, NORM_2, &norm);
    PetscCall(VecDestroy(&probe));
    PetscCall(e);
    // 4 lies between the two possible norms, 3 and 5, so rounding cannot change the answer.
    loaded->complexScalars = norm > 4 ? 1 : 0;
    PetscFunctionReturn(0);
}

namespace {

std::string described(const Flavour& f) {
    const std::string bits = std::to_string(f.intBits) + "-bit PetscInt";
    if (f.complexScalars < 0) {
        return bits;
    }
    return std::string(f.complexScalars != 0 ? "complex" : "real") + " scalars and " + bits;
}

}  // namespace

std::string flavourMismatch(const Flavour& built, const Flavour& loaded) {
    if (built.complexScalars == loaded.complexScalars && built.intBits == loaded.intBits) {
        return "";
    }
    return "bandtile: bandtile was built for PETSc with " + described(built) +
           ", but the PETSc library loaded has " + described(loaded) + "; link the PETSc bandtile was built with";
}

}  // namespace bandtile::petsc::detail
