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

}  // namespace bandtile

#endif
