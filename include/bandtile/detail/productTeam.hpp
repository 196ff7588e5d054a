#ifndef BANDTILE_DETAIL_PRODUCT_TEAM_HPP
#define BANDTILE_DETAIL_PRODUCT_TEAM_HPP

// The threads of a product, started once and kept by it: a solver calls
// the product thousands of times, and starting threads for each call costs
// more than a product at the memory limit takes (about 0.5 ms for 15 here).
// Between calls the threads wait about 0.2 ms busy, then asleep (waking
// them costs about 0.15 ms here); a call never waits for one slow to wake.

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
    explicit Team(std::size_t helpers) {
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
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
        bool asleep = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current_ = job;
            generation_.fetch_add(1, std::memory_order_release);
            asleep = sleepers_ > 0;
        }
        /* the sleepers woken at once (waking them one by one, each the next,
           takes longer); a call then never waits for one slow to wake */
        if (asleep) {
            wake_.notify_all();
        }
        take(*job);
        for (std::uint64_t spins = 0; job->done.load(std::memory_order_acquire) != count; ++spins) {
            if (spins > kSpins) {
                std::this_thread::yield();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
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

    /* about 0.2 ms of looking before a thread sleeps */
    static constexpr std::uint64_t kSpins = 1u << 18;

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint64_t> generation_{0};
    bool stop_ = false;                 /* under mutex_ */
    std::size_t sleepers_ = 0;          /* under mutex_: threads waiting on wake_ */
    std::shared_ptr<Job> current_;      /* under mutex_ */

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

    void serve(std::size_t index) {
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t now = generation_.load(std::memory_order_acquire);
            for (std::uint64_t spins = 0; now == seen && spins < kSpins; ++spins) {
                now = generation_.load(std::memory_order_acquire);
            }
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (generation_.load(std::memory_order_relaxed) == seen) {
                    ++sleepers_;
                    wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
                    --sleepers_;
                }
                if (stop_) {
                    return;
                }
                seen = generation_.load(std::memory_order_relaxed);
                job = current_;
            }
            if (job && index < job->helpers) {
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
