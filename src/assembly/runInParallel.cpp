#include "bandtile/detail/runInParallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace bandtile::detail {

namespace {

/* Joins whatever was started, also when this frame is left by an exception. */
struct Workers {
    std::vector<std::thread> threads;
    ~Workers() {
        for (std::thread& t : threads) {
            if (t.joinable()) {
                t.join();
            }
        }
    }
};

}  // namespace

void runInParallel(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    if (count == 0) {
        return;
    }
    threads = std::clamp<std::size_t>(threads, 1, count);
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    /* parts are taken, not dealt: whichever thread is free takes the next */
    const auto take = [&work, &failures, &next, count] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    {
        Workers workers;
        workers.threads.reserve(threads - 1);
        for (std::size_t i = 1; i < threads; ++i) {
            try {
                workers.threads.emplace_back(take);
            } catch (const std::system_error&) {
                /* the threads that run take its parts */
            } catch (const std::bad_alloc&) {
            }
        }
        take();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace bandtile::detail
