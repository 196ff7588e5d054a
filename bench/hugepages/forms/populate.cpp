#include "call/adviseHugePages.hpp"
#include "call/populatePages.hpp"

namespace bandtile {

/* small pages, all mapped in one system call before the fill writes them */
void adviseHugePages(void* p, std::size_t bytes) {
    populatePages(p, bytes);
}

}  // namespace bandtile
