#include "convert/matrixPointer2SparseComplex.hpp"

#include "bandtile/bandtile.hpp"
#include "call/ConversionError.hpp"
#include "convert/mxArray2MatrixView.hpp"
#include "view2ComplexSparse.hpp"

ComplexSparse matrixPointer2SparseComplex(const mxArray* array) {
    const auto A = mxArray2MatrixView(array);
    /* the copy reads every start and row: only a well-formed A is copied */
    if (bandtile::inspectColumns(A) == bandtile::Storage::Malformed) {
        throw bandtile::ConversionError(bandtile::ConversionReason::MatrixMalformed);
    }
    return view2ComplexSparse(A);
}
