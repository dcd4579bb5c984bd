#include "skeleton_edit/frame_ranges.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace Kinetra_Animation {
namespace skeleton_edit {

void forFrameRanges(int frameCount, const std::function<void(int begin, int end)>& work) {
    if (frameCount <= 0) return;
    constexpr int framesPerThread = 2048;
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int threads = std::max(1, std::min(hardware, frameCount / framesPerThread));
    if (threads == 1) {
        work(0, frameCount);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    const int share = (frameCount + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        const int begin = std::min(frameCount, t * share), end = std::min(frameCount, begin + share);
        workers.emplace_back([&work, &failures, t, begin, end] {
            try {
                work(begin, end);
            } catch (...) {
                failures[static_cast<std::size_t>(t)] = std::current_exception();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation
