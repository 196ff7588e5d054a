#ifndef BANDTILE_DETAIL_PRODUCT_KERNELS_HPP
#define BANDTILE_DETAIL_PRODUCT_KERNELS_HPP

// The product's real kernels over B's interior block rows, where every
// block A_{-K} .. A_{K} applies: block row b of Y is W times the window of
// X starting at block row b - K, W = [op(A_{-K}) .. op(A_{K})] an Mo x T Mi
// real strip (a complex A applied to interleaved values is the real 2M x 2M
// block [re -im; im re] on (re, im) pairs). So a run of block rows is one
// GEMM, C = W V, over the strided view V(k, b) = x[(b Mi + k) xs] of X.
//
// Every entry is its own running sum: it starts from beta y (+0 when beta
// is 0) and adds W(i, k) V(k, b) for k = 0, 1, .. in order, whatever the
// kernel, the tile or the thread; so the bits do not depend on how block
// rows are split.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__FMA__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace bandtile::detail {

/* Whether the build has a fused multiply-add. Then every term of every
   kernel is one, written out: a compiler left to contract acc + a b does so
   in one kernel's code and not in another's (GCC fused the tile of twelve
   block rows and not the tile of one), and an entry's bits would depend
   on where a thread's share began. Without one, no term is fused. */
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA) || defined(__FP_FAST_FMA)
constexpr bool kFusedTerms = true;
#else
constexpr bool kFusedTerms = false;
#endif

/* acc + a b, one rounding where the build fuses (kFusedTerms) */
template <typename Real>
inline Real termOf(Real a, Real b, Real acc) {
    if constexpr (kFusedTerms) {
        return std::fma(a, b, acc);
    } else {
        return acc + a * b;
    }
}

#if defined(__GNUC__)
/* acc = termOf(a, b, acc) lane by lane: by the instruction itself on x86
   (a loop of std::fma the compiler vectorises in one context and not in
   another), else lane by lane; in place, so that a vector wider than the
   build's registers never crosses a call */
template <typename V, typename Real>
inline void addTerms(V& acc, const V& a, Real b) {
    if constexpr (!kFusedTerms) {
        acc += a * b;
        return;
    }
#if defined(__FMA__) && (defined(__x86_64__) || defined(__i386__))
    constexpr bool isDouble = std::is_same_v<Real, double>;
    if constexpr (sizeof(V) == 16 && isDouble) {
        acc = (V)_mm_fmadd_pd((__m128d)a, _mm_set1_pd(b), (__m128d)acc);
        return;
    } else if constexpr (sizeof(V) == 16) {
        acc = (V)_mm_fmadd_ps((__m128)a, _mm_set1_ps(b), (__m128)acc);
        return;
    } else if constexpr (sizeof(V) == 32 && isDouble) {
        acc = (V)_mm256_fmadd_pd((__m256d)a, _mm256_set1_pd(b), (__m256d)acc);
        return;
    } else if constexpr (sizeof(V) == 32) {
        acc = (V)_mm256_fmadd_ps((__m256)a, _mm256_set1_ps(b), (__m256)acc);
        return;
    }
#if defined(__AVX512F__)
    if constexpr (sizeof(V) == 64 && isDouble) {
        acc = (V)_mm512_fmadd_pd((__m512d)a, _mm512_set1_pd(b), (__m512d)acc);
        return;
    } else if constexpr (sizeof(V) == 64) {
        acc = (V)_mm512_fmadd_ps((__m512)a, _mm512_set1_ps(b), (__m512)acc);
        return;
    }
#endif
#endif
    constexpr int VL = static_cast<int>(sizeof(V) / sizeof(Real));
    for (int l = 0; l < VL; ++l) {
        acc[l] = std::fma(a[l], b, acc[l]);
    }
}
#endif

/* values of the build's widest vector register */
template <typename Real>
constexpr std::int64_t vectorLanes() {
#if defined(__AVX512F__)
    return 64 / sizeof(Real);
#elif defined(__AVX__)
    return 32 / sizeof(Real);
#else
    return 16 / sizeof(Real);
#endif
}

/* Rows of a register tile for Mo rows: the least of a quarter, a half,
   one or two vectors that holds Mo (two vectors for more, in panels). */
template <typename Real>
constexpr std::int64_t panelRows(std::int64_t Mo) {
    const std::int64_t L = vectorLanes<Real>();
    for (std::int64_t R = L / 4 > 1 ? L / 4 : 2; R < 2 * L; R *= 2) {
        if (Mo <= R) {
            return R;
        }
    }
    return 2 * L;
}

/* W packed for the tiled kernel: panels of R = panelRows(Mo) rows, each
   k's R rows contiguous, the last panel padded with zeros (rows never
   stored); and W column-major, for the kernel of M = 1. */
template <typename Real>
struct RealStrip {
    std::int64_t Mo = 0, Mi = 0, T = 0;
    std::vector<Real> columns;  /* W(i, k) at i + k Mo */
    std::vector<Real> panels;   /* W(i, k) at (i / R) (R T Mi) + k R + i % R */

    std::int64_t depth() const { return T * Mi; }
    void pack() {
        const std::int64_t R = panelRows<Real>(Mo), KK = depth();
        const std::int64_t count = (Mo + R - 1) / R;
        panels.assign(static_cast<std::size_t>(count * R * KK), Real(0));
        for (std::int64_t k = 0; k < KK; ++k) {
            for (std::int64_t i = 0; i < Mo; ++i) {
                panels[static_cast<std::size_t>((i / R) * R * KK + k * R + i % R)] =
                    columns[static_cast<std::size_t>(i + k * Mo)];
            }
        }
        if (Mo > 1) {
            columns = {};  /* only the kernel of M = 1 reads it */
        }
    }
};

/* every strip one op needs: `real` for a real A; `re`, `im` (a real X)
   and `hat` (interleaved X and Y) for a complex one */
template <typename Real>
struct ProductStrips {
    RealStrip<Real> real, re, im, hat;
};

/* A's stored blocks merged for an A not all dense: row ii of a block row
   of op(B) holds entries starts[ii] .. starts[ii+1]-1, each the offset of
   the row of X it multiplies from the block row's first row, and its value,
   in the order of the sum (d increasing, then the block's columns). */
template <typename Real>
struct Stencil {
    std::vector<std::int64_t> starts, offsets;
    std::vector<Real> re, im;
};

/* values of X a chunk of block rows spans: its window stays in cache
   while each of a column's kernels passes over it */
constexpr std::int64_t kChunkValues = 4096;

/* A run of `blocks` block rows: y at block row 0 (entry (i, b) at
   y[(b Mo + i) ys]), x at the window's first row (V(k, b) at
   x[(b Mi + k) xs]). beta == 0: y is not read. */
template <typename Real>
struct RunArgs {
    const Real* x;
    std::int64_t xs;
    Real* y;
    std::int64_t ys;
    std::int64_t blocks;
    Real beta;
};

/* M = 1, T <= 9 fixed at compile time: y_b = sum_k w_k x_{b+k}, which
   vectorises across block rows. */
template <typename Real, int T, bool Unit>
void scalarRun(const RealStrip<Real>& W, const RunArgs<Real>& a) {
    Real w[T];
    for (int k = 0; k < T; ++k) {
        w[k] = W.columns[static_cast<std::size_t>(k)];
    }
    const std::int64_t xs = Unit ? 1 : a.xs, ys = Unit ? 1 : a.ys;
    const Real* x = a.x;
    Real* y = a.y;
    const Real beta = a.beta;
#if defined(__GNUC__)
    if (Unit) {
        /* 32-byte vectors by hand: the windows x_{b+k} are unaligned, and a
           wider load split across cache lines costs more than it saves */
        constexpr std::int64_t VL = 32 / sizeof(Real);
        typedef Real V __attribute__((vector_size(VL * sizeof(Real))));
        std::int64_t b = 0;
        for (; b + VL <= a.blocks; b += VL) {
            V acc;
            if (beta == Real(0)) {
                acc = V{} * Real(0);
            } else {
                __builtin_memcpy(&acc, y + b, sizeof acc);
                acc = beta * acc;
            }
            for (int k = 0; k < T; ++k) {
                V v;
                __builtin_memcpy(&v, x + b + k, sizeof v);
                addTerms(acc, v, w[k]);
            }
            __builtin_memcpy(y + b, &acc, sizeof acc);
        }
        for (; b < a.blocks; ++b) {
            Real acc = beta != Real(0) ? beta * y[b] : Real(0);
            for (int k = 0; k < T; ++k) {
                acc = termOf(w[k], x[b + k], acc);
            }
            y[b] = acc;
        }
        return;
    }
#endif
    if (beta == Real(0)) {
        for (std::int64_t b = 0; b < a.blocks; ++b) {
            Real acc = 0;
            for (int k = 0; k < T; ++k) {
                acc = termOf(w[k], x[(b + k) * xs], acc);
            }
            y[b * ys] = acc;
        }
        return;
    }
    for (std::int64_t b = 0; b < a.blocks; ++b) {
        Real acc = beta * y[b * ys];
        for (int k = 0; k < T; ++k) {
            acc = termOf(w[k], x[(b + k) * xs], acc);
        }
        y[b * ys] = acc;
    }
}

#if defined(__GNUC__)
/* VL values in one vector, as GCC and Clang spell it (lowered to narrower
   registers where the build has none this wide) */
template <typename Real, std::int64_t VL>
struct Lanes {
    typedef Real type __attribute__((vector_size(VL * sizeof(Real))));
};

/* One tile: H vectors of VL rows by NB block rows, each entry's sum in a
   register over all of k. rows: how many of the tile's rows are W's. */
template <typename Real, bool Unit, int NB, std::int64_t VL, int H>
void tile(const Real* w, std::int64_t KK, const Real* x, std::int64_t Mi, std::int64_t xs, Real* y,
          std::int64_t Mo, std::int64_t ys, std::int64_t rows, Real beta) {
    using V = typename Lanes<Real, VL>::type;
    V acc[NB][H];
    for (int b = 0; b < NB; ++b) {
        for (int h = 0; h < H; ++h) {
            for (std::int64_t l = 0; l < VL; ++l) {
                const std::int64_t i = h * VL + l;
                acc[b][h][l] = beta != Real(0) && i < rows ? beta * y[(b * Mo + i) * ys] : Real(0);
            }
        }
    }
    for (std::int64_t k = 0; k < KK; ++k) {
        V wk[H];
        for (int h = 0; h < H; ++h) {
            __builtin_memcpy(&wk[h], w + (k * H + h) * VL, sizeof(V));
        }
#pragma GCC unroll 16
        for (int b = 0; b < NB; ++b) {
            const Real v = x[(b * Mi + k) * xs];
            for (int h = 0; h < H; ++h) {
                addTerms(acc[b][h], wk[h], v);
            }
        }
    }
    for (int b = 0; b < NB; ++b) {
        if (Unit && rows == H * VL) {
            __builtin_memcpy(y + b * Mo, &acc[b][0], sizeof acc[b]);
            continue;
        }
        for (std::int64_t i = 0; i < rows; ++i) {
            y[(b * Mo + i) * ys] = acc[b][i / VL][i % VL];
        }
    }
}
#else
template <typename Real, bool Unit, int NB, std::int64_t VL, int H>
void tile(const Real* w, std::int64_t KK, const Real* x, std::int64_t Mi, std::int64_t xs, Real* y,
          std::int64_t Mo, std::int64_t ys, std::int64_t rows, Real beta) {
    constexpr std::int64_t R = VL * H;
    Real acc[NB][R];
    for (int b = 0; b < NB; ++b) {
        for (std::int64_t i = 0; i < R; ++i) {
            acc[b][i] = beta != Real(0) && i < rows ? beta * y[(b * Mo + i) * ys] : Real(0);
        }
    }
    for (std::int64_t k = 0; k < KK; ++k) {
        for (int b = 0; b < NB; ++b) {
            const Real v = x[(b * Mi + k) * xs];
            for (std::int64_t i = 0; i < R; ++i) {
                acc[b][i] = termOf(w[k * R + i], v, acc[b][i]);
            }
        }
    }
    for (int b = 0; b < NB; ++b) {
        for (std::int64_t i = 0; i < rows; ++i) {
            y[(b * Mo + i) * ys] = acc[b][i];
        }
    }
}
#endif

/* the panels of W, one tile each, over NB block rows */
template <typename Real, bool Unit, int NB, std::int64_t VL, int H>
void tilesOfRows(const RealStrip<Real>& W, const Real* x, std::int64_t xs, Real* y, std::int64_t ys, Real beta) {
    constexpr std::int64_t R = VL * H;
    const std::int64_t Mo = W.Mo, KK = W.depth();
    for (std::int64_t i0 = 0; i0 < Mo; i0 += R) {
        tile<Real, Unit, NB, VL, H>(W.panels.data() + (i0 / R) * R * KK, KK, x, W.Mi, xs, y + i0 * ys, Mo, ys,
                                    Mo - i0 < R ? Mo - i0 : R, beta);
    }
}

/* A run by tiles of NB block rows (fewer registers' worth for two vectors
   a tile), then the few left one block row a tile. */
template <typename Real, bool Unit, std::int64_t VL, int H>
void tiledRun(const RealStrip<Real>& W, const RunArgs<Real>& a) {
    constexpr int NB = H == 1 ? 12 : 6;
    const std::int64_t xs = Unit ? 1 : a.xs, ys = Unit ? 1 : a.ys;
    std::int64_t b0 = 0;
    for (; b0 + NB <= a.blocks; b0 += NB) {
        tilesOfRows<Real, Unit, NB, VL, H>(W, a.x + b0 * W.Mi * xs, xs, a.y + b0 * W.Mo * ys, ys, a.beta);
    }
    for (; b0 < a.blocks; ++b0) {
        tilesOfRows<Real, Unit, 1, VL, H>(W, a.x + b0 * W.Mi * xs, xs, a.y + b0 * W.Mo * ys, ys, a.beta);
    }
}

template <typename Real, std::int64_t R>
void tiledRunOf(const RealStrip<Real>& W, const RunArgs<Real>& a) {
    constexpr std::int64_t L = vectorLanes<Real>();
    constexpr std::int64_t VL = R < L ? R : L;
    constexpr int H = static_cast<int>(R / VL);
    if (a.xs == 1 && a.ys == 1) {
        tiledRun<Real, true, VL, H>(W, a);
    } else {
        tiledRun<Real, false, VL, H>(W, a);
    }
}

template <typename Real, int T>
void scalarRunOf(const RealStrip<Real>& W, const RunArgs<Real>& a) {
    if (a.xs == 1 && a.ys == 1) {
        scalarRun<Real, T, true>(W, a);
    } else {
        scalarRun<Real, T, false>(W, a);
    }
}

/* The run by the kernel that suits W: for M = 1 the plain loop across
   block rows; else the tiled GEMM whose tile fits W's rows. */
template <typename Real>
void denseRun(const RealStrip<Real>& W, const RunArgs<Real>& a) {
    if (a.blocks <= 0) {
        return;
    }
    if (W.Mo == 1 && W.Mi == 1) {
        switch (W.T) {
        case 1: scalarRunOf<Real, 1>(W, a); return;
        case 3: scalarRunOf<Real, 3>(W, a); return;
        case 5: scalarRunOf<Real, 5>(W, a); return;
        case 7: scalarRunOf<Real, 7>(W, a); return;
        case 9: scalarRunOf<Real, 9>(W, a); return;
        default: break;
        }
    }
    constexpr std::int64_t L = vectorLanes<Real>();
    switch (panelRows<Real>(W.Mo) / L) {
    case 2: tiledRunOf<Real, 2 * L>(W, a); return;
    case 1: tiledRunOf<Real, L>(W, a); return;
    default: break;
    }
    if (panelRows<Real>(W.Mo) == L / 2) {
        tiledRunOf<Real, L / 2>(W, a);
    } else {
        tiledRunOf<Real, (L / 4 > 1 ? L / 4 : 2)>(W, a);
    }
}

}  // namespace bandtile::detail

#endif
