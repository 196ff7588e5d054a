// bandtile._petsc: B across the ranks of a communicator as a petsc4py Mat,
// built by bandtile::petsc::createMat from A as the package's reader sees it.
// bandtile.petsc (python/bandtile/petsc.py) checks A, n and k first with the
// package's own rules and errors.

#include "PythonCall.hpp"
#include "bandtile/petsc.hpp"
#include "call/runCall.hpp"
#include "readArguments.hpp"

#include <petsc4py/petsc4py.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace py = pybind11;

namespace {

using bandtile::CallFailure;

/* A, n and k read and checked in the call's fixed order, as
   bandtile.bandtile reads and checks them, so that what it refuses is
   refused here with its own exceptions; B's geometry too (64 bits). What
   was read is what createMat is given: nothing is read twice, and no code
   of the caller's (n's or k's __index__) runs after A's check. Rank-local:
   every rank passes the same A, n and k. */
bandtile::CheckedArguments<bandtile::python::PythonCall> checkAsThePackage(bandtile::python::PythonCall& call) {
    bandtile::CheckedArguments<bandtile::python::PythonCall> args;
    CallFailure failure = bandtile::checkCall(call, args);
    if (!failure.failed()) {
        failure = std::visit(
            [&](const auto& v) {
                bandtile::Geometry g;
                return bandtile::geometryOf(v, args.sizes, g);
            },
            args.A);
    }
    if (failure.failed()) {
        call.raise(failure);
    }
    return args;
}

/* Every rank's local_rows as PetscInt takes it, or a ValueError on every
   rank: PETSc reads -1 as PETSC_DECIDE, and a Python int may pass PetscInt,
   so the range is checked here, before anything is narrowed. Collective. */
PetscInt localRowsOf(MPI_Comm c, const py::object& localRows) {
    const bool decide = localRows.is_none();
    long long given = 0;
    bool fits = true;
    if (!decide) {
        /* shown clamped to 64 bits: a Python int has no bound */
        const py::int_ value(localRows);
        const py::int_ low(std::numeric_limits<long long>::min()), high(std::numeric_limits<long long>::max());
        given = value < low ? low.cast<long long>() : value > high ? high.cast<long long>() : value.cast<long long>();
        fits = given >= 0 && given <= static_cast<long long>(PETSC_MAX_INT);
    }
    int rank = 0, size = 1, first = 0;
    MPI_Comm_rank(c, &rank);
    MPI_Comm_size(c, &size);
    const int mine = fits ? size : rank;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, c);
    if (first < size) {
        long long shown = given;
        MPI_Bcast(&shown, 1, MPI_LONG_LONG, first, c);
        throw py::value_error("bandtile: rank " + std::to_string(first) + "'s local_rows is " + std::to_string(shown) +
                              "; it must be None or an integer from 0 to " + std::to_string(PETSC_MAX_INT));
    }
    return decide ? PETSC_DECIDE : static_cast<PetscInt>(given);
}

/* The Mat, or (error code, message) of the PETSc error every rank got. */
py::object create(py::handle A, py::handle n, py::handle k, py::handle comm, const py::object& local_rows,
                  int workers) {
    const MPI_Comm c = PyPetscComm_Get(comm.ptr());
    if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    bandtile::python::PythonCall call(A, n, k, bandtile::Order::Rows, 0);
    const auto args = checkAsThePackage(call);
    const PetscInt localRows = localRowsOf(c, local_rows);
    Mat B = nullptr;
    PetscErrorCode code = 0;
    {
        /* the ranks wait for each other here: other Python threads go on */
        py::gil_scoped_release released;
        code = std::visit(
            [&](const auto& view) {
                return bandtile::petsc::createMat(c, view, args.sizes.n, args.sizes.k, &B, localRows, workers);
            },
            args.A);
    }
    if (code != 0) {
        const char* generic = nullptr;
        char* specific = nullptr;
        PetscErrorMessage(code, &generic, &specific);
        return py::make_tuple(static_cast<int>(code), std::string(specific != nullptr ? specific : generic));
    }
    /* the Python object takes a reference of its own */
    PyObject* mat = PyPetscMat_New(B);
    MatDestroy(&B);
    if (mat == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(mat);
}

}  // namespace

PYBIND11_MODULE(_petsc, m) {
    if (import_petsc4py() < 0) {
        throw py::error_already_set();
    }
    m.doc() = "bandtile's PETSc front end; use bandtile.petsc.bandtile";
    m.def("create", &create, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("comm"), py::arg("local_rows"),
          py::arg("workers"));
}
