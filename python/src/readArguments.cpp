/*
 * Turns Python arguments into what the core reads, without copying A's values. A arrives as a 2-D
 * array or as a tuple (rows, cols, data, indices, indptr); its dtypes select a template instance,
 * which builds a view pointing into the caller's buffers, so those must outlive the view. Input
 * that cannot be read in place is refused with a ConversionError. An integer argument is converted
 * once, when its IntegerArgument is constructed, and a failure there is held back until value() is
 * called. The compressed-column check for Python answers with a bool instead of throwing.
 */
#include "readArguments.hpp"

#include "bandtile/Strip.hpp"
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
    // Without flags a sliced, transposed or read-only array matches too, so a caller that needs
    // one contiguous run must test for that separately.
    return py::isinstance<py::array_t<T, 0>>(a);
}

/* the real values of a T array starting at data */
template <typename T>
struct Scalar {
    using Real = T;
    // The cast trusts T, so holds<T> must have matched the array first.
    static ValuesIn<T> at(const void* data) { return realValues(static_cast<const T*>(data)); }
};
// Complex values are read as interleaved real and imaginary parts, and Real is the type of one
// part, so the views are typed by precision alone.
template <typename T>
struct Scalar<std::complex<T>> {
    using Real = T;
    static ValuesIn<T> at(const void* data) { return interleavedValues(static_cast<const std::complex<T>*>(data)); }
};

/* strides in bytes, as elements; a stride that is not a whole number of
   elements cannot be read in place (the Python side copies such an A) */
std::int64_t inElements(py::ssize_t stride, py::ssize_t itemsize) {
    // For doubles a stride of 16 bytes becomes 2 and one of -8 becomes -1, a reversed axis. A
    // stride of 12, as a field inside a packed record can have, leaves a remainder and is refused.
    if (stride % itemsize != 0) {
        throw ConversionError(ConversionReason::MatrixStrideNotWhole);
    }
    return static_cast<std::int64_t>(stride / itemsize);
}

// Expects a 2-D array whose dtype is T. Both strides are passed on, so row-major, column-major and
// sliced arrays are read through the same view. The last field marks complex values: a T that is
// not floating point is a std::complex here.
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
    // The view gets no strides, so all three arrays must be contiguous, which readMatrix ensures
    // through contiguous(). With 10 indices but 8 values the capacity is 8.
    ReadMatrix read{compressedColumnsView<Real, Index>(rows, cols, static_cast<const Index*>(indptr.data()),
                                                       static_cast<const Index*>(indices.data()),
                                                       Scalar<T>::at(data.data()), capacity),
                    data.dtype(), !std::is_floating_point_v<T>};
    return read;
}

// One Index type serves both index arrays, so an int32 array paired with an int64 one is refused
// as malformed, like any other index dtype.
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

/* whether a is 1-D and one contiguous run */
bool oneRun(const py::array& a) { return a.ndim() == 1 && (a.shape(0) <= 1 || a.strides(0) == a.itemsize()); }

/* a 1-D array read as one contiguous run */
py::array contiguous(py::handle x) {
    // The type is tested first because the borrow that follows does not check it. An array of one
    // element or none passes whatever its stride, as there is no next element to step to.
    if (!py::isinstance<py::array>(x) || !oneRun(py::reinterpret_borrow<py::array>(x))) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    return py::reinterpret_borrow<py::array>(x);
}

template <typename Index>
bool columnsWellFormed(const py::array& indptr, const py::array& indices, std::int64_t rows, std::int64_t cols,
                       std::int64_t values) {
    /* the check reads starts and rows; of the values it asks only that
       there are some where entries are, which the caller's count says */
    const double placeholder = 0;
    // The shorter length bounds the entries: 5 indices with values = 4 give a capacity of 4.
    const std::int64_t capacity = std::min<std::int64_t>(indices.shape(0), values);
    return wellFormed(compressedColumnsView<double, Index>(rows, cols, static_cast<const Index*>(indptr.data()),
                                                           static_cast<const Index*>(indices.data()),
                                                           realValues(&placeholder), capacity));
}

/* bool is an int to Python, and NumPy's bool_ (and a bool array) still has
   __index__, but neither is a count. Only a NumPy dtype is asked: another
   object's dtype attribute means what its own library says. */
bool isBool(py::handle x) {
    // Covers Python's own bool and NumPy's scalar bool; arrays are left to the dtype test below.
    if (PyBool_Check(x.ptr()) || py::isinstance(x, py::dtype::of<bool>().attr("type"))) {
        return true;
    }
    // An object without the attribute yields None, which fails the dtype test and so counts as not
    // bool.
    const py::object dtype = py::getattr(x, "dtype", py::none());
    return py::isinstance<py::dtype>(dtype) && py::reinterpret_borrow<py::dtype>(dtype).kind() == 'b';
}

}  // namespace

// The shape and type tests come before any view is built, as the view constructors are handed raw
// pointers. An array or tuple with another value dtype ends in MatrixNotDouble, and so does any
// other kind of object.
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
    // Compressed columns have one start for each column plus the end, so 3 columns need 4 starts
    // and an A without columns still needs 1. Just the lengths are compared here, not the starts
    // themselves.
    if (rows < 0 || cols < 0 || indptr.shape(0) != cols + 1) {
        throw ConversionError(ConversionReason::MatrixMalformed);
    }
    if (holds<double>(data)) return readCompressedOf<double>(rows, cols, data, indices, indptr);
    if (holds<float>(data)) return readCompressedOf<float>(rows, cols, data, indices, indptr);
    if (holds<std::complex<double>>(data)) return readCompressedOf<std::complex<double>>(rows, cols, data, indices, indptr);
    if (holds<std::complex<float>>(data)) return readCompressedOf<std::complex<float>>(rows, cols, data, indices, indptr);
    throw ConversionError(ConversionReason::MatrixNotDouble);
}

// An A with no shape to read gives (0, 0) instead of a refusal: PythonCall::readA calls this
// before readMatrix, which then refuses that A with the proper reason.
std::pair<std::int64_t, std::int64_t> shapeOf(py::handle A) {
    if (py::isinstance<py::array>(A)) {
        const py::array a = py::reinterpret_borrow<py::array>(A);
        return a.ndim() == 2 ? std::pair<std::int64_t, std::int64_t>(a.shape(0), a.shape(1))
                             : std::pair<std::int64_t, std::int64_t>(0, 0);
    }
    if (py::isinstance<py::tuple>(A) && py::len(A) == 5) {
        const py::tuple parts = py::reinterpret_borrow<py::tuple>(A);
        return {parts[0].cast<std::int64_t>(), parts[1].cast<std::int64_t>()};
    }
    return {0, 0};
}

// Applies the same demands as readMatrix to the index arrays: contiguous, one width for both, and
// cols + 1 starts.
bool compressedWellFormed(py::handle indptr, py::handle indices, std::int64_t rows, std::int64_t cols,
                          std::int64_t values) {
    if (!py::isinstance<py::array>(indptr) || !py::isinstance<py::array>(indices)) {
        return false;
    }
    const py::array starts = py::reinterpret_borrow<py::array>(indptr), rowIndices = py::reinterpret_borrow<py::array>(indices);
    // oneRun comes first because it establishes that the array is 1-D before its length is
    // compared.
    if (!oneRun(starts) || !oneRun(rowIndices) || cols < 0 || values < 0 || starts.shape(0) != cols + 1) {
        return false;
    }
    if (holds<std::int32_t>(starts) && holds<std::int32_t>(rowIndices)) {
        return columnsWellFormed<std::int32_t>(starts, rowIndices, rows, cols, values);
    }
    if (holds<std::int64_t>(starts) && holds<std::int64_t>(rowIndices)) {
        return columnsWellFormed<std::int64_t>(starts, rowIndices, rows, cols, values);
    }
    return false;
}

// Runs the caller's __index__ and sorts the outcome into a refusal, a kept exception or a value.
// Neither failure is thrown here, so a bad k does not get reported ahead of a problem found
// earlier in the checks.
IntegerArgument::IntegerArgument(py::handle x) {
    if (isBool(x)) {
        refused_ = true;
        return;
    }
    PyObject* index = PyNumber_Index(x.ptr());
    if (index == nullptr) {
        // A TypeError, as a float such as 3.0 causes, means x is not an integer and becomes a
        // plain refusal. Other exceptions belong to the caller's __index__ and are passed on
        // unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            refused_ = true;
        } else {
            // Constructing error_already_set also clears the pending error, so the Python calls
            // that follow do not run with one set.
            raised_.emplace();  /* kept until the checks reach this argument */
        }
        return;
    }
    index_ = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    // -1 is both a valid result and the mark of an error, so the pending exception decides; a
    // genuine -1 goes on as a value.
    if (overflow == 0 && v == -1 && PyErr_Occurred()) {
        raised_.emplace();
        return;
    }
    // Clamping keeps the sign and the fact of being huge: 10**30 becomes the largest 64-bit
    // integer and -10**30 the smallest. index_ still holds the exact number for messages.
    value_ = overflow > 0   ? std::numeric_limits<std::int64_t>::max()
             : overflow < 0 ? std::numeric_limits<std::int64_t>::min()
                            : static_cast<std::int64_t>(v);
}

// Throws the held failure at the moment the checks ask for this argument. A copy is thrown, so a
// second call fails in the same way.
std::int64_t IntegerArgument::value() const {
    if (raised_) {
        throw *raised_;
    }
    if (refused_) {
        throw ConversionError(ConversionReason::ScalarNotInteger);
    }
    return value_;
}

// Empty when no integer was obtained, since index_ is then unset.
std::string IntegerArgument::text() const { return index_ ? std::string(py::str(index_)) : std::string(); }

}  // namespace bandtile::python
