#include "call/errorTable.hpp"

#include "call/matlabArguments.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bandtile {

namespace {

static_assert(kMatlabMaxN == 536870911, "the table's text for n too large names the limit");

/* One row per error: identifier, text (the prefix, for a row whose text goes
   on with a reason or an exception's text), and whether the usage text is
   printed before the error is raised. */
struct ErrorRow {
    ErrorKind kind;
    const char* identifier;
    const char* text;
    bool usageFirst;
};

/* bandtile's, texts kept as its users have always read them */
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

/* bandtimes': A, n and k refused for the same reasons as bandtile refuses
   them, under its own identifiers and hint, without bandtile's quirks of
   form (a sign error of n without ":n", the usage text before a sign error
   of k). A Refused row is completed by its refusal of X. */
constexpr ErrorRow kBandtimesErrors[] = {
    {ErrorKind::InvalidNumInputs, "MATLAB:bandtimes:invalidNumInputs",
     "Four input arguments are required.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::InvalidNumOutputs, "MATLAB:bandtimes:invalidNumOutputs",
     "No more than one output argument is allowed.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::InvalidA, "MATLAB:bandtimes:invalidInput:A", "Incorrect value of input A.\n  --> ", false},
    {ErrorKind::ADimension, "MATLAB:bandtimes:invalidInput:A",
     "Incorrect dimension of input matrix A.\n  --> If A is of size [M x N] then M and N must obey: "
     "N = (1 + 2*p) * M for given p in {0,1,2,...}.\nFor help, type 'help bandtimes'.",
     false},
    {ErrorKind::InvalidN, "MATLAB:bandtimes:invalidInput:n", "Incorrect value of input n.\n  --> ", false},
    {ErrorKind::NNegative, "MATLAB:bandtimes:invalidInput:n",
     "Incorrect value of input n.\n  --> n must be a non-negative integer.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::NTooLarge, "MATLAB:bandtimes:invalidInput:n",
     "Incorrect value of input n.\n  --> n must not exceed 536870911.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::InvalidK, "MATLAB:bandtimes:invalidInput:k", "Incorrect value of input k.\n  --> ", false},
    {ErrorKind::KNegative, "MATLAB:bandtimes:invalidInput:k",
     "Incorrect value of input k.\n  --> k must be a non-negative integer.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::BTooLarge, "MATLAB:bandtimes:invalidInput:n",
     "Incorrect value of input n.\n  --> B would be too large.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::Refused, "MATLAB:bandtimes:invalidInput:X", "", false},
    {ErrorKind::OutOfMemory, "MATLAB:bandtimes:outOfMemory",
     "Out of memory while applying B.\nFor help, type 'help bandtimes'.", false},
    {ErrorKind::InternalError, "MATLAB:bandtimes:internalError", "Internal error: ", false},
};

/* The hint that ends each message of a function's table */
const char* hintOf(MatlabFunction function) {
    return function == MatlabFunction::Bandtimes ? "\nFor help, type 'help bandtimes'."
                                                 : "\nFor help, type 'bandtile()'.";
}

/* The text of a refusal of X, up to its first figure and after it (the
   second figure, where there is one, follows `between`). */
struct XRefusalText {
    XRefusal refusal;
    const char* before;
    const char* between;
    const char* after;
};

constexpr XRefusalText kXRefusals[] = {
    {XRefusal::NotDouble, "Incorrect value of input X.\n  --> X must be of type double.", nullptr, nullptr},
    {XRefusal::NotTwoDimensional, "Incorrect value of input X.\n  --> X must be two dimensional.", nullptr, nullptr},
    {XRefusal::Beyond32Bits,
     "Incorrect value of input X.\n  --> X exceeds the 32-bit limits of rows, columns or elements.", nullptr,
     nullptr},
    {XRefusal::Sparse, "Incorrect value of input X.\n  --> X must be full, not sparse: pass full(X).", nullptr,
     nullptr},
    {XRefusal::WrongRows, "Incorrect dimension of input X.\n  --> X must have ",
     " rows, the order M*(4*n+1) of B; it has ", "."},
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

/* the row of `kind` in `table`; the last, the internal error, for a kind
   the table has no row of */
template <std::size_t Rows>
const ErrorRow& rowOf(const ErrorRow (&table)[Rows], ErrorKind kind) {
    for (const ErrorRow& row : table) {
        if (row.kind == kind) {
            return row;
        }
    }
    return table[Rows - 1];
}

const XRefusalText* xRefusalOf(int code) {
    for (const XRefusalText& text : kXRefusals) {
        if (static_cast<int>(text.refusal) == code) {
            return &text;
        }
    }
    return nullptr;
}

}  // namespace

void MatlabError::append(const char* text, std::size_t keep) {
    for (; *text != '\0' && length_ + keep + 1 < message_.size(); ++text) {
        message_[length_++] = *text;
    }
    message_[length_] = '\0';
}

void MatlabError::appendFigure(std::int64_t figure, std::size_t keep) {
    char digits[24];
    std::size_t count = 0;
    /* by the magnitude's digits, so that the most negative figure has one */
    std::uint64_t magnitude = figure < 0 ? 0 - static_cast<std::uint64_t>(figure) : static_cast<std::uint64_t>(figure);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (figure < 0) {
        digits[count++] = '-';
    }
    char text[sizeof digits + 1];
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    text[count] = '\0';
    append(text, keep);
}

MatlabError matlabError(const CallFailure& failure, MatlabFunction function) {
    MatlabError error;
    const bool bandtimes = function == MatlabFunction::Bandtimes;
    const char* hint = hintOf(function);
    const ErrorRow& row = bandtimes ? rowOf(kBandtimesErrors, failure.kind()) : rowOf(kErrors, failure.kind());
    error.identifier_ = row.identifier;
    error.usageFirst_ = row.usageFirst;
    error.append(row.text);
    const XRefusalText* refusal = bandtimes && failure.kind() == ErrorKind::Refused ? xRefusalOf(failure.refusal())
                                                                                   : nullptr;
    if (refusal != nullptr) {
        const std::size_t keep = std::strlen(hint);
        error.append(refusal->before, keep);
        if (refusal->between != nullptr) {
            error.appendFigure(failure.figure(0), keep);
            error.append(refusal->between, keep);
            error.appendFigure(failure.figure(1), keep);
            error.append(refusal->after, keep);
        }
        error.append(hint);
        return error;
    }
    if (bandtimes && failure.kind() == ErrorKind::Refused) {
        /* a refusal bandtimes does not make: reported as what it is */
        const ErrorRow& internal = rowOf(kBandtimesErrors, ErrorKind::InternalError);
        error = MatlabError();
        error.identifier_ = internal.identifier;
        error.append(internal.text);
        error.append("unknown refusal", std::strlen(hint));
        error.append(hint);
        return error;
    }
    const bool withReason = failure.kind() == ErrorKind::InvalidA || failure.kind() == ErrorKind::InvalidN ||
                            failure.kind() == ErrorKind::InvalidK;
    if (withReason || failure.kind() == ErrorKind::InternalError) {
        error.append(withReason ? reasonText(failure.reason()) : failure.what(), std::strlen(hint));
        error.append(hint);
    }
    return error;
}

}  // namespace bandtile
