#ifndef BANDTILE_DETAIL_COPY_VALUES_HPP
#define BANDTILE_DETAIL_COPY_VALUES_HPP

#include "bandtile/MatrixView.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace bandtile::detail {

/* count values from A's positions pos, pos + stride, ... to B's entries
   e .. e+count-1. A real A into a complex B gets imaginary parts 0. */
template <typename SR, typename TR>
inline void copyStrided(const ValuesIn<SR>& in, std::int64_t pos, std::int64_t stride, std::int64_t count,
                        const ValuesOut<TR>& out, std::int64_t e) {
    if (count <= 0) {
        return;  /* an empty A may have no value arrays at all */
    }
    const std::ptrdiff_t si = in.step, di = out.step;
    const SR* re = in.re + pos * si;
    const SR* im = in.im != nullptr ? in.im + pos * si : nullptr;
    TR* outRe = out.re + e * di;
    TR* outIm = out.im != nullptr ? out.im + e * di : nullptr;
    /* a library copy pays only past a few values */
    if constexpr (std::is_same_v<SR, TR>) {
        if (stride == 1 && si == di && count > 16) {
            if (si == 1) {
                std::copy_n(re, count, outRe);
                if (outIm != nullptr) {
                    im != nullptr ? static_cast<void>(std::copy_n(im, count, outIm))
                                  : static_cast<void>(std::fill_n(outIm, count, TR(0)));
                }
                return;
            }
            if (si == 2 && im != nullptr && outIm != nullptr) {
                std::copy_n(re, 2 * count, outRe);  /* pairs to pairs */
                return;
            }
        }
    }
    const std::ptrdiff_t sq = stride * si;
    for (std::int64_t q = 0; q < count; ++q) {
        outRe[q * di] = static_cast<TR>(re[q * sq]);
        if (outIm != nullptr) {
            outIm[q * di] = im != nullptr ? static_cast<TR>(im[q * sq]) : TR(0);
        }
    }
}

/* the same from positions listed one by one */
template <typename SR, typename Position, typename TR>
inline void copyGathered(const ValuesIn<SR>& in, const Position* positions, std::int64_t count,
                         const ValuesOut<TR>& out, std::int64_t e) {
    const std::ptrdiff_t si = in.step, di = out.step;
    TR* outRe = out.re + e * di;
    TR* outIm = out.im != nullptr ? out.im + e * di : nullptr;
    for (std::int64_t q = 0; q < count; ++q) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(positions[q]) * si;
        outRe[q * di] = static_cast<TR>(in.re[at]);
        if (outIm != nullptr) {
            outIm[q * di] = in.im != nullptr ? static_cast<TR>(in.im[at]) : TR(0);
        }
    }
}

}  // namespace bandtile::detail

#endif
