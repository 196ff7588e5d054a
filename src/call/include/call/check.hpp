#ifndef BANDTILE_CHECK_HPP
#define BANDTILE_CHECK_HPP

#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"
#include "call/ConversionError.hpp"
#include "call/checkArgumentsInOrder.hpp"
#include "call/guarded.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace bandtile {

namespace detail {

template <typename T>
struct IsVariant : std::false_type {};
template <typename... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

/* work(x), or work on the alternative x holds */
template <typename T, typename Work>
decltype(auto) visitAny(T& x, const Work& work) {
    if constexpr (IsVariant<std::remove_const_t<T>>::value) {
        return std::visit(work, x);
    } else {
        return work(x);
    }
}

}  // namespace detail

/* A call's arguments once every check has passed: A as read (a view, or a
   variant of them), what all of it was found to be (never Malformed), the
   sizes, and B's geometry. */
template <typename AView>
struct Checked {
    AView A{};
    Storage storage = Storage::Sorted;
    CheckedSizes sizes;
    Geometry geometry;
};

/* What a reader's arguments are once checked. */
template <typename Reader>
using CheckedOf = Checked<decltype(std::declval<Reader&>().readA())>;

/* The checks in their fixed order: A read and inspected once as it is read
   (a malformed A the error for A), its shape, n, k, then B's geometry
   (BTooLarge where B's order passes 64 bits). What a caller that builds no
   B (counts only) runs too. */
template <typename Reader>
CallFailure check(Reader& reader, CheckedOf<Reader>& checked) {
    const auto readA = [&] {
        checked.A = reader.readA();
        checked.storage = detail::visitAny(checked.A, [](const auto& view) { return inspectColumns(view); });
        if (checked.storage == Storage::Malformed) {
            throw ConversionError(ConversionReason::MatrixMalformed);
        }
        return detail::visitAny(checked.A, [](const auto& view) {
            return std::pair<std::int64_t, std::int64_t>(view.rows, view.cols);
        });
    };
    const auto readScalar = [&](int i) { return static_cast<std::int64_t>(reader.readScalar(i)); };
    if (CallFailure f = checkArgumentsInOrder(readA, readScalar, Reader::kMaxN, checked.sizes); f.failed()) {
        return f;
    }
    const std::int64_t rows = detail::visitAny(checked.A, [](const auto& view) { return view.rows; });
    return guarded([&] { checked.geometry = bandGeometry(rows, checked.sizes.p, checked.sizes.n, checked.sizes.k); });
}

}  // namespace bandtile

#endif
