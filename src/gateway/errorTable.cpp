#include "errorTable.hpp"

#include <cstddef>

namespace bandtile {

namespace {

constexpr char kHint[] = "\nFor help, type 'bandtile()'.";

/* One row per error: identifier, text (the prefix, for a row whose text goes
   on with a reason or an exception's text), and whether the usage text is
   printed before the error is raised. */
struct ErrorRow {
    ErrorKind kind;
    const char* identifier;
    const char* text;
    bool usageFirst;
};

constexpr ErrorRow kErrors[] = {
    {ErrorKind::InvalidNumInputs, "MATLAB:bandtile:invalidNumInputs",
     "Three input arguments are required.\nFor help, type 'bandtile()'.", false},
    {ErrorKind::InvalidNumOutputs, "MATLAB:bandtile:invalidNumOutputs",
     "No more than one output argument is allowed.\nFor help, type 'bandtile()'.", false},
    {ErrorKind::InvalidA, "MATLAB:bandtile:invalidInput:A", "Incorrect value of input A.\n  --> ", false},
    /* intended: one space before "-->", no line break before the hint and no
       final full stop */
    {ErrorKind::ADimension, "MATLAB:bandtile:invalidInput:A",
     "Incorrect dimension of input matrix A.\n --> If A is of size [M x N] then M and N must obey: "
     "N = (1 + 2*p) * M for given p in {0,1,2,...}For help, type 'bandtile()'",
     false},
    {ErrorKind::InvalidN, "MATLAB:bandtile:invalidInput:n", "Incorrect value of input n.\n  --> ", false},
    /* intended: the sign error of n has no ":n" in its identifier */
    {ErrorKind::NNegative, "MATLAB:bandtile:invalidInput",
     "Incorrect value of input n.\n  --> n must be a non-negative integer.\nFor help, type 'bandtile()'.", false},
    {ErrorKind::NTooLarge, "MATLAB:bandtile:invalidInput:n",
     "Incorrect value of input n.\n  --> n must not exceed 536870911.\nFor help, type 'bandtile()'.", false},
    {ErrorKind::InvalidK, "MATLAB:bandtile:invalidInput:k", "Incorrect value of input k.\n  --> ", false},
    /* intended: the only error that prints the usage text first */
    {ErrorKind::KNegative, "MATLAB:bandtile:invalidInput:k",
     "Incorrect value of input k.\n  --> k must be a non-negative integer.\nFor help, type 'bandtile()'.", true},
    {ErrorKind::OutOfMemory, "MATLAB:bandtile:outOfMemory",
     "Out of memory while building B.\nFor help, type 'bandtile()'.", false},
    {ErrorKind::InternalError, "MATLAB:bandtile:internalError", "Internal error: ", false},
};

/* What the user reads for each reason a conversion gives. */
const char* reasonText(ConversionReason reason) {
    switch (reason) {
        case ConversionReason::ScalarNotDouble: return "MATLAB:mxArray2ScalarReal: input must be of type double.";
        case ConversionReason::ScalarNotOneByOne: return "MATLAB:mxArray2ScalarReal: input must be a scalar [1 x 1].";
        case ConversionReason::MatrixNotDouble:
            return "MATLAB:matrixPointer2SparseComplex: input must be of type double.";
        case ConversionReason::MatrixNotTwoDimensional:
            return "MATLAB:matrixPointer2SparseComplex: input must be two dimensional.";
        case ConversionReason::MatrixBeyond32Bits:
            return "MATLAB:matrixPointer2SparseComplex: input exceeds the 32-bit limits of rows, columns or stored "
                   "entries.";
    }
    return "unknown reason.";
}

const ErrorRow& rowOf(ErrorKind kind) {
    for (const ErrorRow& row : kErrors) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kErrors[sizeof kErrors / sizeof kErrors[0] - 1];
}

}  // namespace

CallOutcome failure(ErrorKind kind) {
    const ErrorRow& row = rowOf(kind);
    return CallOutcome::error(row.identifier, row.text, row.usageFirst);
}

CallOutcome failure(ErrorKind kind, ConversionReason reason) {
    const ErrorRow& row = rowOf(kind);
    return CallOutcome::error(row.identifier, row.text, reasonText(reason), kHint);
}

CallOutcome internalFailure(const char* what) {
    const ErrorRow& row = rowOf(ErrorKind::InternalError);
    return CallOutcome::error(row.identifier, row.text, what, kHint);
}

}  // namespace bandtile
