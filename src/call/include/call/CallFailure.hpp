#ifndef BANDTILE_CALL_FAILURE_HPP
#define BANDTILE_CALL_FAILURE_HPP

#include "call/ConversionError.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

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
    Refused,       /* a front end's own refusal: its code and figures */
};

/* How a call ended: success, or what went wrong, for the front end to
   report once every working object of the call is gone. It holds no heap
   memory, so a host that ends the call from inside its error routine
   without unwinding leaks nothing; and it is plain bytes, so that the
   processes of a distributed call can send it to each other. */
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

    /* what a front end refuses beside the checks every call makes: its own
       code for the reason, and up to four figures its message shows */
    static CallFailure refused(int code, std::int64_t a = 0, std::int64_t b = 0) {
        CallFailure f;
        f.kind_ = ErrorKind::Refused;
        f.refusal_ = code;
        f.figures_[0] = a;
        f.figures_[1] = b;
        return f;
    }
    /* the same failure, with the figures its message shows */
    CallFailure showing(const std::array<std::int64_t, 4>& figures) const {
        CallFailure f = *this;
        f.figures_ = figures;
        return f;
    }

    bool failed() const { return kind_ != ErrorKind::None; }
    ErrorKind kind() const { return kind_; }
    ConversionReason reason() const { return reason_; }
    const char* what() const { return what_.data(); }
    int refusal() const { return refusal_; }
    std::int64_t figure(std::size_t i) const { return figures_[i]; }

private:
    /* only the terminator is set: zeroing the whole buffer would cost a
       small call more than its fill */
    CallFailure() { what_[0] = '\0'; }

    ErrorKind kind_ = ErrorKind::None;
    ConversionReason reason_ = ConversionReason::None;
    int refusal_ = 0;
    std::array<std::int64_t, 4> figures_ = {};
    std::array<char, 512> what_;
};

}  // namespace bandtile

#endif
