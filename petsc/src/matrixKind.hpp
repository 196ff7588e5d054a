#ifndef BANDTILE_PETSC_MATRIX_KIND_HPP
#define BANDTILE_PETSC_MATRIX_KIND_HPP

#include <petscmat.h>

#include <cstring>

namespace bandtile::petsc::detail {

/* The matrix types createMat makes; any other is refused. Shell: the
   product createShell makes, which stores no entry (never a type asked
   for by name). */
enum class Kind { Aij, Baij, Unknown, Shell };

inline Kind kindOf(MatType type) {
    if (type != nullptr && std::strcmp(type, MATAIJ) == 0) {
        return Kind::Aij;
    }
    if (type != nullptr && std::strcmp(type, MATBAIJ) == 0) {
        return Kind::Baij;
    }
    return Kind::Unknown;
}

}  // namespace bandtile::petsc::detail

#endif
