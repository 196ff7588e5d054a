#ifndef BANDTILE_DETAIL_SUM_IN_ORDER_HPP
#define BANDTILE_DETAIL_SUM_IN_ORDER_HPP

#include <cmath>

namespace bandtile::detail {

/* a + b, for the values of one position summed in their stored order: once
   the sum is NaN it keeps that NaN, so that the first NaN stored is the one
   B shows. A compiler may put either operand of an addition first, and
   which NaN an addition of two returns follows the operands' places. */
template <typename Real>
Real sumInOrder(Real a, Real b) {
    return std::isnan(a) ? a + a : a + b;
}

}  // namespace bandtile::detail

#endif
