// bandtimes as an Octave oct-file: Y = B * X for B = bandtile(A, n, k),
// without storing B; the same checks and errors as the MEX build.

#include "bandtimesHelp.hpp"
#include "runBandtimesOctave.hpp"

#include <octave/oct.h>

/* the help of bandtimes.m, which an oct-file cannot read beside it */
DEFUN_DLD(bandtimes, args, nargout, bandtile::kHelpText)
{
    /* the error is raised only once the call's working objects are gone */
    octave_value_list result;
    const bandtile::CallFailure failure = runBandtimesOctave(args, nargout, result);
    if (failure.failed()) {
        raiseBandtimesOctaveError(failure);
    }
    return result;
}
