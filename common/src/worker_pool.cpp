/*
 * Runs indexed work on several threads and carries the first exception back to the caller. Workers
 * share one copy of the work and one failure slot guarded by the mutex; runOnThreads adds the
 * calling thread, which also takes the indices no thread could be started for.
 */
#include "common/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kinetra_common {

unsigned resolveThreads(ThreadCount requested) {
    if (requested != 0) return requested;
    // hardware_concurrency may return 0 when the number of cores is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::~WorkerPool() { joinAll(); }

std::size_t WorkerPool::start(std::size_t first, std::size_t count, std::function<void(std::size_t)> work) {
    // Stored before the first thread starts, because workers read it without a lock.
    work_ = std::move(work);
    std::size_t started = 0;
    threads_.reserve(threads_.size() + count);
    try {
        for (; started < count; ++started) {
            threads_.emplace_back([this, index = first + started] {
                try {
                    work_(index);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
            });
        }
    } catch (const std::system_error&) {
        // The system has no more threads to give.
    }
    return started;
}

void WorkerPool::join() {
    // After the joins no worker can touch failure_, so it is read without the mutex.
    joinAll();
    std::exception_ptr failure;
    std::swap(failure, failure_);
    if (failure) std::rethrow_exception(failure);
}

void WorkerPool::joinAll() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void runOnThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count <= 1) {
        if (count == 1) work(0);
        return;
    }
    WorkerPool pool;
    const std::size_t started = pool.start(1, count - 1, work);
    std::exception_ptr failure;
    try {
        work(0);
        // With count 8 and 3 workers started, they run 1 to 3 and this thread runs 0, then 4 to 7.
        for (std::size_t index = 1 + started; index < count; ++index) work(index);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        pool.join();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kinetra_common
