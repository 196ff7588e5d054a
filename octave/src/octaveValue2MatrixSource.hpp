#ifndef BANDTILE_OCTAVE_VALUE_2_MATRIX_SOURCE_HPP
#define BANDTILE_OCTAVE_VALUE_2_MATRIX_SOURCE_HPP

#include "bandtile/MatrixView.hpp"

#include <octave/oct.h>

#include <variant>

/* A as Octave holds it: the matrix object that keeps its storage alive (a
   reference to Octave's own, not a copy) and the core's view of that storage. */
struct OctaveMatrixSource {
    std::variant<NDArray, ComplexNDArray, SparseMatrix, SparseComplexMatrix> held;
    bandtile::MatrixView<double, octave_idx_type> source;
    bool isComplex = false;
};

/* An Octave double array, full or sparse, real or complex, read in place
   through const access, so that no copy-on-write copy is made (a range or a
   diagonal matrix, which Octave does not keep element by element, is
   expanded by Octave). Throws bandtile::ConversionError for a value that is
   not a two-dimensional double or does not fit 32-bit rows, columns and
   stored entries; checks the sizes before anything is expanded. */
OctaveMatrixSource octaveValue2MatrixSource(const octave_value& value);

/* A 1 x 1 double as an int: the real part, truncated toward zero (a sparse
   1 x 1 that stores nothing is 0); NaN, infinities and values outside the
   int range give -2147483648. Throws bandtile::ConversionError for a
   non-double or non-1 x 1 value. */
int octaveValue2ScalarReal(const octave_value& value);

#endif
