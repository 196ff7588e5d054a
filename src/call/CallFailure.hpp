#ifndef BANDTILE_CALL_FAILURE_HPP
#define BANDTILE_CALL_FAILURE_HPP

#include "call/ConversionError.hpp"

#include <array>
#include <cstddef>

namespace bandtile {

/* Every error a call can end in, in the order the checks run. */
enum class ErrorKind {
    None,
    InvalidNumInputs,
    InvalidNumOutputs,
    InvalidA,      /* A's reader refused it, or its storage is malformed */
    ADimension,    /* columns not an odd multiple of rows */
    InvalidN,
    NNegative,
    NTooLarge,     /* beyond the front end's own limit */
    InvalidK,
    KNegative,
    BTooLarge,     /* B's order or entries beyond 64-bit integers */
    OutOfMemory,
    InternalError,
};

/* How a call ended: success, or what went wrong, for the front end to
   report once every working object of the call is gone. It holds no heap
   memory, so a host that ends the call from inside its error routine
   without unwinding leaks nothing. */
class CallFailure {
public:
    static CallFailure none() { return CallFailure(); }
    static CallFailure of(ErrorKind kind, ConversionReason reason = ConversionReason::None) {
        CallFailure f;
        f.kind_ = kind;
        f.reason_ = reason;
        return f;
    }
    /* an unexpected failure, its own text kept (cut short if need be) */
    static CallFailure internal(const char* what) {
        CallFailure f;
        f.kind_ = ErrorKind::InternalError;
        std::size_t i = 0;
        for (; what != nullptr && what[i] != '\0' && i + 1 < f.what_.size(); ++i) {
            f.what_[i] = what[i];
        }
        f.what_[i] = '\0';
        return f;
    }

    bool failed() const { return kind_ != ErrorKind::None; }
    ErrorKind kind() const { return kind_; }
    ConversionReason reason() const { return reason_; }
    const char* what() const { return what_.data(); }

private:
    /* only the terminator is set: zeroing the whole buffer would cost a
       small call more than its fill */
    CallFailure() { what_[0] = '\0'; }

    ErrorKind kind_ = ErrorKind::None;
    ConversionReason reason_ = ConversionReason::None;
    std::array<char, 512> what_;
};

}  // namespace bandtile

#endif
