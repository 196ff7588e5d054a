#ifndef BANDTILE_MEX_STYLE_MESSAGE_HPP
#define BANDTILE_MEX_STYLE_MESSAGE_HPP

#include <array>
#include <cstddef>
#include <cstring>

namespace bandtile {

/* room for the prefix and the longest message a CallOutcome holds */
constexpr std::size_t kShownMessageSize = 1100;

/* What Octave's MEX interface shows for an error of bandtile whose message
   is `message`: "bandtile: " and the message read as a format. Its only '%'
   are the doubled ones CallOutcome writes for outside text, each shown as
   one. The oct-file passes this on as plain text. */
inline std::array<char, kShownMessageSize> mexStyleMessage(const char* message) {
    std::array<char, kShownMessageSize> shown{};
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

}  // namespace bandtile

#endif
