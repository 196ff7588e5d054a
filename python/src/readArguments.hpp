#ifndef BANDTILE_PYTHON_READ_ARGUMENTS_HPP
#define BANDTILE_PYTHON_READ_ARGUMENTS_HPP

#include "bandtile/MatrixView.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bandtile::python {

/* A as the fill reads it: values float or double, a compressed A's index
   arrays int32 or int64 (a full A's alternative is the int64 one). */
using AView = std::variant<MatrixView<float, std::int32_t>, MatrixView<float, std::int64_t>,
                           MatrixView<double, std::int32_t>, MatrixView<double, std::int64_t>>;

/* What reading A found: the view, B's value dtype (A's own), and whether
   it is complex. The view points into arrays the caller keeps alive. */
struct ReadMatrix {
    AView view;
    pybind11::dtype values;
    bool isComplex = false;
};

/* A as the package's Python side prepares it, read where it lies: a 2-D
   ndarray of float32, float64, complex64 or complex128 in native byte order
   with strides in whole elements (any order, negative and zero too), or a
   tuple (M, N, data, indices, indptr) of compressed columns, data 1-D
   contiguous of one of those dtypes, indices and indptr contiguous and both
   int32 or both int64, indptr of N + 1 starts. Throws
   bandtile::ConversionError for anything else. The view's capacity is what
   indices and data really hold: the core's check of A, not this reader,
   decides whether the starts and rows fit it. */
ReadMatrix readMatrix(pybind11::handle A);

/* A's rows and columns as its shape (an ndarray) or its tuple says, read
   before any of its arrays: what the error of a malformed A names. (0, 0)
   for anything else, which readMatrix refuses. */
std::pair<std::int64_t, std::int64_t> shapeOf(pybind11::handle A);

/* Whether indptr and indices, 1-D contiguous and both int32 or both int64,
   are compressed columns of a rows x cols matrix whose index and value
   arrays hold `values` and len(indices) positions (the lesser counts): the
   core's one check of A, for the package's Python side to run on any
   compressed format before SciPy's own code reads it. False for arrays of
   another kind. */
bool compressedWellFormed(pybind11::handle indptr, pybind11::handle indices, std::int64_t rows, std::int64_t cols,
                          std::int64_t values);

/* n or k, read once when the call starts, so that nothing its __index__
   does can come between A's check and the fill; what the call's order of
   checks finds when it reaches the argument. Any object with __index__
   (whatever else it carries) but not a bool (Python's, or NumPy's bool_
   and bool arrays, which have __index__ too). Beyond 64 bits the value is
   clamped, so that a huge one still counts as too large or as negative. */
class IntegerArgument {
public:
    explicit IntegerArgument(pybind11::handle x);

    /* the value; throws bandtile::ConversionError for an object that is not
       an integer, or the Python error its __index__ raised */
    std::int64_t value() const;
    /* the integer as Python writes it, for the messages */
    std::string text() const;

private:
    std::int64_t value_ = 0;
    pybind11::object index_;
    bool refused_ = false;
    std::optional<pybind11::error_already_set> raised_;
};

}  // namespace bandtile::python

#endif
