#include "bandtile/detail/runInParallel.hpp"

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

void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) {
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::size_t> unstarted;  /* parts no thread could be started for */
    unstarted.reserve(count);
    {
        Workers workers;
        workers.threads.reserve(count - 1);
        for (std::size_t i = 1; i < count; ++i) {
            try {
                workers.threads.emplace_back([&work, &failures, i] {
                    try {
                        work(i);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                unstarted.push_back(i);
            } catch (const std::bad_alloc&) {
                unstarted.push_back(i);
            }
        }
        try {
            work(0);
            for (std::size_t i : unstarted) {
                work(i);
            }
        } catch (...) {
            failures[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace bandtile::detail
