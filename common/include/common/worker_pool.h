// Work spread over threads, and the one rule for how many: a ThreadCount of
// 0 is one thread per core, resolved by resolveThreads alone. Internal.
#ifndef KINETRA_COMMON_WORKER_POOL_H
#define KINETRA_COMMON_WORKER_POOL_H

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kinetra_common {

// A number of threads asked for: 0 is one per core, 1 the calling thread
// alone. The type of every `threads` option.
using ThreadCount = unsigned;

// The threads `requested` means here: the cores for 0 (at least 1).
unsigned resolveThreads(ThreadCount requested);

// Workers started together and joined together. Each runs `work(index)`;
// what one throws is kept, and join() throws the first of it after all are
// joined. The destructor joins without throwing.
class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts, once per pool, workers with the indices first .. first +
    // count - 1; returns how many the system started (the first ones: when
    // it has no more threads to give, the rest are not started).
    std::size_t start(std::size_t first, std::size_t count, std::function<void(std::size_t)> work);
    // Waits for every worker; rethrows the first failure of any.
    void join();

private:
    void joinAll();

    std::vector<std::thread> threads_;
    std::function<void(std::size_t)> work_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Runs work(0) .. work(count - 1), each on a thread of its own, work(0) on
// the calling thread; an index the system has no thread for runs on the
// calling thread after work(0). Returns when all are done; rethrows the first
// failure (of the calling thread's work, else of a worker's).
void runOnThreads(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace kinetra_common

#endif  // KINETRA_COMMON_WORKER_POOL_H
