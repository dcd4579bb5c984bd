#include "shared_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace kinetra_python {
namespace {

// One call's pieces and what became of them.
class Job {
public:
    Job(std::size_t pieces, const std::function<void(std::size_t, std::size_t)>& work) : pieces_(pieces), work_(work) {}

    // Takes pieces until none is left (or one has failed).
    void run(std::size_t thread) {
        for (;;) {
            const std::size_t piece = next_.fetch_add(1, std::memory_order_relaxed);
            if (piece >= pieces_ || failed_.load(std::memory_order_relaxed)) return;
            try {
                work_(thread, piece);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                failed_.store(true, std::memory_order_relaxed);
            }
        }
    }

    // After every thread has left run().
    void rethrow() {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const std::size_t pieces_;
    const std::function<void(std::size_t, std::size_t)>& work_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Threads that wait for a job, join it while it has seats, and wait again.
// Never destroyed: its threads wait until the process ends.
class Pool {
public:
    // False in a child process made by fork after the pool was.
    bool ownedHere() const {
#if defined(__unix__)
        return owner_ == getpid();
#else
        return true;
#endif
    }

    // Runs `job` on the calling thread and on up to `helpers` of the pool's
    // threads; false (nothing run) while another call has the pool.
    bool run(Job& job, std::size_t helpers) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (job_ || active_ > 0) return false;
        while (threads_.size() < helpers) {
            try {
                threads_.emplace_back([this] { serve(); });
                threads_.back().detach();
            } catch (const std::system_error&) {
                // The system has no more threads to give: the ones there are.
                break;
            }
        }
        job_ = &job;
        seats_ = std::min(helpers, threads_.size());
        taken_ = 0;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        job.run(0);
        lock.lock();
        // No thread joins from here; those that joined finish their pieces.
        job_ = nullptr;
        done_.wait(lock, [this] { return active_ == 0; });
        return true;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint64_t seen = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (!job_ || taken_ == seats_) continue;
            Job* job = job_;
            const std::size_t thread = ++taken_;
            ++active_;
            lock.unlock();
            job->run(thread);
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t seats_ = 0, taken_ = 0, active_ = 0;
#if defined(__unix__)
    const pid_t owner_ = getpid();
#endif
};

// The process's pool. A child made by fork has none of its parent's
// threads (and perhaps a mutex a parent thread held): it makes a pool of
// its own and leaves the inherited one alone.
Pool& pool() {
    static std::atomic<Pool*> current{nullptr};
    Pool* found = current.load(std::memory_order_acquire);
    while (!found || !found->ownedHere()) {
        Pool* fresh = new Pool;
        if (current.compare_exchange_strong(found, fresh, std::memory_order_acq_rel)) return *fresh;
        // Another thread made one first (its threads start on first use).
        delete fresh;
    }
    return *found;
}

}  // namespace

void sharePieces(std::size_t threads, std::size_t pieces,
                 const std::function<void(std::size_t thread, std::size_t piece)>& work) {
    Job job(pieces, work);
    if (threads <= 1 || pieces <= 1) {
        job.run(0);
    } else if (!pool().run(job, std::min(threads, pieces) - 1)) {
        // Another call has the pool's threads: this one on threads of its own.
        std::vector<std::thread> own;
        try {
            for (std::size_t t = 1; t < std::min(threads, pieces); ++t) own.emplace_back([&job, t] { job.run(t); });
        } catch (const std::system_error&) {}
        job.run(0);
        for (std::thread& thread : own) thread.join();
    }
    job.rethrow();
}

}  // namespace kinetra_python
