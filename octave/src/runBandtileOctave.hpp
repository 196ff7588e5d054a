#ifndef BANDTILE_RUN_BANDTILE_OCTAVE_HPP
#define BANDTILE_RUN_BANDTILE_OCTAVE_HPP

#include "call/CallFailure.hpp"

#include <octave/oct.h>

/* One call of the oct-file through the call flow every front end shares: A
   read in place, B's storage allocated uninitialised, filled by the core
   and handed to Octave as `result` (or, without inputs, the usage text and
   empty results). Our own failures come back, with every working object
   released; a failure of Octave's own (reading an argument, allocating B)
   is not caught and passes to Octave untouched, releasing what the call
   holds. */
bandtile::CallFailure runBandtileOctave(const octave_value_list& args, int nargout, octave_value_list& result);

/* The failure as Octave's error, its text as the MEX build shows it. */
void raiseOctaveError(const bandtile::CallFailure& failure);

#endif
