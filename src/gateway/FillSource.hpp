#ifndef BANDTILE_FILL_SOURCE_HPP
#define BANDTILE_FILL_SOURCE_HPP

#include "BandGeometry.hpp"
#include "ComplexSparse.hpp"
#include "MatrixSource.hpp"
#include "checkArgumentsInOrder.hpp"
#include "hasSortedColumns.hpp"
#include "layOutBanded.hpp"
#include "matrixPointer2SparseComplex.hpp"

#include <optional>

namespace bandtile {

/* A as the fill reads it, for either gateway: where the host keeps it, or,
   for a layout no host makes (rows out of order, positions stored twice), a
   sorted copy this object owns. */
template <typename Index>
class FillSource {
public:
    FillSource(const MatrixSource<Index>& inPlace, bool isComplex) : inPlace_(inPlace), isComplex_(isComplex) {}

    /* B's layout; A is sorted into a copy first where it must be. Nothing is
       allocated when A is read in place. */
    BandLayout layOut(const CheckedSizes& sizes) {
        const BandGeometry g = bandGeometry(inPlace_.rows, sizes.p, sizes.k, sizes.n);
        if (hasSortedColumns(inPlace_, g)) {
            return layOutBanded(inPlace_, g);
        }
        /* swapped in: the matrix type copies (and leaks if that copy runs
           out of memory) where it could move */
        ComplexSparse copy = matrixPointer2SparseComplex(inPlace_);
        sorted_.emplace();
        sorted_->swap(copy);
        return layOutBanded(sourceOf(*sorted_, isComplex_), g);
    }

    /* work(source) with the matrix the layout was made from */
    template <typename Work>
    void read(const Work& work) const {
        if (sorted_) {
            work(sourceOf(*sorted_, isComplex_));
        } else {
            work(inPlace_);
        }
    }

private:
    const MatrixSource<Index>& inPlace_;
    bool isComplex_;
    std::optional<ComplexSparse> sorted_;
};

}  // namespace bandtile

#endif
