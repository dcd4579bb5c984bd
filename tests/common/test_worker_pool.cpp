// The worker pool and the rule for thread counts. Run under ThreadSanitizer
// too (the tsan preset), like the other concurrency tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/worker_pool.h"

namespace {

TEST(WorkerPool, ZeroThreadsMeansOnePerCoreAndOthersAreKept) {
    const unsigned cores = std::thread::hardware_concurrency();
    EXPECT_EQ(kinetra_common::resolveThreads(0), cores == 0 ? 1u : cores);
    for (const unsigned asked : {1u, 2u, 7u, 1000u}) EXPECT_EQ(kinetra_common::resolveThreads(asked), asked);
}

TEST(WorkerPool, RunOnThreadsRunsEveryIndexOnceEachOnAThreadOfItsOwn) {
    for (const std::size_t count : {0u, 1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(count);
        std::vector<int> runs(count, 0);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<int> waiting{0};
        kinetra_common::runOnThreads(count, [&](std::size_t index) {
            ++runs[index];  // each index its own element: no lock needed
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // All wait for one another: a run that waited for an index the
            // same thread runs later would never end.
            ++waiting;
            while (waiting.load() < static_cast<int>(count)) std::this_thread::yield();
        });
        EXPECT_EQ(runs, std::vector<int>(count, 1));
        EXPECT_EQ(threads.size(), count);
        if (count > 0) {
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "index 0 on the calling thread";
        }
    }
}

TEST(WorkerPool, FailuresComeBackAfterEveryWorkerIsDone) {
    const struct Case {
        std::size_t failing;  // the index that throws
        const char* expected;
    } cases[] = {{0, "index 0"}, {3, "index 3"}};
    for (const Case& c : cases) {
        std::atomic<int> finished{0};
        try {
            kinetra_common::runOnThreads(6, [&](std::size_t index) {
                if (index == c.failing) throw std::runtime_error("index " + std::to_string(index));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++finished;
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), c.expected);
        }
        EXPECT_EQ(finished.load(), 5) << "returned before the other workers were done";
    }
    // A pool joined by hand: the failure comes from join(), the others run on.
    std::atomic<int> done{0};
    kinetra_common::WorkerPool pool;
    ASSERT_EQ(pool.start(10, 4,
                         [&](std::size_t index) {
                             ++done;
                             if (index == 12) throw std::logic_error("twelve");
                         }),
              4u);
    EXPECT_THROW(pool.join(), std::logic_error);
    EXPECT_EQ(done.load(), 4);
    EXPECT_NO_THROW(pool.join()) << "a failure is given once";
}

}  // namespace
