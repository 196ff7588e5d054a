#include "readArguments.hpp"

#include "call/ConversionError.hpp"

#include <pybind11/complex.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <limits>

namespace py = pybind11;

namespace bandtile::python {

namespace {

/* exact dtype equivalence, native byte order included; no flags asked */
template <typename T>
bool holds(py::handle a) {
    return py::isinstance<py::array_t<T, 0>>(a);
}

/* the real values of a T array starting at data */
template <typename T>
struct Scalar {
    using Real = T;
    static ValuesIn<T> at(const void* data) { return realValues(static_cast<const T*>(data)); }
};
template <typename T>
struct Scalar<std::complex<T>> {
    using Real = T;
    static ValuesIn<T> at(const void* data) { return interleavedValues(static_cast<const std::complex<T>*>(data)); }
};

/* strides in bytes, as elements; a stride that is not a whole number of
   elements cannot be read in place (the Python side copies such an A) */
std::int64_t inElements(py::ssize_t stride, py::ssize_t itemsize) {
    if (stride % itemsize != 0) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    return static_cast<std::int64_t>(stride / itemsize);
}

template <typename T>
ReadMatrix readFull(const py::array& a) {
    using Real = typename Scalar<T>::Real;
    const py::ssize_t size = static_cast<py::ssize_t>(sizeof(T));
    ReadMatrix read{fullView<Real, std::int64_t>(a.shape(0), a.shape(1), Scalar<T>::at(a.data()),
                                                 inElements(a.strides(0), size), inElements(a.strides(1), size)),
                    a.dtype(), !std::is_floating_point_v<T>};
    return read;
}

template <typename T, typename Index>
ReadMatrix readCompressed(std::int64_t rows, std::int64_t cols, const py::array& data, const py::array& indices,
                          const py::array& indptr) {
    using Real = typename Scalar<T>::Real;
    /* the arrays' real lengths: the core's check holds the stored count to them */
    const std::int64_t capacity = std::min<std::int64_t>(indices.shape(0), data.shape(0));
    ReadMatrix read{compressedColumnsView<Real, Index>(rows, cols, static_cast<const Index*>(indptr.data()),
                                                       static_cast<const Index*>(indices.data()),
                                                       Scalar<T>::at(data.data()), capacity),
                    data.dtype(), !std::is_floating_point_v<T>};
    return read;
}

template <typename T>
ReadMatrix readCompressedOf(std::int64_t rows, std::int64_t cols, const py::array& data, const py::array& indices,
                            const py::array& indptr) {
    if (holds<std::int32_t>(indices) && holds<std::int32_t>(indptr)) {
        return readCompressed<T, std::int32_t>(rows, cols, data, indices, indptr);
    }
    if (holds<std::int64_t>(indices) && holds<std::int64_t>(indptr)) {
        return readCompressed<T, std::int64_t>(rows, cols, data, indices, indptr);
    }
    throw ConversionError(ConversionReason::MatrixMalformed);
}

/* a 1-D array read as one contiguous run */
py::array contiguous(py::handle x) {
    if (!py::isinstance<py::array>(x)) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    py::array a = py::reinterpret_borrow<py::array>(x);
    if (a.ndim() != 1 || (a.shape(0) > 1 && a.strides(0) != a.itemsize())) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    return a;
}

}  // namespace

ReadMatrix readMatrix(py::handle A) {
    if (py::isinstance<py::array>(A)) {
        const py::array a = py::reinterpret_borrow<py::array>(A);
        if (a.ndim() != 2) {
            throw ConversionError(ConversionReason::MatrixNotTwoDimensional);
        }
        if (holds<double>(a)) return readFull<double>(a);
        if (holds<float>(a)) return readFull<float>(a);
        if (holds<std::complex<double>>(a)) return readFull<std::complex<double>>(a);
        if (holds<std::complex<float>>(a)) return readFull<std::complex<float>>(a);
        throw ConversionError(ConversionReason::MatrixNotDouble);
    }
    if (!py::isinstance<py::tuple>(A) || py::len(A) != 5) {
        throw ConversionError(ConversionReason::MatrixNotDouble);
    }
    const py::tuple parts = py::reinterpret_borrow<py::tuple>(A);
    const std::int64_t rows = parts[0].cast<std::int64_t>(), cols = parts[1].cast<std::int64_t>();
    const py::array data = contiguous(parts[2]), indices = contiguous(parts[3]), indptr = contiguous(parts[4]);
    if (rows < 0 || cols < 0 || indptr.shape(0) != cols + 1) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    if (holds<double>(data)) return readCompressedOf<double>(rows, cols, data, indices, indptr);
    if (holds<float>(data)) return readCompressedOf<float>(rows, cols, data, indices, indptr);
    if (holds<std::complex<double>>(data)) return readCompressedOf<std::complex<double>>(rows, cols, data, indices, indptr);
    if (holds<std::complex<float>>(data)) return readCompressedOf<std::complex<float>>(rows, cols, data, indices, indptr);
    throw ConversionError(ConversionReason::MatrixNotDouble);
}

std::int64_t readInteger(py::handle x) {
    /* bool is an int to Python, and NumPy's bool_ still has __index__, but
       neither is a count */
    if (PyBool_Check(x.ptr())) {
        throw ConversionError(ConversionReason::ScalarNotDouble);
    }
    if (py::hasattr(x, "dtype") && py::str(x.attr("dtype").attr("kind")).cast<std::string>() == "b") {
        throw ConversionError(ConversionReason::ScalarNotDouble);
    }
    PyObject* index = PyNumber_Index(x.ptr());
    if (index == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            throw ConversionError(ConversionReason::ScalarNotDouble);
        }
        throw py::error_already_set();
    }
    const py::object value = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow > 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (overflow < 0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (v == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return static_cast<std::int64_t>(v);
}

}  // namespace bandtile::python
