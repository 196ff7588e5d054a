// bandtile as an Octave oct-file: the same calls, checks, errors and usage
// text as the MEX build, with B written straight into Octave's own storage.

#include "bandtileHelp.hpp"
#include "runBandtileOctave.hpp"

#include <octave/oct.h>

/* the help of bandtile.m, which an oct-file cannot read beside it */
DEFUN_DLD(bandtile, args, nargout, bandtile::kHelpText)
{
    /* the error is raised only once the call's working objects are gone */
    octave_value_list result;
    const bandtile::CallFailure failure = runBandtileOctave(args, nargout, result);
    if (failure.failed()) {
        raiseOctaveError(failure);
    }
    return result;
}
