#include "product.hpp"

#include "PythonCall.hpp"

#include "bandtile/BandProduct.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/SortedCopy.hpp"
#include "call/check.hpp"
#include "call/guarded.hpp"
#include "call/runProduct.hpp"
#include "call/threadCount.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace py = pybind11;

namespace bandtile::python {

namespace {

/* An array's values as a column-major panel: a 1-D array is one column;
   steps are whole values, positive, and the columns' step a multiple of
   the rows' one (ld = that multiple, at least the row count). */
struct Strided {
    std::int64_t rows = 0, cols = 0, ld = 1, step = 1;
};

Strided stridedOf(const py::array& a) {
    if (a.ndim() != 1 && a.ndim() != 2) {
        throw std::invalid_argument("bandtile: a panel is a 1-D or 2-D array");
    }
    const std::int64_t size = a.itemsize();
    Strided s;
    s.rows = a.shape(0);
    s.cols = a.ndim() == 2 ? a.shape(1) : 1;
    s.ld = std::max<std::int64_t>(s.rows, 1);
    if (s.rows == 0 || s.cols == 0) {
        return s;  /* no value is read or written: NumPy's strides are anything */
    }
    if (s.rows > 1) {
        const std::int64_t stride = a.strides(0);
        if (stride <= 0 || stride % size != 0) {
            throw std::invalid_argument("bandtile: a panel's rows must lie a positive whole number of values apart");
        }
        s.step = stride / size;
    }
    if (s.cols > 1) {
        const std::int64_t stride = a.strides(1), unit = s.step * size;
        if (stride <= 0 || stride % unit != 0 || stride / unit < s.rows) {
            throw std::invalid_argument("bandtile: a panel's columns must lie apart by whole columns of its rows");
        }
        s.ld = stride / unit;
    }
    return s;
}

/* the values of an array whose data the core reads as Reals */
template <typename Real>
void checkAligned(const py::array& a) {
    if (reinterpret_cast<std::uintptr_t>(a.data()) % alignof(Real) != 0) {
        throw std::invalid_argument("bandtile: a panel's values must be aligned");
    }
}

/* whether a holds Real values, or complex ones of that precision (exact
   dtype, native byte order); else std::invalid_argument */
template <typename Real>
bool complexOf(const py::array& a) {
    if (py::isinstance<py::array_t<Real, 0>>(a)) {
        return false;
    }
    if (py::isinstance<py::array_t<std::complex<Real>, 0>>(a)) {
        return true;
    }
    throw std::invalid_argument(std::string("bandtile: a panel of this product holds ") +
                                (std::is_same_v<Real, float> ? "float32 or complex64" : "float64 or complex128") +
                                " values");
}

template <typename Real>
PanelIn<Real> panelIn(const py::array& a) {
    const bool complex = complexOf<Real>(a);
    const Strided s = stridedOf(a);
    checkAligned<Real>(a);
    const Real* re = static_cast<const Real*>(a.data());
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(complex ? 2 * s.step : s.step);
    return {ValuesIn<Real>{re, complex && re != nullptr ? re + 1 : nullptr, step}, s.rows, s.cols, s.ld};
}

template <typename Real>
PanelOut<Real> panelOut(py::array& a) {
    const bool complex = complexOf<Real>(a);
    if (!a.writeable()) {
        throw std::invalid_argument("bandtile: the product's target is read-only");
    }
    const Strided s = stridedOf(a);
    checkAligned<Real>(a);
    Real* re = static_cast<Real*>(a.mutable_data());
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(complex ? 2 * s.step : s.step);
    return {ValuesOut<Real>{re, complex && re != nullptr ? re + 1 : nullptr, step}, s.rows, s.cols, s.ld};
}

Op opOf(int op) {
    switch (op) {
        case 0:
            return Op::Plain;
        case 1:
            return Op::Transpose;
        case 2:
            return Op::Adjoint;
        default:
            throw std::invalid_argument("bandtile: op is 0 (B), 1 (its transpose) or 2 (its adjoint)");
    }
}

/* How the core's work ended: what it refused (its own message) or the
   failure it met, kept until Python's exception can be raised */
struct Outcome {
    std::string refusal;
    CallFailure failure = CallFailure::none();
};

/* Runs the core's work, which touches no Python object (so it may run
   without the GIL) */
template <typename Work>
Outcome attempt(const Work& work) {
    Outcome outcome;
    outcome.failure = guarded([&] {
        try {
            work();
        } catch (const std::invalid_argument& e) {
            outcome.refusal = e.what();
        }
    });
    return outcome;
}

/* the Python exception of an outcome, raised, the GIL held */
void raiseFailed(const Outcome& outcome) {
    if (!outcome.refusal.empty()) {
        throw py::value_error(outcome.refusal);
    }
    switch (outcome.failure.kind()) {
        case ErrorKind::None:
            return;
        case ErrorKind::OutOfMemory:
            PyErr_SetString(PyExc_MemoryError, "out of memory in bandtile's product");
            throw py::error_already_set();
        case ErrorKind::BTooLarge:
            throw py::value_error("bandtile: the product's arrays pass 64-bit extents");
        default:
            throw std::runtime_error(std::string("bandtile: internal error: ") + outcome.failure.what());
    }
}

template <typename Real>
using Of = std::unique_ptr<const BandProduct<Real>>;

/* the value type of a view of A or of a product */
template <typename T>
struct RealOfT;
template <typename Real, typename Index>
struct RealOfT<MatrixView<Real, Index>> {
    using type = Real;
};
template <typename Real>
struct RealOfT<Of<Real>> {
    using type = Real;
};
template <typename T>
using RealOf = typename RealOfT<T>::type;

/* Whether the entries an unsorted compressed A stores in its central
   blocks, each block's taken as often as B holds it, fit as the fill adds
   B's entries: a bound on them, duplicates counted apart where the fill
   sums them, found from the column starts alone. */
template <typename Real, typename Index>
bool storedBoundFits(const MatrixView<Real, Index>& A, const Geometry& g) {
    std::int64_t entries = 0;
    try {
        for (std::int64_t d = -g.K; d <= g.K; ++d) {
            const std::int64_t times = std::max<std::int64_t>(0, g.L - (d < 0 ? -d : d));
            const std::int64_t c0 = (g.p + d) * g.M;
            const std::int64_t stored =
                static_cast<std::int64_t>(A.starts[c0 + g.M]) - static_cast<std::int64_t>(A.starts[c0]);
            detail::addEntries(entries, times, stored);
        }
    } catch (const std::overflow_error&) {
        return false;
    }
    return true;
}

/* B's entries counted as the fill counts them: a B whose entries pass 64
   bits is refused (std::overflow_error) as the fill refuses it, though it
   is never stored. A sorted A's strip counts them exactly; an unsorted
   A's stored entries bound them, and only where that bound passes 64 bits
   is A's sorted copy made, to count them exactly. */
template <typename View, typename AView>
void refuseAsTheFill(const View& A, const Checked<AView>& checked) {
    const Geometry& g = checked.geometry;
    if (checked.storage == Storage::Sorted || inspectColumns(A, g) == Storage::Sorted) {
        layOutBanded(subblocks2Strip(A, g, Order::Columns));
    } else if (!storedBoundFits(A, g)) {
        SortedCopy<RealOf<View>> copy;
        layOutBanded(subblocks2Strip(copy.make(A, A.isComplex()), g, Order::Columns));
    }
}

class Product {
public:
    /* A, n and k checked as the fill's call checks them (the same errors),
       then A's central blocks copied: A may go after */
    Product(py::handle A, py::handle n, py::handle k) {
        PythonCall call(A, n, k, Order::Columns, 0);
        CheckedOf<PythonCall> checked;
        CallFailure failure = check(call, checked);
        if (!failure.failed()) {
            failure = guarded([&] {
                std::visit(
                    [&](const auto& view) {
                        refuseAsTheFill(view, checked);
                        using Real = RealOf<std::decay_t<decltype(view)>>;
                        product_ = std::make_unique<const BandProduct<Real>>(view, checked.sizes.n, checked.sizes.k);
                    },
                    checked.A);
            });
        }
        if (failure.failed()) {
            call.raise(failure);
        }
        n_ = checked.sizes.n;
        k_ = checked.sizes.k;
    }

    /* n and k as the checks read them (their __index__ run once) */
    std::int64_t n() const { return n_; }
    std::int64_t k() const { return k_; }

    std::int64_t order() const { return geometry().D; }
    std::int64_t blockSize() const { return geometry().M; }
    std::int64_t halfWidth() const { return geometry().K; }
    bool isComplex() const {
        return std::visit([](const auto& p) { return p->isComplex(); }, product_);
    }
    bool single() const { return std::holds_alternative<Of<float>>(product_); }

    /* Y = op(B) X, the GIL released while the core runs: X and Y are read
       (their pointers and layout) before, and nothing of Python's after */
    void apply(int op, const py::array& X, py::array& Y, int workers) const {
        std::visit(
            [&](const auto& p) {
                using Real = RealOf<std::decay_t<decltype(p)>>;
                PanelIn<Real> x;
                PanelOut<Real> y;
                Op which = Op::Plain;
                raiseFailed(attempt([&] {
                    which = opOf(op);
                    x = panelIn<Real>(X);
                    y = panelOut<Real>(Y);
                }));
                const int threads =
                    productThreads(detail::productWork(p->geometry(), x.cols, p->isComplex(), x.values.im != nullptr),
                                   ProductTeam::Kept, workers);
                Outcome outcome;
                {
                    py::gil_scoped_release released;
                    outcome = attempt([&] { p->apply(which, x, y, Real(0), threads); });
                }
                raiseFailed(outcome);
            },
            product_);
    }

    /* op(B)'s diagonal into d, 1-D of B's order */
    void diagonal(int op, py::array& d) const {
        std::visit(
            [&](const auto& p) {
                using Real = RealOf<std::decay_t<decltype(p)>>;
                raiseFailed(attempt([&] {
                    const PanelOut<Real> target = panelOut<Real>(d);
                    if (target.cols != 1 || target.rows != order()) {
                        throw std::invalid_argument("bandtile: the diagonal's target has not B's order");
                    }
                    p->diagonal(opOf(op), Range{0, order()}, target.values);
                }));
            },
            product_);
    }

private:
    const Geometry& geometry() const {
        return std::visit([](const auto& p) -> const Geometry& { return p->geometry(); }, product_);
    }

    std::variant<Of<float>, Of<double>> product_;
    std::int64_t n_ = 0, k_ = 0;
};

}  // namespace

void defineProduct(py::module_& m) {
    py::class_<Product>(m, "Product")
        .def(py::init<py::handle, py::handle, py::handle>(), py::arg("A"), py::arg("n"), py::arg("k"))
        .def_property_readonly("n", &Product::n)
        .def_property_readonly("k", &Product::k)
        .def_property_readonly("order", &Product::order)
        .def_property_readonly("block_size", &Product::blockSize)
        .def_property_readonly("half_width", &Product::halfWidth)
        .def_property_readonly("is_complex", &Product::isComplex)
        .def_property_readonly("single", &Product::single)
        .def("apply", &Product::apply, py::arg("op"), py::arg("X"), py::arg("Y"), py::arg("workers"))
        .def("diagonal", &Product::diagonal, py::arg("op"), py::arg("d"));
}

}  // namespace bandtile::python
