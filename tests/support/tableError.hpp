#ifndef BANDTILE_TEST_TABLE_ERROR_HPP
#define BANDTILE_TEST_TABLE_ERROR_HPP

// The error a test expects, read from the one error table of the MATLAB and
// Octave front ends (whose texts call/errorTableTest.cpp checks against the
// fixture of exact texts), for a test that links the call layer.

#include "call/CallFailure.hpp"
#include "call/errorTable.hpp"
#include "errorTexts.hpp"

/* the table's error for a check's failure, or a conversion's with its reason */
inline ErrorText tableError(bandtile::ErrorKind kind,
                            bandtile::ConversionReason reason = bandtile::ConversionReason::None) {
    const bandtile::MatlabError e = bandtile::matlabError(bandtile::CallFailure::of(kind, reason));
    return {e.identifier(), e.message(), e.printsUsageFirst()};
}

/* the table's internal error for an exception of text `what` */
inline ErrorText tableInternalError(const char* what) {
    const bandtile::MatlabError e = bandtile::matlabError(bandtile::CallFailure::internal(what));
    return {e.identifier(), e.message(), e.printsUsageFirst()};
}

#endif
