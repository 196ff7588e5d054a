/*
 * Supplies the core's call flow with what it needs from Python: a view of A, NumPy arrays for B to
 * be written into, and Python exceptions for failures. readA runs first and keeps A's shape, value
 * dtype and complexness in members. create then sizes B from the layout, and makeParts allocates
 * the arrays and hands out typed pointers into them. The stored shape feeds the error texts in
 * raise, and the stored dtype gives B the precision of A, so create depends on readA having
 * succeeded.
 */
#include "PythonCall.hpp"

#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace bandtile::python {

namespace {

// Held as 64 bits so that an order beyond int32 is compared without being narrowed first.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
/* how the core's message for an A changed during the call begins */
constexpr const char* kAChanged = "bandtile: A changed while it was read";

std::string shapeText(std::int64_t rows, std::int64_t cols) {
    return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

std::string typeName(py::handle x) { return py::str(py::type::handle_of(x).attr("__name__")); }

/* the shape error's reason, as the check that failed saw it */
std::string splitText(std::int64_t M, std::int64_t N) {
    // Meant for a shape that has already failed the check: the last reason is reached by
    // elimination, not tested.
    const std::string head = "A of shape " + shapeText(M, N) + " does not split into square blocks A_-p .. A_p: ";
    if (M == 0) {
        // Must come before the remainder below, which would otherwise divide by zero.
        return head + "it has no rows, so no block size";
    }
    if (N % M != 0) {
        // For instance 2 rows and 5 columns leave a remainder of 1.
        return head + "its " + std::to_string(N) + " columns are not a multiple of its " + std::to_string(M) + " rows";
    }
    // For instance 2 x 4 gives two blocks and no middle one, while 2 x 6 gives three, A_-1 .. A_1.
    return head + "its " + std::to_string(N) + " columns are an even multiple of its " + std::to_string(M) +
           " rows, so there is no central block A_0";
}

// The pointers go into buffers that B's arrays own, so they hold only while those arrays live.
// Index, Real and isComplex must match the arrays' dtypes, since the casts check nothing.
template <typename Index, typename Real>
BandedParts<Index, Real> partsOver(Compressed& B, bool isComplex) {
    BandedParts<Index, Real> parts;
    parts.inside.starts = static_cast<Index*>(B.indptr.mutable_data());
    parts.inside.indices = static_cast<Index*>(B.indices.mutable_data());
    void* data = B.data.mutable_data();
    parts.inside.values = isComplex ? interleavedTarget(static_cast<std::complex<Real>*>(data))
                                    : realTarget(static_cast<Real*>(data));
    return parts;
}

}  // namespace

bool int32IndicesFit(const Layout& layout) {
    // The order is tested on its own: at 2147483648 it is one past the int32 maximum, and B gets
    // int64 indices however few its entries.
    return indexFits<std::int32_t>(layout) && layout.geometry.D <= kInt32Max;
}

bool int32IndicesFit(const BlockLayout& layout) {
    // D is B's order in scalar rows, not block rows, so it can force int64 even where the block
    // indices themselves are small.
    return blockIndexFits<std::int32_t>(layout) && layout.geometry.D <= kInt32Max;
}

AView PythonCall::readA() {
    /* the shape first: a malformed A's error names it */
    std::tie(rows_, cols_) = shapeOf(A_);
    ReadMatrix read = readMatrix(A_);
    isComplex_ = read.isComplex;
    values_ = read.values;
    return read.view;
}

Parts PythonCall::makeParts(std::int64_t order, std::int64_t majors, std::int64_t indices, std::int64_t values,
                            std::int64_t M, bool narrow, bool isComplex) {
    // values_ is empty until readA has run, so calling this earlier would dereference nothing.
    const py::ssize_t indexSize = narrow ? 4 : 8, valueSize = values_->itemsize();
    /* arrays NumPy could not even size are B's size beyond 64 bits */
    const std::int64_t most = std::numeric_limits<py::ssize_t>::max();
    // Dividing the limit keeps the test itself from overflowing. The starts use >= because majors
    // + 1 of them are allocated below.
    if (values > most / valueSize || majors >= most / indexSize) {
        raise(CallFailure::of(ErrorKind::BTooLarge));
    }
    const py::dtype index = narrow ? py::dtype::of<std::int32_t>() : py::dtype::of<std::int64_t>();
    const auto size = [](std::int64_t x) { return static_cast<py::ssize_t>(x); };
    Compressed B;
    B.order = order;
    /* a block form's data is (blocks, M, M); an entry form's one value an entry */
    B.data = M > 0 ? py::array(*values_, std::vector<py::ssize_t>{size(indices), size(M), size(M)})
                   : py::array(*values_, std::vector<py::ssize_t>{size(values)});
    B.indices = py::array(index, std::vector<py::ssize_t>{size(indices)});
    B.indptr = py::array(index, std::vector<py::ssize_t>{size(majors + 1)});
    // The item size alone is ambiguous: 8 bytes is complex64 when A is complex but float64 when it
    // is real.
    const bool single = valueSize == (isComplex ? 8 : 4);
    // Stored before the pointers are taken, so the arrays outlive this function; discard() drops
    // them and leaves the returned parts dangling.
    made_ = std::move(B);
    if (narrow) {
        return single ? Parts(partsOver<std::int32_t, float>(*made_, isComplex))
                      : Parts(partsOver<std::int32_t, double>(*made_, isComplex));
    }
    return single ? Parts(partsOver<std::int64_t, float>(*made_, isComplex))
                  : Parts(partsOver<std::int64_t, double>(*made_, isComplex));
}

Parts PythonCall::create(const Layout& layout, bool isComplex) {
    // The zero block size selects one-dimensional data, with one index for each value.
    return makeParts(layout.geometry.D, layout.geometry.D, layout.entries, layout.entries, 0,
                     int32IndicesFit(layout), isComplex);
}

Parts PythonBlockCall::create(const BlockLayout& layout, bool isComplex) {
    // Starts count block rows and indices count blocks: 5 blocks with M = 2 need 5 indices but 20
    // values, in data of shape (5, 2, 2).
    return makeParts(layout.geometry.D, layout.geometry.L, layout.blocks, layout.valuesOf(layout.blocks),
                     layout.geometry.M, int32IndicesFit(layout), isComplex);
}

// Needs the GIL, as it creates Python exceptions. Cases that break out of the switch end in the
// internal error at the bottom.
void PythonCall::raise(const CallFailure& failure) const {
    const std::string n = nRead_.text(), k = kRead_.text();
    switch (failure.kind()) {
        case ErrorKind::InvalidA:
            if (failure.reason() == ConversionReason::MatrixNotTwoDimensional) {
                throw py::value_error("A must be 2-D");
            }
            if (failure.reason() == ConversionReason::MatrixMalformed ||
                failure.reason() == ConversionReason::MatrixStrideNotWhole) {
                throw py::value_error("A is malformed: its indptr, indices or data do not fit its shape " +
                                      shapeText(rows_, cols_));
            }
            // Reached for the remaining reasons, where the kind of object is at fault and so its
            // type is named.
            throw py::type_error("A must be a 2-D NumPy array or a scipy.sparse matrix, not " + typeName(A_));
        case ErrorKind::ADimension:
            throw py::value_error(splitText(rows_, cols_));
        case ErrorKind::InvalidN:
            throw py::type_error("n must be an integer, not " + typeName(n_));
        case ErrorKind::NNegative:
            throw py::value_error("n must be non-negative, got " + n);
        case ErrorKind::InvalidK:
            throw py::type_error("k must be an integer, not " + typeName(k_));
        case ErrorKind::KNegative:
            throw py::value_error("k must be non-negative, got " + k);
        case ErrorKind::NTooLarge:
        case ErrorKind::BTooLarge:
            throw py::value_error("n=" + n + " is too large for A of shape " + shapeText(rows_, cols_) +
                                  ": B's order or entries do not fit 64-bit integers");
        case ErrorKind::OutOfMemory:
            PyErr_SetString(PyExc_MemoryError, "out of memory in bandtile's own working arrays while building B");
            // Carries the MemoryError just set through C++ as an exception, which pybind11 hands
            // back to Python.
            throw py::error_already_set();
        case ErrorKind::InternalError:
            /* the core's word for an A changed during the call (see
               storageCheck.hpp): the caller's doing, not ours, so said as
               the core says it */
            if (std::string(failure.what()).rfind(kAChanged, 0) == 0) {
                // The search from position 0 matches only a message that begins with the prefix;
                // such a message goes out without the internal error wording.
                throw std::runtime_error(failure.what());
            }
            break;
        case ErrorKind::InvalidNumInputs:
        case ErrorKind::InvalidNumOutputs:
        case ErrorKind::Refused:
        case ErrorKind::None:
            break;
    }
    throw std::runtime_error(std::string("bandtile: internal error: ") + failure.what());
}

}  // namespace bandtile::python
