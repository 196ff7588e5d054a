#ifndef BANDTILE_PETSC_LIBRARY_FLAVOUR_HPP
#define BANDTILE_PETSC_LIBRARY_FLAVOUR_HPP

#include <petscsys.h>

#include <string>

namespace bandtile::petsc::detail {

/* whether the PETSc headers bandtile is compiled with have complex scalars */
#if defined(PETSC_USE_COMPLEX)
constexpr bool kComplexScalars = true;
#else
constexpr bool kComplexScalars = false;
#endif

/* What bandtile's compiled code and the PETSc library it calls must share:
   the scalar type and PetscInt's width. A program compiled against one
   PETSc's headers and linked against another's library gets a wrong B
   without a word, so the library loaded is asked at run time. */
struct Flavour {
    int complexScalars = -1;  /* 1 complex, 0 real, -1 not known */
    int intBits = 0;          /* PetscInt's bits */
};

/* the flavour of the headers bandtile was compiled with */
constexpr Flavour builtFlavour() {
    Flavour f;
    f.complexScalars = kComplexScalars ? 1 : 0;
    f.intBits = static_cast<int>(8 * sizeof(PetscInt));
    return f;
}

/* The flavour of the PETSc library this process has loaded. PetscInt's
   width is the library's own answer for PETSC_INT (an enum the library
   sizes); its scalars are probed only once the widths agree, since every
   call that takes a PetscInt would otherwise be made with the wrong width:
   a vector of one scalar on two doubles {3, 4}, whose norm is 3 to a
   library of real scalars and 5 to one of complex scalars. Local; makes
   and destroys one sequential vector. */
PetscErrorCode loadedFlavour(Flavour* loaded);

/* Why a library of flavour `loaded` cannot serve code built for `built`:
   the refusal's text, or "" when they are alike. Pure. */
std::string flavourMismatch(const Flavour& built, const Flavour& loaded);

}  // namespace bandtile::petsc::detail

#endif
