#ifndef BANDTILE_TRUNCATE_TO_INT_HPP
#define BANDTILE_TRUNCATE_TO_INT_HPP

#include <cmath>
#include <limits>

namespace bandtile {

/* x truncated toward zero; NaN, infinities and truncations outside the int
   range give -2147483648, on every platform (an out-of-range cast would be
   undefined). */
inline int truncateToInt(double x) {
    const double t = std::trunc(x);
    const bool inRange = t >= -2147483648.0 && t <= 2147483647.0;  /* false for NaN */
    return inRange ? static_cast<int>(t) : std::numeric_limits<int>::min();
}

}  // namespace bandtile

#endif
