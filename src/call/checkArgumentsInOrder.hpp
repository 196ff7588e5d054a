#ifndef BANDTILE_CHECK_ARGUMENTS_IN_ORDER_HPP
#define BANDTILE_CHECK_ARGUMENTS_IN_ORDER_HPP

#include "call/CallFailure.hpp"
#include "call/ConversionError.hpp"

#include <cstdint>
#include <utility>

namespace bandtile {

/* What the checks find in a call with inputs: A's block count and n, k. */
struct CheckedSizes {
    std::int64_t p = 0, n = 0, k = 0;
};

/* A call's checks in their fixed order, for any front end; the first that
   fails decides. readA() reads A (keeping it where the front end wants it)
   and gives its rows and columns; readScalar(i) reads input i (1 is n, 2 is
   k). Both throw ConversionError for an argument they cannot take. n above
   maxN is the front end's own limit. Allocates nothing. */
template <typename ReadA, typename ReadScalar>
CallFailure checkArgumentsInOrder(int inputs, int outputs, const ReadA& readA, const ReadScalar& readScalar,
                                  std::int64_t maxN, CheckedSizes& sizes) {
    if (inputs != 3) {
        return CallFailure::of(ErrorKind::InvalidNumInputs);
    }
    if (outputs > 1) {
        return CallFailure::of(ErrorKind::InvalidNumOutputs);
    }
    std::pair<std::int64_t, std::int64_t> size;
    try {
        size = readA();
    } catch (const ConversionError& e) {
        return CallFailure::of(ErrorKind::InvalidA, e.reason());
    }

    /* N must be an odd multiple of M; an A without rows has no block size */
    const std::int64_t M = size.first, N = size.second;
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return CallFailure::of(ErrorKind::ADimension);
    }
    sizes.p = (N / M - 1) >> 1;

    try {
        sizes.n = readScalar(1);
    } catch (const ConversionError& e) {
        return CallFailure::of(ErrorKind::InvalidN, e.reason());
    }
    if (sizes.n < 0) {
        return CallFailure::of(ErrorKind::NNegative);
    }
    if (sizes.n > maxN) {
        return CallFailure::of(ErrorKind::NTooLarge);
    }

    try {
        sizes.k = readScalar(2);
    } catch (const ConversionError& e) {
        return CallFailure::of(ErrorKind::InvalidK, e.reason());
    }
    if (sizes.k < 0) {
        return CallFailure::of(ErrorKind::KNegative);
    }
    return CallFailure::none();
}

}  // namespace bandtile

#endif
