#ifndef BANDTILE_DETAIL_OWNED_TARGET_HPP
#define BANDTILE_DETAIL_OWNED_TARGET_HPP

#include "bandtile/strip2BandedSparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandtile::detail {

/* B's size and arrays, owned: starts, indices, values and, of a complex B,
   their imaginary parts. */
template <typename Index, typename Real>
struct OwnedCompressed {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    bool complex = false;
    std::vector<Index> starts;
    std::vector<Index> indices;
    std::vector<Real> re;
    std::vector<Real> im;

    /* B of order D, its arrays sized for a fill (`majors` + 1 starts,
       `indexCount` indices, `valueCount` values), and the target over them.
       The value arrays keep room for one at least, so that an empty complex
       B still has a target with an imaginary part, which the fill requires
       of a complex A. */
    CompressedTarget<Index, Real> sizedTarget(std::int64_t D, std::int64_t majors, std::int64_t indexCount,
                                              std::int64_t valueCount, bool isComplex) {
        rows = D;
        cols = D;
        complex = isComplex;
        const auto count = static_cast<std::size_t>(valueCount);
        starts.resize(static_cast<std::size_t>(majors) + 1);
        indices.resize(static_cast<std::size_t>(indexCount));
        re.reserve(std::max<std::size_t>(count, 1));
        re.resize(count);
        if (complex) {
            im.reserve(std::max<std::size_t>(count, 1));
            im.resize(count);
        }
        return {starts.data(), indices.data(), complex ? splitTarget(re.data(), im.data()) : realTarget(re.data())};
    }
};

}  // namespace bandtile::detail

#endif
