#ifndef BANDTILE_RUN_BANDTIMES_OCTAVE_HPP
#define BANDTILE_RUN_BANDTIMES_OCTAVE_HPP

#include "call/CallFailure.hpp"

#include <octave/oct.h>

/* One call of Y = bandtimes(A, n, k, X) in the oct-file, through the
   product's flow (runProduct.hpp): A and X read in place, Y allocated by
   Octave and written by the core, handed to Octave as `result`. Our own
   failures come back, with every working object released; a failure of
   Octave's own (reading an argument, allocating Y) is not caught and passes
   to Octave untouched. */
bandtile::CallFailure runBandtimesOctave(const octave_value_list& args, int nargout, octave_value_list& result);

/* The failure as Octave's error, its text as the MEX build shows it. */
void raiseBandtimesOctaveError(const bandtile::CallFailure& failure);

#endif
