#ifndef BANDTILE_DETAIL_RUN_IN_PARALLEL_HPP
#define BANDTILE_DETAIL_RUN_IN_PARALLEL_HPP

#include <cstddef>
#include <functional>

namespace bandtile::detail {

/* work(0) .. work(count-1), each once: work(0) on the calling thread, the
   rest on threads of their own. A worker's exception is caught there and
   the first one, in order, is rethrown here once every thread has joined. A
   thread that cannot be started leaves its part to the calling thread. The
   work must not call the host. */
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace bandtile::detail

#endif
