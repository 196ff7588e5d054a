#ifndef BANDTILE_RUN_BANDTILE_OCTAVE_HPP
#define BANDTILE_RUN_BANDTILE_OCTAVE_HPP

#include "CallOutcome.hpp"

#include <octave/oct.h>

/* One call with inputs, as the MEX build's runBandtile: tests the arguments
   in their fixed order, creates B's storage uninitialised, has the core fill
   it and hands it to Octave as B, or says which error to raise. Our own
   failures come back as the outcome, with every working object released; a
   failure of Octave's own (reading an argument, allocating B) is not caught
   and passes to Octave untouched, releasing what the call holds. Prints
   nothing. */
CallOutcome runBandtileOctave(const octave_value_list& args, int nargout, octave_value& B);

#endif
