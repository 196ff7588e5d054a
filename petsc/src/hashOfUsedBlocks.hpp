#ifndef BANDTILE_PETSC_HASH_OF_USED_BLOCKS_HPP
#define BANDTILE_PETSC_HASH_OF_USED_BLOCKS_HPP

#include "bandtile/MatrixView.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace bandtile::petsc::detail {

/* A 64-bit mix of words, in order: not cryptographic, only so that ranks
   that pass different A (an A drawn at random on each rank, say) see
   different sums. */
class WordMix {
public:
    void add(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 31;
    }
    template <typename Real>
    void addValue(Real x) {
        if constexpr (sizeof(Real) == 8) {
            std::uint64_t w;
            std::memcpy(&w, &x, sizeof w);
            add(w);
        } else {
            std::uint32_t w;
            std::memcpy(&w, &x, sizeof w);
            add(w);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

/* A's stored count and a mix of the bytes of the blocks B is made of, the
   central 2 min(p, k) + 1 (their starts, rows and values), for an A that
   passed its checks (M >= 1, N = (2p+1)M, well formed, k >= 0): what every
   rank must hold alike. O(what those blocks store). */
template <typename Real, typename Index>
void hashOfUsedBlocks(const MatrixView<Real, Index>& A, std::int64_t k, std::uint64_t* stored, std::uint64_t* hash) {
    const std::int64_t M = A.rows, p = (A.cols / M - 1) / 2, K = std::min(p, k);
    const std::int64_t c0 = (p - K) * M, c1 = (p + K + 1) * M;
    const ValuesIn<Real> v = A.values;
    WordMix mix;
    const auto addAt = [&](std::int64_t q) {
        mix.addValue(v.re[q * v.step]);
        if (v.im != nullptr) {
            mix.addValue(v.im[q * v.step]);
        }
    };
    if (A.compressed()) {
        /* each start read once and held within the capacity, as every
           reading after A's check (see storageCheck.hpp) */
        const auto startAt = [&](std::int64_t c) -> std::int64_t {
            const Index s = A.starts[c];
            if constexpr (std::is_signed_v<Index>) {
                if (s < 0) {
                    return 0;
                }
            }
            return static_cast<std::int64_t>(
                std::min(static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(A.capacity)));
        };
        *stored = static_cast<std::uint64_t>(startAt(A.cols));
        std::int64_t e0 = startAt(c0);
        for (std::int64_t c = c0; c < c1; ++c) {
            const std::int64_t e1 = std::max(e0, startAt(c + 1));
            mix.add(static_cast<std::uint64_t>(e1 - e0));
            for (std::int64_t e = e0; e < e1; ++e) {
                mix.add(static_cast<std::uint64_t>(A.indices[e]));
                addAt(e);
            }
            e0 = e1;
        }
    } else {
        *stored = static_cast<std::uint64_t>(A.rows * A.cols);
        for (std::int64_t c = c0; c < c1; ++c) {
            for (std::int64_t r = 0; r < M; ++r) {
                addAt(r * A.rowStride + c * A.colStride);
            }
        }
    }
    *hash = mix.value();
}

}  // namespace bandtile::petsc::detail

#endif
