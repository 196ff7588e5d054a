#ifndef BANDTILE_PYTHON_CALL_HPP
#define BANDTILE_PYTHON_CALL_HPP

#include "readArguments.hpp"

#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"
#include "call/FrontEnd.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace bandtile::python {

/* B's storage as the fill receives it: int32 or int64 indices (chosen from
   the layout), float or double values (A's own precision). */
using Parts = std::variant<BandedParts<std::int32_t, float>, BandedParts<std::int32_t, double>,
                           BandedParts<std::int64_t, float>, BandedParts<std::int64_t, double>>;

/* Whether B takes int32 index arrays: SciPy keeps int32 ones as they are
   when the shape and every index and start fit, so B's order too must. */
bool int32IndicesFit(const Layout& layout);
bool int32IndicesFit(const BlockLayout& layout);

/* B's three arrays, as NumPy owns them. */
struct Compressed {
    pybind11::array data, indices, indptr;
    std::int64_t order = 0;
};

/* The GIL, released while the fill runs: other Python threads go on. Not
   copyable, so it is released once. */
class GilReleased {
public:
    GilReleased() = default;
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

private:
    pybind11::gil_scoped_release released_;
};

/* What the call flow needs of Python: A prepared by the package's Python
   side, n and k as the caller gave them, B's arrays made by NumPy. n and k
   are read (their __index__ run) when the call is made, before A is
   looked at, so that no code of the caller's runs between A's check and
   the fill; their failures are reported in the checks' fixed order. */
class PythonCall : public FrontEndBase {
public:
    PythonCall(pybind11::handle A, pybind11::handle n, pybind11::handle k, Order order, int workers)
        : A_(A), n_(n), k_(k), nRead_(n), kRead_(k), order_(order), workers_(workers) {}

    AView readA();
    bool isComplex() const { return isComplex_; }
    std::int64_t readScalar(int i) const { return (i == 1 ? nRead_ : kRead_).value(); }

    Order order() const { return order_; }

    /* NumPy's own allocations, outside every handler of ours: a MemoryError
       is NumPy's, and what was made before it is released by unwinding */
    Parts create(const Layout& layout, bool isComplex);
    int workers() const { return workers_; }
    GilReleased whileFilling() const { return {}; }
    void discard() { made_.reset(); }

    /* B once runCall succeeded */
    const Compressed& result() const { return *made_; }

    /* the Python exception for a failure of this call, raised */
    [[noreturn]] void raise(const CallFailure& failure) const;

protected:
    /* B's three arrays from NumPy, for `majors` starts, `indices` indices
       and `values` values (M > 0: data of shape (indices, M, M), blocks) */
    Parts makeParts(std::int64_t order, std::int64_t majors, std::int64_t indices, std::int64_t values, std::int64_t M,
                    bool narrow, bool isComplex);

    pybind11::handle A_, n_, k_;
    IntegerArgument nRead_, kRead_;
    Order order_;
    int workers_;
    std::int64_t rows_ = 0, cols_ = 0;
    bool isComplex_ = false;
    std::optional<pybind11::dtype> values_;
    std::optional<Compressed> made_;
};

/* The same call with B in block-compressed form (SciPy's BSR): B's block
   rows, each stored block's M x M values row-major (data of shape
   (blocks, M, M)), block columns sorted. */
class PythonBlockCall : public PythonCall {
public:
    static constexpr bool kBlocks = true;

    PythonBlockCall(pybind11::handle A, pybind11::handle n, pybind11::handle k, int workers)
        : PythonCall(A, n, k, Order::Rows, workers) {}

    Parts create(const BlockLayout& layout, bool isComplex);
};

}  // namespace bandtile::python

#endif
