#include "call/adviseHugePages.hpp"

namespace bandtile {

/* no advice: B's pages as the system gives them */
void adviseHugePages(void*, std::size_t) {}

}  // namespace bandtile
