/*
 * Converts a 64-bit-indexed A into a ComplexSparse, from which an int-indexed source is then made.
 */
#include "sortedCopy.hpp"

#include "matrixPointer2SparseComplex.hpp"

#include <type_traits>

// Makes MatrixSource<mwIndex> the very type sortedCopy accepts.
static_assert(std::is_same_v<mwIndex, std::int64_t>, "Octave's MEX indices are 64-bit");

ComplexSparse sortedCopy(const bandtile::MatrixSource<std::int64_t>& A) { return matrixPointer2SparseComplex(A); }

bandtile::MatrixSource<int> sortedSource(const ComplexSparse& S, bool isComplex) { return sourceOf(S, isComplex); }
