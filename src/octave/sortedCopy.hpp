#ifndef BANDTILE_SORTED_COPY_HPP
#define BANDTILE_SORTED_COPY_HPP

#include "ComplexSparse.hpp"
#include "MatrixSource.hpp"

#include <cstdint>

/* matrixPointer2SparseComplex and sourceOf for an A read from Octave, behind
   a header of their own: theirs brings mex.h, whose declarations clash with
   oct.h's. Octave's index type and the MEX interface's are both 64-bit. */
ComplexSparse sortedCopy(const bandtile::MatrixSource<std::int64_t>& A);
bandtile::MatrixSource<int> sortedSource(const ComplexSparse& S, bool isComplex);

#endif
