// bandtile._petsc: B across the ranks of a communicator as a petsc4py Mat,
// built by bandtile::petsc::createMat from A as the package's reader sees it.
// bandtile.petsc (python/bandtile/petsc.py) checks A, n and k first with the
// package's own rules and errors.

#include "PythonCall.hpp"
#include "agreement.hpp"
#include "createMatChecked.hpp"
#include "bandtile/petsc.hpp"
#include "call/check.hpp"
#include "readArguments.hpp"

#include <petsc4py/petsc4py.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

namespace py = pybind11;

namespace {

using bandtile::CallFailure;

/* This rank's local_rows as PetscInt takes it, or a ValueError: PETSc
   reads -1 as PETSC_DECIDE, and a Python int may pass PetscInt, so the
   range is checked here, before anything is narrowed. */
PetscInt localRowsOf(MPI_Comm c, const py::object& localRows) {
    if (localRows.is_none()) {
        return PETSC_DECIDE;
    }
    /* shown clamped to 64 bits: a Python int has no bound */
    const py::int_ value(localRows);
    const py::int_ low(std::numeric_limits<long long>::min()), high(std::numeric_limits<long long>::max());
    const long long given =
        value < low ? low.cast<long long>() : value > high ? high.cast<long long>() : value.cast<long long>();
    if (given < 0 || given > static_cast<long long>(PETSC_MAX_INT)) {
        int rank = 0;
        MPI_Comm_rank(c, &rank);
        throw py::value_error("bandtile: rank " + std::to_string(rank) + "'s local_rows is " + std::to_string(given) +
                              "; it must be None or an integer from 0 to " + std::to_string(PETSC_MAX_INT));
    }
    return static_cast<PetscInt>(given);
}

/* A refusal as it is sent to the other ranks: the exception's type name
   and its message. */
struct RefusalText {
    char text[1024] = {};
};

RefusalText refusalOf(py::handle type, py::handle value) {
    RefusalText r;
    const std::string name = py::str(type.attr("__name__")), message = py::str(value);
    std::strncpy(r.text, (name + "\n" + message).c_str(), sizeof r.text - 1);
    return r;
}

/* Collective, with the GIL released while the ranks wait for each other:
   whether any rank refused its arguments, the lowest such rank's
   refusal in `r` on every rank. -1 where none did. */
int agreeOnRefusals(MPI_Comm c, bool refused, RefusalText& r) {
    int rank = 0, size = 1;
    MPI_Comm_rank(c, &rank);
    MPI_Comm_size(c, &size);
    bandtile::petsc::detail::Agreement agreement;
    int e = 0;
    {
        py::gil_scoped_release released;
        e = bandtile::petsc::detail::agreeAcrossRanks(c, rank, size, refused, nullptr, 0, &r, sizeof r, &agreement);
    }
    if (e != MPI_SUCCESS) {
        throw std::runtime_error("bandtile: the ranks could not agree (MPI error " + std::to_string(e) + ")");
    }
    return agreement.refusing;
}

/* (rank, type name, message, code) of another rank's refusal, for
   bandtile.petsc to raise alike */
py::tuple refusedElsewhere(int rank, const RefusalText& r) {
    const std::string all(r.text);
    const std::size_t cut = all.find('\n');
    return py::make_tuple(rank, all.substr(0, cut), cut == std::string::npos ? std::string() : all.substr(cut + 1),
                          static_cast<int>(PETSC_ERR_ARG_WRONG));
}

/* (error code, message) of a PETSc error */
py::tuple petscError(PetscErrorCode code) {
    const char* generic = nullptr;
    char* specific = nullptr;
    PetscErrorMessage(code, &generic, &specific);
    return py::make_tuple(static_cast<int>(code), std::string(specific != nullptr ? specific : generic));
}

/* What bandtile.petsc refused on this rank before it called create: told
   to the other ranks, which wait in create's first agreement. */
void refuse(py::handle comm, py::handle error) {
    const MPI_Comm c = PyPetscComm_Get(comm.ptr());
    if (PyErr_Occurred() != nullptr || bandtile::petsc::detail::checkCommunicator(c) != 0) {
        PyErr_Clear();
        return;  /* no communicator to tell: the caller raises its own error */
    }
    RefusalText r = refusalOf(py::type::handle_of(error), error);
    agreeOnRefusals(c, true, r);
}

/* The Mat, or (error code, message) of the PETSc error every rank got. */
py::object create(py::handle A, py::handle n, py::handle k, py::handle comm, const py::object& local_rows,
                  int workers, const std::string& mat_type) {
    const MPI_Comm c = PyPetscComm_Get(comm.ptr());
    if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    /* nothing collective on a communicator no collective can be made on */
    if (const PetscErrorCode e = bandtile::petsc::detail::checkCommunicator(c); e != 0) {
        return petscError(e);
    }
    /* this rank's own checks, then one agreement: a rank that refused
       raises its own error, every other rank the same */
    bandtile::python::PythonCall call(A, n, k, bandtile::Order::Rows, 0);
    bandtile::CheckedOf<bandtile::python::PythonCall> checked;
    PetscInt localRows = PETSC_DECIDE;
    try {
        /* A, n and k read and checked as bandtile.bandtile reads and checks
           them, with its exceptions; what was read is what createMat is
           given, so that no code of the caller's (n's or k's __index__)
           runs after A's check */
        if (const CallFailure failure = bandtile::check(call, checked); failure.failed()) {
            call.raise(failure);
        }
        localRows = localRowsOf(c, local_rows);
    } catch (py::error_already_set& e) {
        RefusalText r = refusalOf(e.type(), e.value());
        agreeOnRefusals(c, true, r);
        throw;
    } catch (py::builtin_exception& e) {
        e.set_error();
        py::error_already_set raised;
        RefusalText r = refusalOf(raised.type(), raised.value());
        agreeOnRefusals(c, true, r);
        throw raised;
    }
    RefusalText r;
    if (const int refusing = agreeOnRefusals(c, false, r); refusing >= 0) {
        return refusedElsewhere(refusing, r);
    }
    Mat B = nullptr;
    PetscErrorCode code = 0;
    {
        /* the ranks wait for each other here: other Python threads go on */
        py::gil_scoped_release released;
        code = std::visit(
            [&](const auto& view) {
                using View = std::decay_t<decltype(view)>;
                const bandtile::Checked<View> one{view, checked.storage, checked.sizes, checked.geometry};
                return bandtile::petsc::detail::createMatChecked(c, one, &B, localRows, workers, mat_type.c_str());
            },
            checked.A);
    }
    if (code != 0) {
        return petscError(code);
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
          py::arg("workers"), py::arg("mat_type"));
    m.def("refuse", &refuse, py::arg("comm"), py::arg("error"));
}
