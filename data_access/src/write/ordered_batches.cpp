#include "write/ordered_batches.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "common/worker_pool.h"

namespace Kinetra_DataAccess {
namespace {

// A batch's text, kept to be handed on.
class StringSink final : public BvhOutputSink {
public:
    void put(const char* bytes, std::size_t size) override { text.append(bytes, size); }
    std::string text;
};

// The batches in flight: batch b is made in slot b % slots, which is free
// again once the calling thread has handed batch b - slots to the sink.
class BatchPipeline {
public:
    BatchPipeline(std::size_t batchCount, std::size_t slots, const BvhBatchFormatter& format, std::size_t batchBytes)
        : batchCount_(batchCount), format_(format), batchBytes_(batchBytes), slots_(slots), ready_(slots, false) {}

    ~BatchPipeline() { stop(); }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // Starts up to `wanted` workers; returns how many run.
    // When the system has no more threads to give, those started do it all.
    std::size_t start(std::size_t wanted) {
        return workers_.start(0, wanted, [this](std::size_t) { work(); });
    }

    // Hands every batch to `sink` in order, as the workers finish them.
    void handOn(BvhOutputSink& sink) {
        for (std::size_t batch = 0; batch < batchCount_; ++batch) {
            const std::size_t slot = batch % slots_.size();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                madeOne_.wait(lock, [&] { return ready_[slot] || failure_; });
                if (failure_) break;
            }
            // The slot is the calling thread's until it is marked free.
            sink.put(slots_[slot].text.data(), slots_[slot].text.size());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_[slot] = false;
                ++handedOn_;
            }
            slotFreed_.notify_all();
        }
        stop();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void work() {
        for (;;) {
            std::size_t batch = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                slotFreed_.wait(
                    lock, [&] { return stopping_ || claimed_ >= batchCount_ || claimed_ < handedOn_ + slots_.size(); });
                if (stopping_ || claimed_ >= batchCount_) return;
                batch = claimed_++;
            }
            StringSink& slot = slots_[batch % slots_.size()];
            try {
                slot.text.clear();
                slot.text.reserve(batchBytes_);
                format_(batch, slot);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                stopping_ = true;
                madeOne_.notify_all();
                slotFreed_.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_[batch % slots_.size()] = true;
            }
            madeOne_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        slotFreed_.notify_all();
        workers_.join();  // work() throws nothing: its failures go to failure_
    }

    const std::size_t batchCount_;
    const BvhBatchFormatter& format_;
    const std::size_t batchBytes_;
    std::vector<StringSink> slots_;
    std::mutex mutex_;
    std::condition_variable madeOne_, slotFreed_;
    std::vector<bool> ready_;   // per slot: its batch is made and not yet handed on
    std::size_t claimed_ = 0;   // batches taken by workers
    std::size_t handedOn_ = 0;  // batches given to the sink
    bool stopping_ = false;
    std::exception_ptr failure_;          // what a worker threw
    kinetra_common::WorkerPool workers_;  // the last member: joined first
};

}  // namespace

void writeBatchesInOrder(std::size_t batchCount, unsigned threads, const BvhBatchFormatter& format, BvhOutputSink& sink,
                         std::size_t batchBytes) {
    const std::size_t workers = std::min<std::size_t>(std::max(1u, threads), batchCount);
    if (workers > 1) {
        BatchPipeline pipeline(batchCount, 2 * workers, format, batchBytes);
        if (pipeline.start(workers) != 0) {
            pipeline.handOn(sink);
            return;
        }
    }
    for (std::size_t batch = 0; batch < batchCount; ++batch) format(batch, sink);
}

}  // namespace Kinetra_DataAccess
