#include "call/errorTable.hpp"

#include "call/matlabArguments.hpp"

#include <cstddef>
#include <cstring>

namespace bandtile {

namespace {

static_assert(kMatlabMaxN == 536870911, "the table's text for n too large names the limit");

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
    /* a B whose order or entries pass 64 bits: only n can make it so */
    {ErrorKind::BTooLarge, "MATLAB:bandtile:invalidInput:n",
     "Incorrect value of input n.\n  --> B would be too large.\nFor help, type 'bandtile()'.", false},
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
        case ConversionReason::MatrixMalformed:
            return "MATLAB:matrixPointer2SparseComplex: input has column starts or row indices out of range.";
        /* no reader of either host gives these */
        case ConversionReason::ScalarNotInteger:
        case ConversionReason::MatrixStrideNotWhole:
        case ConversionReason::None: break;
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

void MatlabError::append(const char* text, std::size_t keep) {
    for (; *text != '\0' && length_ + keep + 1 < message_.size(); ++text) {
        message_[length_++] = *text;
    }
    message_[length_] = '\0';
}

MatlabError matlabError(const CallFailure& failure) {
    MatlabError error;
    const ErrorRow& row = rowOf(failure.kind());
    error.identifier_ = row.identifier;
    error.usageFirst_ = row.usageFirst;
    error.append(row.text);
    const bool withReason = failure.kind() == ErrorKind::InvalidA || failure.kind() == ErrorKind::InvalidN ||
                            failure.kind() == ErrorKind::InvalidK;
    if (withReason || failure.kind() == ErrorKind::InternalError) {
        error.append(withReason ? reasonText(failure.reason()) : failure.what(), std::strlen(kHint));
        error.append(kHint);
    }
    return error;
}

}  // namespace bandtile
