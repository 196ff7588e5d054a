// bandtile as an Octave oct-file: the same calls, checks, errors and usage
// text as the MEX build, with B written straight into Octave's own storage.

#include "bandtileHelp.hpp"
#include "mexStyleMessage.hpp"
#include "runBandtileOctave.hpp"
#include "usageText.hpp"

#include <octave/oct.h>

namespace {

void printUsage() { octave_stdout << bandtile::usageText(); }

}  // namespace

/* the help of bandtile.m, which an oct-file cannot read beside it */
DEFUN_DLD(bandtile, args, nargout, bandtile::kHelpText)
{
    if (args.length() == 0) {
        printUsage();
        octave_value_list empty;
        for (int i = 0; i < nargout; ++i) {
            empty(i) = Matrix();
        }
        return empty;
    }

    /* the error is raised only once the call's working objects are gone */
    octave_value B;
    const CallOutcome outcome = runBandtileOctave(args, nargout, B);
    if (outcome.failed()) {
        if (outcome.printsUsageFirst()) {
            printUsage();
        }
        error_with_id(outcome.identifier(), "%s", bandtile::mexStyleMessage(outcome.message()).data());
    }
    return ovl(B);
}
