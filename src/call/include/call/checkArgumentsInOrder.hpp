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

/* A call's checks of A, n and k in their fixed order, for any front end;
   the first that fails decides. readA() reads A (keeping it where the
   front end wants it) and gives its rows and columns; readScalar(i) reads
   input i (1 is n, 2 is k). Both throw ConversionError for an argument they
   cannot take. n above maxN is the front end's own limit. Allocates
   nothing. */
template <typename ReadA, typename ReadScalar>
CallFailure checkArgumentsInOrder(const ReadA& readA, const ReadScalar& readScalar, std::int64_t maxN,
                                  CheckedSizes& sizes) {
    /* into = read(), or the argument's error with the reader's reason */
    const auto converted = [](ErrorKind kind, const auto& read, auto& into) {
        try {
            into = read();
            return CallFailure::none();
        } catch (const ConversionError& e) {
            return CallFailure::of(kind, e.reason());
        }
    };
    std::pair<std::int64_t, std::int64_t> size;
    if (CallFailure f = converted(ErrorKind::InvalidA, readA, size); f.failed()) {
        return f;
    }

    /* N must be an odd multiple of M; an A without rows has no block size */
    const std::int64_t M = size.first, N = size.second;
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return CallFailure::of(ErrorKind::ADimension);
    }
    sizes.p = (N / M - 1) >> 1;

    if (CallFailure f = converted(ErrorKind::InvalidN, [&] { return readScalar(1); }, sizes.n); f.failed()) {
        return f;
    }
    if (sizes.n < 0) {
        return CallFailure::of(ErrorKind::NNegative);
    }
    if (sizes.n > maxN) {
        return CallFailure::of(ErrorKind::NTooLarge);
    }

    if (CallFailure f = converted(ErrorKind::InvalidK, [&] { return readScalar(2); }, sizes.k); f.failed()) {
        return f;
    }
    if (sizes.k < 0) {
        return CallFailure::of(ErrorKind::KNegative);
    }
    return CallFailure::none();
}

}  // namespace bandtile

#endif
