#ifndef BANDTILE_CHECK_ARGUMENTS_IN_ORDER_HPP
#define BANDTILE_CHECK_ARGUMENTS_IN_ORDER_HPP

#include "CallOutcome.hpp"
#include "ConversionError.hpp"
#include "errorTable.hpp"

#include <utility>

namespace bandtile {

/* the largest n for which 4n+1 block rows fit a 32-bit int */
constexpr int kMaxN = 536870911;

/* What the checks find in a call with inputs: A's block count and n, k. */
struct CheckedSizes {
    int p = 0, n = 0, k = 0;
};

/* A call's checks in their fixed order, for any host; the first that fails
   decides. readA() converts A (keeping it where the gateway wants it) and
   gives its rows and columns; readScalar(i) converts input i (1 is n, 2 is
   k). Both throw ConversionError for an argument they cannot take. */
template <typename ReadA, typename ReadScalar>
CallOutcome checkArgumentsInOrder(int inputs, int outputs, const ReadA& readA, const ReadScalar& readScalar,
                                  CheckedSizes& sizes) {
    if (inputs != 3) {
        return failure(ErrorKind::InvalidNumInputs);
    }
    if (outputs > 1) {
        return failure(ErrorKind::InvalidNumOutputs);
    }
    std::pair<int, int> size;
    try {
        size = readA();
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidA, e.reason());
    }

    /* N must be an odd multiple of M; an A without rows has no block size */
    const int M = size.first, N = size.second;
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return failure(ErrorKind::ADimension);
    }
    sizes.p = (N / M - 1) >> 1;

    try {
        sizes.n = readScalar(1);
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidN, e.reason());
    }
    if (sizes.n < 0) {
        return failure(ErrorKind::NNegative);
    }
    if (sizes.n > kMaxN) {
        return failure(ErrorKind::NTooLarge);
    }

    try {
        sizes.k = readScalar(2);
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidK, e.reason());
    }
    if (sizes.k < 0) {
        return failure(ErrorKind::KNegative);
    }
    return CallOutcome::success();
}

}  // namespace bandtile

#endif
