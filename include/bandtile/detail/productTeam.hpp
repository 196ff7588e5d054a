#ifndef BANDTILE_DETAIL_PRODUCT_TEAM_HPP
#define BANDTILE_DETAIL_PRODUCT_TEAM_HPP

// The threads of a product, started once and kept by it: a solver calls
// the product thousands of times, and starting threads for each call costs
// more than a product at the memory limit takes (about 0.5 ms for 15 here).
// Between calls the threads wait about 0.2 ms busy, then asleep, and are
// woken as a tree (each woken thread wakes four more); a call never waits
// for one slow to wake.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace bandtile::detail {

/* parts of a call a thread: enough for the threads awake to share the
   work of one still waking */
constexpr std::int64_t kPartsPerThread = 4;

class Team {
public:
    /* `helpers` threads besides the caller's (fewer if the machine will not
       start them). */
    explicit Team(std::size_t helpers) : slots_(helpers) {
        threads_.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this, i] { serve(i); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    ~Team() {
        stop_.store(true, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_release);
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            wakeOne(i);
        }
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    /* threads, the caller's included */
    std::size_t size() const { return threads_.size() + 1; }

    /* work(0) .. work(count-1), each once, taken in order by whichever of
       the caller and the team's first `helpers` threads is free: a thread slow to wake leaves its
       parts to the others rather than holding the call up. Returns when
       every part is done; rethrows the first failure in part order. One
       call at a time (the owner keeps it so). */
    void run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& work) {
        const auto job = std::make_shared<Job>(work, count, helpers);
        {
            const Hold hold(currentLock_);
            current_ = job;
            generation_.fetch_add(1, std::memory_order_release);
        }
        /* Sleepers are woken as a tree: the caller wakes threads 0 .. 3,
           thread i wakes 4i+4 .. 4i+7. Waking a sleeper costs its waker
           several microseconds here (a halted core is interrupted), so
           waking all 14 from the caller held each call up by about 0.09 ms,
           and each waking the next took longer still. */
        wakeChildren(kRoot, helpers);
        take(*job);
        for (std::uint64_t spins = 0; job->done.load(std::memory_order_acquire) != count; ++spins) {
            if (spins > kSpins) {
                std::this_thread::yield();
            }
        }
        {
            const Hold hold(currentLock_);
            current_.reset();
        }
        for (const std::exception_ptr& failure : job->failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

private:
    /* One call's parts. A thread that wakes after the call holds the job
       (so what it reads stays valid) but finds no part left, so it never
       reaches `work`, which lives only during the call. */
    struct Job {
        Job(const std::function<void(std::size_t)>& w, std::size_t c, std::size_t h)
            : work(w), count(c), helpers(h), failures(c) {}
        const std::function<void(std::size_t)>& work;
        const std::size_t count;
        const std::size_t helpers;  /* the team's threads 0 .. helpers-1 take part */
        std::atomic<std::size_t> next{0}, done{0};
        std::vector<std::exception_ptr> failures;
    };

    /* Where one thread sleeps: its own lock and condition, so that threads
       woken together do not queue on one mutex to leave their wait. */
    struct Slot {
        std::mutex mutex;
        std::condition_variable wake;
        bool asleep = false;  /* under mutex */
    };

    /* A lock held for a few instructions (a pointer's copy): those that
       find it taken spin rather than sleep, since sleeping and being woken
       costs a thousand times as long as the wait. */
    class SpinLock {
    public:
        void lock() {
            for (std::uint64_t spins = 0; taken_.exchange(true, std::memory_order_acquire); ++spins) {
                while (taken_.load(std::memory_order_relaxed)) {
                    if (++spins > kSpins) {
                        std::this_thread::yield();
                    }
                }
            }
        }
        void unlock() { taken_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> taken_{false};
    };
    using Hold = std::lock_guard<SpinLock>;

    /* about 0.2 ms of looking before a thread sleeps */
    static constexpr std::uint64_t kSpins = 1u << 18;
    /* the threads each waker wakes: a wider tree holds the waker up
       longer, a deeper one the last woken */
    static constexpr std::size_t kFanOut = 4;
    /* the caller's place in the tree of wakers */
    static constexpr std::size_t kRoot = static_cast<std::size_t>(-1);

    std::vector<std::thread> threads_;
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> stop_{false};
    SpinLock currentLock_;
    std::shared_ptr<Job> current_;  /* under currentLock_ */

    static void take(Job& job) {
        for (std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.count;
             i = job.next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                job.work(i);
            } catch (...) {
                job.failures[i] = std::current_exception();
            }
            job.done.fetch_add(1, std::memory_order_release);
        }
    }

    /* thread i, if it sleeps: the generation has moved before this takes
       its lock, so a thread about to sleep sees the move instead */
    void wakeOne(std::size_t i) {
        Slot& slot = slots_[i];
        const std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.asleep) {
            slot.wake.notify_one();
        }
    }

    /* the children of `parent` (kRoot: the caller) among the first `helpers` */
    void wakeChildren(std::size_t parent, std::size_t helpers) {
        const std::size_t first = parent == kRoot ? 0 : kFanOut * (parent + 1);
        const std::size_t last = std::min({first + kFanOut, helpers, threads_.size()});
        for (std::size_t c = first; c < last; ++c) {
            wakeOne(c);
        }
    }

    void serve(std::size_t index) {
        std::uint64_t seen = 0;
        Slot& slot = slots_[index];
        for (;;) {
            for (std::uint64_t spins = 0;
                 generation_.load(std::memory_order_acquire) == seen && spins < kSpins; ++spins) {
            }
            if (generation_.load(std::memory_order_acquire) == seen) {
                std::unique_lock<std::mutex> lock(slot.mutex);
                slot.asleep = true;
                slot.wake.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
                slot.asleep = false;
            }
            if (stop_.load(std::memory_order_acquire)) {
                return;
            }
            seen = generation_.load(std::memory_order_acquire);
            std::shared_ptr<Job> job;
            {
                const Hold hold(currentLock_);
                job = current_;
            }
            if (job && index < job->helpers) {
                wakeChildren(index, job->helpers);
                take(*job);
            }
        }
    }
};

/* A product's team, made at its first call on several threads and kept;
   a copy of the product starts with none of its own. Calls made at the
   same time from several of the caller's threads: one uses the team, the
   others start threads of their own for the call. */
class TeamHolder {
public:
    TeamHolder() = default;
    TeamHolder(const TeamHolder&) : TeamHolder() {}
    TeamHolder& operator=(const TeamHolder&) { return *this; }
    TeamHolder(TeamHolder&&) noexcept = default;
    TeamHolder& operator=(TeamHolder&&) noexcept = default;

    /* work over `parts` parts on `threads` threads */
    template <typename Fallback>
    void run(std::size_t parts, std::size_t threads, const std::function<void(std::size_t)>& work,
             const Fallback& fallback) const {
        if (!lock_) {
            fallback();
            return;
        }
        std::unique_lock<std::mutex> lock(*lock_, std::try_to_lock);
        if (!lock.owns_lock()) {
            fallback();
            return;
        }
        if (!team_ || asked_ < threads) {
            team_.reset();
            team_ = std::make_unique<Team>(threads - 1);
            asked_ = threads;
        }
        team_->run(parts, threads - 1, work);
    }

private:
    std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
    mutable std::unique_ptr<Team> team_;
    mutable std::size_t asked_ = 0;
};

}  // namespace bandtile::detail

#endif
