#ifndef BANDTILE_DETAIL_PRODUCT_PANELS_HPP
#define BANDTILE_DETAIL_PRODUCT_PANELS_HPP

// The product's panels (X, its halo, Y): their checks, the one test of X
// and Y overlapping, and X's rows read across the halo.

#include "bandtile/MatrixView.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>

namespace bandtile {

template <typename Real>
struct PanelIn;
template <typename Real>
struct PanelOut;

namespace detail {

/* The last position a panel's values reach, (rows-1 + (cols-1) ld) step,
   for a panel already checked; std::overflow_error past 64 bits. */
inline std::int64_t lastPosition(std::int64_t rows, std::int64_t cols, std::int64_t ld, std::int64_t step,
                                 const char* name) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t r = rows - 1, c = cols - 1;
    if ((c > 0 && ld > (most - r) / c) || (r + c * ld > most / step)) {
        throw std::overflow_error(std::string("bandtile: ") + name + "'s extent in memory does not fit 64-bit integers");
    }
    return (r + c * ld) * step;
}

/* Shape, leading dimension, step and values of a panel that must have
   `rows` rows (`what` says whose), else std::invalid_argument. */
template <typename Values>
void checkPanelShape(const Values& v, std::int64_t rows, std::int64_t cols, std::int64_t ld, const char* name,
                     std::int64_t expected, const char* what) {
    const std::string who = std::string("bandtile: ") + name;
    if (rows < 0 || cols < 0) {
        throw std::invalid_argument(who + "'s rows and columns must not be negative");
    }
    if (rows != expected) {
        throw std::invalid_argument(who + " has " + std::to_string(rows) + " rows, not the " +
                                    std::to_string(expected) + " of " + what);
    }
    if (ld < 1) {
        throw std::invalid_argument(who + "'s leading dimension must be at least 1");
    }
    if (cols > 1 && ld < rows) {
        throw std::invalid_argument(who + "'s leading dimension " + std::to_string(ld) + " is below its " +
                                    std::to_string(rows) + " rows");
    }
    if (v.step < 1) {
        throw std::invalid_argument(who + "'s values must have a step of at least 1");
    }
    if (rows > 0 && cols > 0) {
        if (v.re == nullptr) {
            throw std::invalid_argument(who + " has entries but no values");
        }
        lastPosition(rows, cols, ld, v.step, name);
    }
}

template <typename Real>
void checkPanel(const PanelIn<Real>& X, const char* name, std::int64_t expected, const char* what) {
    checkPanelShape(X.values, X.rows, X.cols, X.ld, name, expected, what);
}

template <typename Real>
void checkPanel(const PanelOut<Real>& Y, std::int64_t expected, const char* what) {
    checkPanelShape(Y.values, Y.rows, Y.cols, Y.ld, "Y", expected, what);
}

/* Whether [a, a + an] and [b, b + bn] (positions, inclusive) share memory */
template <typename Real>
bool spansMeet(const Real* a, std::int64_t an, const Real* b, std::int64_t bn) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const auto lo1 = reinterpret_cast<std::uintptr_t>(a), lo2 = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t hi1 = lo1 + static_cast<std::uintptr_t>(an) * sizeof(Real);
    const std::uintptr_t hi2 = lo2 + static_cast<std::uintptr_t>(bn) * sizeof(Real);
    return lo1 <= hi2 && lo2 <= hi1;
}

/* Whether any value X reads lies in the span of Y's values: Y is written
   while X is read, so any overlap could change what is read. */
template <typename Real>
bool overlaps(const PanelIn<Real>& X, const PanelOut<Real>& Y) {
    if (X.rows == 0 || X.cols == 0 || Y.rows == 0 || Y.cols == 0) {
        return false;
    }
    const std::int64_t xn = lastPosition(X.rows, X.cols, X.ld, X.values.step, "X");
    const std::int64_t yn = lastPosition(Y.rows, Y.cols, Y.ld, Y.values.step, "Y");
    for (const Real* x : {X.values.re, X.values.im}) {
        for (const Real* y : {static_cast<const Real*>(Y.values.re), static_cast<const Real*>(Y.values.im)}) {
            if (spansMeet(x, xn, y, yn)) {
                return true;
            }
        }
    }
    return false;
}

/* X's rows first .. last-1 of B's order, with the halo before (from row
   `low`) and after: row q of op(B) X's input read wherever it lies. */
template <typename Real>
struct Source {
    const PanelIn<Real>& before;
    const PanelIn<Real>& mid;
    const PanelIn<Real>& after;
    std::int64_t low, first, last;

    const PanelIn<Real>& panelOf(std::int64_t q, std::int64_t& local) const {
        if (q < first) {
            local = q - low;
            return before;
        }
        if (q < last) {
            local = q - first;
            return mid;
        }
        local = q - last;
        return after;
    }
    Real re(std::int64_t q, std::int64_t j) const {
        std::int64_t i = 0;
        const PanelIn<Real>& P = panelOf(q, i);
        return P.values.re[static_cast<std::ptrdiff_t>(i + j * P.ld) * P.values.step];
    }
    Real im(std::int64_t q, std::int64_t j) const {
        std::int64_t i = 0;
        const PanelIn<Real>& P = panelOf(q, i);
        return P.values.im == nullptr ? Real(0) : P.values.im[static_cast<std::ptrdiff_t>(i + j * P.ld) * P.values.step];
    }
    bool complex() const {
        return mid.values.im != nullptr || (before.rows > 0 && before.values.im != nullptr) ||
               (after.rows > 0 && after.values.im != nullptr);
    }
};

/* X's own rows first.. (a panel that holds every row read) */
template <typename Real>
struct Direct {
    const Real* reAt;
    const Real* imAt;
    std::int64_t first;
    std::ptrdiff_t step;
    std::int64_t ld;
    bool isComplex;

    Real re(std::int64_t q, std::int64_t j) const { return reAt[static_cast<std::ptrdiff_t>(q - first + j * ld) * step]; }
    Real im(std::int64_t q, std::int64_t j) const {
        return imAt == nullptr ? Real(0) : imAt[static_cast<std::ptrdiff_t>(q - first + j * ld) * step];
    }
    bool complex() const { return isComplex; }
};

}  // namespace detail
}  // namespace bandtile

#endif
