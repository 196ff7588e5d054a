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

/* How fillMajors copies a strip column's values: in one plain loop for A
   and B both real, both split or both interleaved, A's values one after
   another; otherwise through the general copies. */
enum class PlainCopy { None, Real, Split, Interleaved };

/* body(copy) with copy(from, to) moving A's value at position `from` to B's
   entry `to` in the plain layout given: one loop per layout, each with its
   own stores. */
template <typename SR, typename TR, typename Body>
inline void withPlainCopy(PlainCopy plain, const ValuesIn<SR>& values, const ValuesOut<TR>& out, const Body& body) {
    const SR* re = values.re;
    const SR* im = values.im;
    TR* outRe = out.re;
    TR* outIm = out.im;
    if (plain == PlainCopy::Real) {
        body([re, outRe](std::int64_t from, std::int64_t to) { outRe[to] = static_cast<TR>(re[from]); });
    } else if (plain == PlainCopy::Split) {
        body([re, im, outRe, outIm](std::int64_t from, std::int64_t to) {
            outRe[to] = static_cast<TR>(re[from]);
            outIm[to] = static_cast<TR>(im[from]);
        });
    } else {
        body([re, outRe](std::int64_t from, std::int64_t to) {
            outRe[2 * to] = static_cast<TR>(re[2 * from]);
            outRe[2 * to + 1] = static_cast<TR>(re[2 * from + 1]);
        });
    }
}

/* count entries from A's position pos on to B's entries e .., the inside
   part's: index shift + inner(q), values in the plain layout given. */
template <typename SR, typename Inner, typename TI, typename TR>
inline void copyPlain(PlainCopy plain, const ValuesIn<SR>& values, std::int64_t pos, std::int64_t count,
                      const Inner& inner, std::int64_t shift, TI* ix, const ValuesOut<TR>& out, std::int64_t e) {
    withPlainCopy(plain, values, out, [&](const auto& copy) {
        for (std::int64_t q = 0; q < count; ++q) {
            ix[q] = static_cast<TI>(shift + inner(q));
            copy(pos + q, e + q);
        }
    });
}

/* `runs` runs of M values of A, the r-th from A's position at + r step on,
   to B's entries e .., the inside part's, with the indices first, first+1,
   ..: a short full column of B, its strip block rows one after another. */
template <typename SR, typename TI, typename TR>
inline void copyRuns(PlainCopy plain, const ValuesIn<SR>& values, std::int64_t at, std::int64_t step,
                     std::int64_t runs, std::int64_t M, std::int64_t first, TI* ix, const ValuesOut<TR>& out,
                     std::int64_t e) {
    withPlainCopy(plain, values, out, [&](const auto& copy) {
        for (std::int64_t r = 0; r < runs; ++r, at += step) {
            for (std::int64_t q = 0; q < M; ++q) {
                *ix++ = static_cast<TI>(first++);
                copy(at + q, e++);
            }
        }
    });
}

}  // namespace bandtile::detail

#endif
