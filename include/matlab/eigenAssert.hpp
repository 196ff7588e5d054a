#ifndef BANDTILE_EIGEN_ASSERT_HPP
#define BANDTILE_EIGEN_ASSERT_HPP

// Eigen's run-time checks stay on in every build type, but a failed check must
// never abort the host process (the user's session and unsaved work would go
// with it). Included before any Eigen header, this makes a failed check throw;
// the entry point turns the exception into a host error.

#include <stdexcept>
#include <string>

#ifdef EIGEN_CORE_H
#error "eigenAssert.hpp must be included before any Eigen header"
#endif

namespace bandtile {

[[noreturn]] inline void throwFailedAssertion(const char* condition) {
    throw std::logic_error(std::string("Eigen assertion failed: ") + condition);
}

}  // namespace bandtile

#define eigen_assert(x) \
    ((x) ? static_cast<void>(0) : ::bandtile::throwFailedAssertion(#x))

#endif
