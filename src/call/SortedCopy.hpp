#ifndef BANDTILE_SORTED_COPY_HPP
#define BANDTILE_SORTED_COPY_HPP

#include "ComplexSparse.hpp"
#include "bandtile/MatrixView.hpp"
#include "convert/matrixPointer2SparseComplex.hpp"

#include <optional>

namespace bandtile {

/* A compressed A whose rows are out of order or stored twice (a layout no
   host makes, but a faulty extension may return) as the core reads it: its
   sorted, summed copy, owned here. */
class SortedCopy {
public:
    template <typename Real, typename Index>
    MatrixView<double, int> make(const MatrixView<Real, Index>& A, bool isComplex) {
        /* swapped in: the matrix type copies (and leaks if that copy runs out
           of memory) where it could move */
        ComplexSparse copy = matrixPointer2SparseComplex(A);
        sorted_.emplace();
        sorted_->swap(copy);
        return viewOf(*sorted_, isComplex);
    }
    void release() { sorted_.reset(); }

private:
    std::optional<ComplexSparse> sorted_;
};

}  // namespace bandtile

#endif
