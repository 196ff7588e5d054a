#ifndef BANDTILE_DETAIL_THROW_A_CHANGED_HPP
#define BANDTILE_DETAIL_THROW_A_CHANGED_HPP

#include <stdexcept>

namespace bandtile::detail {

/* What a reading of A that contradicts its check throws (see
   storageCheck.hpp). */
[[noreturn]] inline void throwAChanged() {
    throw std::runtime_error("bandtile: A changed while it was read (it must not change during a call)");
}

}  // namespace bandtile::detail

#endif
