#ifndef BANDTILE_ERROR_TABLE_HPP
#define BANDTILE_ERROR_TABLE_HPP

#include "call/CallFailure.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace bandtile {

/* The MATLAB and Octave functions whose errors the table holds: each its
   own identifiers and help hint. */
enum class MatlabFunction { Bandtile, Bandtimes };

/* An error as MATLAB and Octave users read it: identifier, whole message
   (plain text, handed to the host with a "%s" format), and whether the
   usage text is printed first. Holds no heap memory. */
class MatlabError {
public:
    const char* identifier() const { return identifier_; }
    const char* message() const { return message_.data(); }
    bool printsUsageFirst() const { return usageFirst_; }

private:
    friend MatlabError matlabError(const CallFailure& failure, MatlabFunction function);
    MatlabError() { message_[0] = '\0'; }
    /* truncates rather than overflows, keeping `keep` characters free */
    void append(const char* text, std::size_t keep = 0);
    /* a figure in decimal, as append */
    void appendFigure(std::int64_t figure, std::size_t keep = 0);

    const char* identifier_ = "";
    bool usageFirst_ = false;
    std::size_t length_ = 0;
    std::array<char, 1024> message_;
};

/* The row of the one table of MATLAB errors for a failed call of
   `function`; a conversion's reason after its argument's prefix, an
   internal error's own text after its prefix, each followed by the hint;
   bandtimes' refusals of X (XRefusal, matlabArguments.hpp) with the figures
   they show. */
MatlabError matlabError(const CallFailure& failure, MatlabFunction function = MatlabFunction::Bandtile);

/* A failed call reported the MATLAB way, by either host: printUsage() first
   where the table says so, then raise(identifier, message), which ends the
   call. */
template <typename PrintUsage, typename Raise>
void raiseMatlabError(const CallFailure& failure, const PrintUsage& printUsage, const Raise& raise,
                      MatlabFunction function = MatlabFunction::Bandtile) {
    const MatlabError error = matlabError(failure, function);
    if (error.printsUsageFirst()) {
        printUsage();
    }
    raise(error.identifier(), error.message());
}

}  // namespace bandtile

#endif
