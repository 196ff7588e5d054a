#ifndef BANDTILE_PETSC_PETSC_FAILURES_HPP
#define BANDTILE_PETSC_PETSC_FAILURES_HPP

#include <petscsys.h>

#include <cstring>

namespace bandtile::petsc::detail {

/* PETSc's errors while B is made, watched: each is returned as
   PetscReturnErrorHandler returns it (the call raises its own, agreed on
   every rank, at its end), and whether one was PETSc running out of memory
   is noted. PETSc 3.18's own allocation does not say PETSC_ERR_MEM: the
   error PetscMallocAlign raises carries its caller's line as the code and
   its caller's name as the message (MatXAIJSetPreallocation of a MATBAIJ
   returns 3291), so it is known by where it is raised. Pushed for a scope,
   popped with it. */
class PetscFailureWatch {
public:
    PetscFailureWatch() { pushed_ = PetscPushErrorHandler(note, &outOfMemory_) == 0; }
    ~PetscFailureWatch() {
        if (pushed_) {
            (void)PetscPopErrorHandler();
        }
    }
    PetscFailureWatch(const PetscFailureWatch&) = delete;
    PetscFailureWatch& operator=(const PetscFailureWatch&) = delete;

    bool outOfMemory() const { return outOfMemory_; }

private:
    static PetscErrorCode note(MPI_Comm, int, const char* function, const char*, PetscErrorCode code,
                               PetscErrorType, const char*, void* context) {
        if (code == PETSC_ERR_MEM || (function != nullptr && std::strcmp(function, "PetscMallocAlign") == 0)) {
            *static_cast<bool*>(context) = true;
        }
        return code;
    }

    bool outOfMemory_ = false;
    bool pushed_ = false;
};

}  // namespace bandtile::petsc::detail

#endif
