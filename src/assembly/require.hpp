#ifndef BANDTILE_REQUIRE_HPP
#define BANDTILE_REQUIRE_HPP

#include <stdexcept>
#include <string>

namespace bandtile {

/* The core's own preconditions: a caller that breaks one gets an exception
   it can report, never an abort of the host process. */
inline void require(bool condition, const char* what) {
    if (!condition) {
        throw std::logic_error(std::string("precondition failed: ") + what);
    }
}

}  // namespace bandtile

#endif
