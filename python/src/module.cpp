// bandtile's extension module for Python: the one call flow, with A read
// where NumPy keeps it and B written into arrays NumPy owns. The package's
// Python side prepares A and wraps B in SciPy's containers.

#include "PythonCall.hpp"
#include "product.hpp"

#include "call/runCall.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace py = pybind11;
using namespace bandtile;
using bandtile::python::PythonCall;

namespace {

Order orderOf(bool rows) { return rows ? Order::Rows : Order::Columns; }

/* B's arrays: (data, indices, indptr, order) */
py::tuple fill(py::handle A, py::handle n, py::handle k, bool rows, int workers) {
    PythonCall call(A, n, k, orderOf(rows), workers);
    const CallFailure failure = runCall(call);
    if (failure.failed()) {
        call.raise(failure);
    }
    const python::Compressed& B = call.result();
    return py::make_tuple(B.data, B.indices, B.indptr, B.order);
}

/* B's arrays in block-compressed form: (data, indices, indptr, order) */
py::tuple fillBlocks(py::handle A, py::handle n, py::handle k, int workers) {
    python::PythonBlockCall call(A, n, k, workers);
    const CallFailure failure = runCall(call);
    if (failure.failed()) {
        call.raise(failure);
    }
    const python::Compressed& B = call.result();
    return py::make_tuple(B.data, B.indices, B.indptr, B.order);
}

/* B's order and entries from the layout alone, nothing allocated: the
   call's own checks, then its layout */
py::tuple layout(py::handle A, py::handle n, py::handle k, bool rows) {
    PythonCall call(A, n, k, orderOf(rows), 0);
    CheckedOf<PythonCall> checked;
    CallFailure failure = check(call, checked);
    Layout found;
    if (!failure.failed()) {
        failure = guarded([&] {
            std::visit([&](const auto& v) { found = layOutBanded(subblocks2Strip(v, checked.geometry, orderOf(rows))); },
                       checked.A);
        });
    }
    if (failure.failed()) {
        call.raise(failure);
    }
    return py::make_tuple(found.geometry.D, found.entries);
}

/* the index dtype the call gives a B of this order and entry count */
py::dtype indexDtype(std::int64_t order, std::int64_t entries) {
    Layout l;
    l.geometry.D = order;
    l.entries = entries;
    return python::int32IndicesFit(l) ? py::dtype::of<std::int32_t>() : py::dtype::of<std::int64_t>();
}

}  // namespace

PYBIND11_MODULE(_bandtile, m) {
    m.doc() = "bandtile's compiled core; use bandtile.bandtile";
    m.def("fill", &fill, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("rows"), py::arg("workers"));
    m.def("fill_blocks", &fillBlocks, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("workers"));
    m.def("layout", &layout, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("rows"));
    m.def("index_dtype", &indexDtype, py::arg("order"), py::arg("entries"));
    /* the core's check of compressed columns, for what the Python side hands to SciPy */
    m.def("well_formed", &python::compressedWellFormed, py::arg("indptr"), py::arg("indices"), py::arg("rows"), py::arg("cols"),
          py::arg("values"));
    /* B X from A alone, for bandtile.operator */
    python::defineProduct(m);
}
