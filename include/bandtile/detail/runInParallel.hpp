#ifndef BANDTILE_DETAIL_RUN_IN_PARALLEL_HPP
#define BANDTILE_DETAIL_RUN_IN_PARALLEL_HPP

#include <cstddef>
#include <functional>

namespace bandtile::detail {

/* work(0) .. work(count-1), each once, on `threads` threads: the calling
   thread and threads - 1 of their own, each taking the next part not yet
   taken, in order, until none is left; so a thread the machine holds back
   takes fewer parts, and the others finish the rest. A worker's exception
   is caught there and the first one, in part order, is rethrown here once
   every thread has joined. A thread that cannot be started leaves its parts
   to the others. The work must not call the host. */
void runInParallel(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

/* one thread per part */
inline void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    runInParallel(count, count, work);
}

}  // namespace bandtile::detail

#endif
