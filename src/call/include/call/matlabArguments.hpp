#ifndef BANDTILE_MATLAB_ARGUMENTS_HPP
#define BANDTILE_MATLAB_ARGUMENTS_HPP

#include "call/CallFailure.hpp"

#include <cstdint>

namespace bandtile {

/* MATLAB's and Octave's own limit of n: the largest for which 4n+1 block
   rows fit a 32-bit int, as the module's 32-bit arguments do. Both builds
   take the same n. */
constexpr std::int64_t kMatlabMaxN = 536870911;

/* The argument counts of a MATLAB-style call with inputs, checked before
   any argument is read: bandtile(A, n, k), at most one output. A call
   without inputs is the usage text's, answered by the entry point. */
inline CallFailure checkArgumentCounts(int inputs, int outputs) {
    if (inputs != 3) {
        return CallFailure::of(ErrorKind::InvalidNumInputs);
    }
    if (outputs > 1) {
        return CallFailure::of(ErrorKind::InvalidNumOutputs);
    }
    return CallFailure::none();
}

/* The same for Y = bandtimes(A, n, k, X): four inputs, at most one output;
   a call without inputs has no usage text of its own, so it is refused too. */
inline CallFailure checkProductArgumentCounts(int inputs, int outputs) {
    if (inputs != 4) {
        return CallFailure::of(ErrorKind::InvalidNumInputs);
    }
    if (outputs > 1) {
        return CallFailure::of(ErrorKind::InvalidNumOutputs);
    }
    return CallFailure::none();
}

/* Why bandtimes refuses X, once A, n and k have passed: the codes of its
   CallFailure::refused, each with the figures its message shows. */
enum class XRefusal : int {
    NotDouble = 1,
    NotTwoDimensional,
    Beyond32Bits,      /* more rows, columns or elements than the module's 32-bit limits */
    Sparse,
    WrongRows,         /* figures: B's order, X's rows */
};

}  // namespace bandtile

#endif
