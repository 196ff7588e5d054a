#ifndef BANDTILE_PETSC_SPLIT_ARRAYS_HPP
#define BANDTILE_PETSC_SPLIT_ARRAYS_HPP

#include "bandtile/MatrixView.hpp"
#include "call/populatePages.hpp"

#include <petscsys.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace bandtile::petsc::detail {

/* B's six arrays in the split form PETSc takes, allocated with PetscMalloc. */
struct SplitArrays {
    PetscInt* i = nullptr;
    PetscInt* j = nullptr;
    PetscScalar* a = nullptr;
    PetscInt* oi = nullptr;
    PetscInt* oj = nullptr;
    PetscScalar* oa = nullptr;
};

inline PetscErrorCode freeSplitArrays(SplitArrays& s) {
    PetscFunctionBegin;
    PetscCall(PetscFree(s.i));
    PetscCall(PetscFree(s.j));
    PetscCall(PetscFree(s.a));
    PetscCall(PetscFree(s.oi));
    PetscCall(PetscFree(s.oj));
    PetscCall(PetscFree(s.oa));
    PetscFunctionReturn(0);
}

/* the destroy callback of the container that makes the matrix own them */
inline PetscErrorCode destroySplitArrays(void* held) {
    PetscFunctionBegin;
    if (held != nullptr) {
        SplitArrays* s = static_cast<SplitArrays*>(held);
        PetscCall(freeSplitArrays(*s));
        PetscCall(PetscFree(s));
    }
    PetscFunctionReturn(0);
}

/* The arrays until the matrix takes them. */
class OwnedArrays {
public:
    OwnedArrays() = default;
    OwnedArrays(const OwnedArrays&) = delete;
    OwnedArrays& operator=(const OwnedArrays&) = delete;
    ~OwnedArrays() { reset(); }

    SplitArrays& get() { return s_; }
    void reset() {
        (void)freeSplitArrays(s_);
        s_ = SplitArrays{};
    }
    SplitArrays release() {
        const SplitArrays s = s_;
        s_ = SplitArrays{};
        return s;
    }

private:
    SplitArrays s_;
};

/* PETSc's values as the fill writes them: parts interleaved where its
   scalars are complex (the preprocessor's choice: a branch for the other
   scalar type would not compile) */
inline ValuesOut<PetscReal> scalarTarget(PetscScalar* a) {
#if defined(PETSC_USE_COMPLEX)
    return interleavedTarget(reinterpret_cast<std::complex<PetscReal>*>(a));
#else
    return realTarget<PetscReal>(a);
#endif
}

/* count T in *p, PETSC_ERR_MEM where no address space holds them:
   PetscMalloc1 forms count * sizeof(T) in size_t, which wraps for the
   counts a 64-bit PetscInt takes */
template <typename T>
PetscErrorCode allocate(std::int64_t count, T** p) {
    PetscFunctionBegin;
    *p = nullptr;
    if (count < 0 || static_cast<std::uint64_t>(count) >
                         static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T)) {
        PetscFunctionReturn(PETSC_ERR_MEM);
    }
    PetscCall(PetscMalloc1(static_cast<size_t>(count), p));
    PetscFunctionReturn(0);
}

}  // namespace bandtile::petsc::detail

#endif
