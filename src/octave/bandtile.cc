// bandtile as an Octave oct-file: the same calls, checks, errors and usage
// text as the MEX build, with B written straight into Octave's own storage.

#include "bandtileHelp.hpp"
#include "runBandtileOctave.hpp"
#include "usageText.hpp"

#include <octave/oct.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace {

/* Octave's MEX interface shows an error as "<function>: <message>" and
   reads the message as a format, so CallOutcome doubles every '%' of outside
   text; the same message here is that format's output, passed on as text. */
std::array<char, 1100> shownMessage(const char* message) {
    std::array<char, 1100> shown{};
    const char prefix[] = "bandtile: ";
    std::size_t length = std::strlen(prefix);
    std::memcpy(shown.data(), prefix, length);
    for (const char* c = message; *c != '\0' && length + 1 < shown.size(); ++c) {
        shown[length++] = *c;
        if (c[0] == '%' && c[1] == '%') {
            ++c;
        }
    }
    shown[length] = '\0';
    return shown;
}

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
        error_with_id(outcome.identifier(), "%s", shownMessage(outcome.message()).data());
    }
    return ovl(B);
}
