#ifndef BANDTILE_PYTHON_READ_ARGUMENTS_HPP
#define BANDTILE_PYTHON_READ_ARGUMENTS_HPP

#include "bandtile/MatrixView.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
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
   tuple (M, N, data, indices, indptr) of canonical compressed columns, data
   1-D contiguous of one of those dtypes, indices and indptr contiguous and
   both int32 or both int64. Throws bandtile::ConversionError for anything
   else, or for index arrays whose lengths do not fit N and indptr[N]. */
ReadMatrix readMatrix(pybind11::handle A);

/* n or k as a 64-bit integer: a Python or NumPy integer (anything with
   __index__), but not a bool; beyond 64 bits it is clamped, so that a huge
   value still counts as too large or as negative. Throws
   bandtile::ConversionError for other types; another failure of __index__
   propagates as the Python error it is. */
std::int64_t readInteger(pybind11::handle x);

}  // namespace bandtile::python

#endif
