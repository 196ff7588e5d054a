#ifndef BANDTILE_CALL_OUTCOME_HPP
#define BANDTILE_CALL_OUTCOME_HPP

#include <array>
#include <cstddef>
#include <cstring>

/* How a call ended: success, or the host error to raise once every working
   object of the call is gone. It holds no heap memory, so a host that ends
   the call from inside its error routine without unwinding leaks nothing. */
class CallOutcome {
public:
    static CallOutcome success() { return CallOutcome(); }

    /* identifier must be a string literal; message is copied */
    static CallOutcome error(const char* identifier, const char* message, bool usageFirst = false) {
        CallOutcome outcome;
        outcome.identifier_ = identifier;
        outcome.usageFirst_ = usageFirst;
        outcome.append(message, false);
        return outcome;
    }

    /* prefix + detail + hint; detail is outside text, so a '%' in it is
       escaped (the host reads the message as a format), and it is cut short
       if need be so that the hint always fits */
    static CallOutcome error(const char* identifier, const char* prefix, const char* detail,
                             const char* hint) {
        CallOutcome outcome;
        outcome.identifier_ = identifier;
        outcome.append(prefix, false);
        outcome.append(detail, true, std::strlen(hint));
        outcome.append(hint, false);
        return outcome;
    }

    bool failed() const { return identifier_ != nullptr; }
    bool printsUsageFirst() const { return usageFirst_; }
    const char* identifier() const { return identifier_; }
    const char* message() const { return message_.data(); }

private:
    /* only the terminator is set: zeroing the whole buffer would cost a
       small call more than its fill */
    CallOutcome() { message_[0] = '\0'; }

    /* truncates rather than overflows, keeping `keep` characters free; an
       escape is never split */
    void append(const char* text, bool escapePercent, std::size_t keep = 0) {
        for (; *text != '\0'; ++text) {
            const std::size_t used = length_ + keep;
            const std::size_t room = used < message_.size() - 1 ? message_.size() - 1 - used : 0;
            const bool percent = escapePercent && *text == '%';
            if (room < (percent ? 2u : 1u)) {
                break;
            }
            message_[length_++] = *text;
            if (percent) {
                message_[length_++] = '%';
            }
        }
        message_[length_] = '\0';
    }

    const char* identifier_ = nullptr;
    bool usageFirst_ = false;
    std::size_t length_ = 0;
    std::array<char, 1024> message_;
};

#endif
