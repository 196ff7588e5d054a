// bandtile._petsc: B across the ranks of a communicator as a petsc4py Mat,
// built by bandtile::petsc::createMat (or applied from A alone, a MATSHELL of
// createShell) from A as the package's reader sees it.
// bandtile.petsc (python/bandtile/petsc.py) checks A, n and k first with the
// package's own rules and errors.

#include "PythonCall.hpp"
#include "agreement.hpp"
#include "createChecked.hpp"
#include "bandtile/petsc.hpp"
#include "call/check.hpp"
#include "readArguments.hpp"

#include <petsc4py/petsc4py.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace py = pybind11;

namespace {

using bandtile::CallFailure;

int rankOf(MPI_Comm c) {
    int rank = 0;
    MPI_Comm_rank(c, &rank);
    return rank;
}

/* This rank's local_rows as PetscInt takes it, or a ValueError: PETSc
   reads -1 as PETSC_DECIDE, and a Python int may pass PetscInt, so the
   range is checked here, on the Python int itself (clamped to 64 bits
   first, one past a 64-bit PetscInt would pass), before it is narrowed. */
PetscInt localRowsOf(MPI_Comm c, const py::object& localRows) {
    if (localRows.is_none()) {
        return PETSC_DECIDE;
    }
    const py::int_ value(localRows);
    const py::int_ low(std::numeric_limits<long long>::min()), high(std::numeric_limits<long long>::max());
    if (value < py::int_(0) || value > py::int_(static_cast<long long>(PETSC_MAX_INT))) {
        /* a Python int has no bound, and its decimal text past 4300 digits
           raises: one beyond 64 bits is shown by the bound it passes */
        const std::string given = value < low    ? "less than " + std::to_string(low.cast<long long>())
                                  : value > high ? "greater than " + std::to_string(high.cast<long long>())
                                                 : std::to_string(value.cast<long long>());
        throw py::value_error("bandtile: rank " + std::to_string(rankOf(c)) + "'s local_rows is " + given +
                              "; it must be None or an integer from 0 to " + std::to_string(PETSC_MAX_INT));
    }
    return static_cast<PetscInt>(value.cast<long long>());
}

/* A refusal as it crosses ranks: its exception type's name and its
   message, each in UTF-8 with lone surrogates kept ("surrogatepass"), so
   that any text Python can raise arrives as it was; their lengths travel
   in the agreement, the bytes after it. */
struct RefusalSizes {
    std::int64_t name = 0;
    std::int64_t message = 0;
};

/* text (a new reference, or null where getting it failed) as UTF-8 bytes,
   or `otherwise`: never raises, since the other ranks are still to be told */
py::object utf8Of(PyObject* text, const char* otherwise) {
    const py::object owned = py::reinterpret_steal<py::object>(text);
    PyObject* bytes = text != nullptr && PyUnicode_Check(text) != 0
                          ? PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass")
                          : nullptr;
    if (bytes == nullptr) {
        PyErr_Clear();
        bytes = PyBytes_FromString(otherwise);
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::object>(bytes);
}

/* this rank's refusal as it is sent; a message whose str() raises is
   shown as Python's own traceback shows it */
struct OwnRefusal {
    py::object name, message;  /* bytes; null only where memory ran out */
};

OwnRefusal refusalOf(py::handle type, py::handle value) {
    return {utf8Of(PyObject_GetAttrString(type.ptr(), "__name__"), "?"),
            utf8Of(PyObject_Str(value.ptr()), "<exception str() failed>")};
}

std::int64_t sizeOf(const py::object& bytes) { return bytes ? PyBytes_GET_SIZE(bytes.ptr()) : 0; }

/* Collective: `bytes` bytes broadcast from root into `at`, in pieces of
   one size on every rank; a rank with nowhere to keep them (at == null)
   takes part all the same. */
int broadcastText(MPI_Comm c, int root, char* at, std::int64_t bytes) {
    constexpr std::int64_t kPiece = 1 << 16;
    char scratch[kPiece];
    for (std::int64_t done = 0; done < bytes; done += kPiece) {
        const int piece = static_cast<int>(std::min(kPiece, bytes - done));
        const int e = MPI_Bcast(at != nullptr ? at + done : scratch, piece, MPI_BYTE, root, c);
        if (e != MPI_SUCCESS) {
            return e;
        }
    }
    return MPI_SUCCESS;
}

/* The lowest refusing rank (-1: none) and its refusal's text, on every rank. */
struct Told {
    int rank = -1;
    std::string name, message;
    bool kept = true;  /* false: this rank had no memory for the text */
};

/* Collective, with the GIL released while the ranks wait for each other:
   whether any rank refused its arguments (`mine`, null where this one did
   not), and the lowest such rank's refusal, whole, on every rank. */
Told agreeOnRefusals(MPI_Comm c, const OwnRefusal* mine) {
    const int rank = rankOf(c);
    int size = 1;
    MPI_Comm_size(c, &size);
    RefusalSizes sizes;
    if (mine != nullptr) {
        sizes = {sizeOf(mine->name), sizeOf(mine->message)};
    }
    bandtile::petsc::detail::Agreement agreement;
    Told told;
    int e = 0;
    {
        py::gil_scoped_release released;
        e = bandtile::petsc::detail::agreeAcrossRanks(c, rank, size, mine != nullptr, nullptr, 0, &sizes,
                                                      sizeof sizes, &agreement);
        told.rank = agreement.refusing;
        if (e == MPI_SUCCESS && told.rank >= 0) {
            char* name = nullptr;
            char* message = nullptr;
            if (told.rank == rank) {
                name = sizes.name > 0 ? PyBytes_AS_STRING(mine->name.ptr()) : nullptr;
                message = sizes.message > 0 ? PyBytes_AS_STRING(mine->message.ptr()) : nullptr;
            } else {
                try {
                    told.name.resize(static_cast<std::size_t>(sizes.name));
                    told.message.resize(static_cast<std::size_t>(sizes.message));
                    name = told.name.data();
                    message = told.message.data();
                } catch (const std::bad_alloc&) {
                    told.kept = false;
                }
            }
            e = broadcastText(c, told.rank, name, sizes.name);
            if (e == MPI_SUCCESS) {
                e = broadcastText(c, told.rank, message, sizes.message);
            }
        }
    }
    if (e != MPI_SUCCESS) {
        throw std::runtime_error("bandtile: the ranks could not agree (MPI error " + std::to_string(e) + ")");
    }
    if (!told.kept) {
        throw std::bad_alloc();
    }
    return told;
}

/* (rank, type name, message, code) of another rank's refusal, for
   bandtile.petsc to raise alike */
py::tuple refusedElsewhere(const Told& told) {
    const auto text = [](const std::string& bytes) {
        PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogatepass");
        if (s == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::str>(s);
    };
    return py::make_tuple(told.rank, text(told.name), text(told.message), static_cast<int>(PETSC_ERR_ARG_WRONG));
}

/* The error being handled as a Python one: a C++ exception thrown while
   this rank read its arguments is told to the others like any. */
py::error_already_set raisedNow() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        return e;
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "bandtile: an unknown C++ exception");
    }
    return py::error_already_set();
}

/* (error code, message) of a PETSc error */
py::tuple petscError(PetscErrorCode code) {
    const char* generic = nullptr;
    char* specific = nullptr;
    PetscErrorMessage(code, &generic, &specific);
    return py::make_tuple(static_cast<int>(code), std::string(specific != nullptr ? specific : generic));
}

/* What bandtile.petsc refused on this rank before it called create, told
   to the other ranks, which wait in create's first agreement: None where
   this rank is the lowest that refused (it raises its own error), else
   (rank, type name, message, code) of that rank's refusal, which every
   rank raises. */
py::object refuse(py::handle comm, py::handle error) {
    const MPI_Comm c = PyPetscComm_Get(comm.ptr());
    if (PyErr_Occurred() != nullptr || bandtile::petsc::detail::checkCommunicator(c) != 0) {
        PyErr_Clear();
        return py::none();  /* no communicator to tell: the caller raises its own error */
    }
    const OwnRefusal mine = refusalOf(py::type::handle_of(error), error);
    const Told told = agreeOnRefusals(c, &mine);
    if (told.rank == rankOf(c)) {
        return py::none();
    }
    return refusedElsewhere(told);
}

/* The Mat `make` gives (createMatChecked or createShellChecked, with the
   arguments read and checked here), or (error code, message) of the PETSc
   error every rank got. */
template <typename Make>
py::object made(py::handle A, py::handle n, py::handle k, py::handle comm, const py::object& local_rows,
                const Make& make) {
    const MPI_Comm c = PyPetscComm_Get(comm.ptr());
    if (PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    /* nothing collective on a communicator no collective can be made on */
    if (const PetscErrorCode e = bandtile::petsc::detail::checkCommunicator(c); e != 0) {
        return petscError(e);
    }
    /* this rank's own checks, then one agreement: every rank raises the
       lowest refusing rank's error, that rank its own */
    bandtile::python::PythonCall call(A, n, k, bandtile::Order::Rows, 0);
    bandtile::CheckedOf<bandtile::python::PythonCall> checked;
    PetscInt localRows = PETSC_DECIDE;
    std::optional<py::error_already_set> raised;
    try {
        /* A, n and k read and checked as bandtile.bandtile reads and checks
           them, with its exceptions; what was read is what the PETSc call
           is given, so that no code of the caller's (n's or k's __index__)
           runs after A's check */
        if (const CallFailure failure = bandtile::check(call, checked); failure.failed()) {
            call.raise(failure);
        }
        localRows = localRowsOf(c, local_rows);
    } catch (...) {
        raised = raisedNow();
    }
    std::optional<OwnRefusal> mine;
    if (raised) {
        mine = refusalOf(raised->type(), raised->value());
    }
    const Told told = agreeOnRefusals(c, mine ? &*mine : nullptr);
    if (raised && told.rank == rankOf(c)) {
        throw *raised;
    }
    if (told.rank >= 0) {
        return refusedElsewhere(told);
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
                return make(c, one, &B, localRows);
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

/* B stored, of mat_type */
py::object create(py::handle A, py::handle n, py::handle k, py::handle comm, const py::object& local_rows,
                  int workers, const std::string& mat_type) {
    return made(A, n, k, comm, local_rows, [&](MPI_Comm c, const auto& checked, Mat* B, PetscInt localRows) {
        return bandtile::petsc::detail::createMatChecked(c, checked, B, localRows, workers, mat_type.c_str());
    });
}

/* B applied from A alone, a MATSHELL */
py::object shell(py::handle A, py::handle n, py::handle k, py::handle comm, const py::object& local_rows,
                 int workers) {
    return made(A, n, k, comm, local_rows, [&](MPI_Comm c, const auto& checked, Mat* B, PetscInt localRows) {
        return bandtile::petsc::detail::createShellChecked(c, checked, B, localRows, workers);
    });
}

}  // namespace

PYBIND11_MODULE(_petsc, m) {
    if (import_petsc4py() < 0) {
        throw py::error_already_set();
    }
    m.doc() = "bandtile's PETSc front end; use bandtile.petsc.bandtile and bandtile.petsc.operator";
    m.def("create", &create, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("comm"), py::arg("local_rows"),
          py::arg("workers"), py::arg("mat_type"));
    m.def("shell", &shell, py::arg("A"), py::arg("n"), py::arg("k"), py::arg("comm"), py::arg("local_rows"),
          py::arg("workers"));
    m.def("refuse", &refuse, py::arg("comm"), py::arg("error"));
}
