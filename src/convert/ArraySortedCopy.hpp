#ifndef BANDTILE_ARRAY_SORTED_COPY_HPP
#define BANDTILE_ARRAY_SORTED_COPY_HPP

#include "ComplexSparse.hpp"
#include "bandtile/MatrixView.hpp"
#include "convert/matrixPointer2SparseComplex.hpp"
#include "view2ComplexSparse.hpp"
#include "mex.h"

namespace bandtile {

/* The MEX front end's sorted copy of an unsorted A: the host array A was
   read from, read again and copied by matrixPointer2SparseComplex into the
   module's working matrix. Queries the host array (no allocation of the
   host's, nothing it reports as an error) on the calling thread. */
class ArraySortedCopy {
public:
    explicit ArraySortedCopy(const mxArray* array) : array_(array) {}

    /* the view is the one read from the array; the copy is the array's */
    template <typename Real, typename Index>
    MatrixView<double, int> make(const MatrixView<Real, Index>&, bool isComplex) {
        ComplexSparse converted = matrixPointer2SparseComplex(array_);
        return working_.hold(converted, isComplex);
    }
    void release() { working_.release(); }

private:
    const mxArray* array_;
    WorkingMatrix working_;
};

}  // namespace bandtile

#endif
