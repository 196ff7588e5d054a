#ifndef BANDTILE_ERROR_TABLE_HPP
#define BANDTILE_ERROR_TABLE_HPP

#include "CallOutcome.hpp"
#include "ConversionError.hpp"

namespace bandtile {

/* Every error a call can end in, in the order the checks run. */
enum class ErrorKind {
    InvalidNumInputs,
    InvalidNumOutputs,
    InvalidA,
    ADimension,
    InvalidN,
    NNegative,
    NTooLarge,
    InvalidK,
    KNegative,
    OutOfMemory,
    InternalError,
};

/* The error, its text whole, as the table gives it. */
CallOutcome failure(ErrorKind kind);

/* A conversion's failure, for the argument the kind names (InvalidA,
   InvalidN, InvalidK): the argument's prefix, the reason's text, the hint. */
CallOutcome failure(ErrorKind kind, ConversionReason reason);

/* InternalError with the exception's own text shown verbatim. */
CallOutcome internalFailure(const char* what);

}  // namespace bandtile

#endif
