#include "skeleton_edit/frame_ranges.h"

#include <algorithm>
#include <cstddef>

#include "common/worker_pool.h"

namespace Kinetra_Animation {
namespace skeleton_edit {

void forFrameRanges(int frameCount, unsigned threads, const std::function<void(int begin, int end)>& work) {
    if (frameCount <= 0) return;
    constexpr int framesPerThread = 2048;
    const int asked = static_cast<int>(std::min(kinetra_common::resolveThreads(threads), 1024u));
    const int used = std::max(1, std::min(asked, frameCount / framesPerThread));
    if (used == 1) {
        work(0, frameCount);
        return;
    }
    // Shares are whole multiples of rangeAlignment frames, so that a range
    // posed in vector blocks leaves frames over only at the clip's end.
    const int share = ((frameCount + used - 1) / used + rangeAlignment - 1) / rangeAlignment * rangeAlignment;
    kinetra_common::runOnThreads(static_cast<std::size_t>(used), [&](std::size_t t) {
        const int begin = std::min(frameCount, static_cast<int>(t) * share);
        const int end = std::min(frameCount, begin + share);
        if (begin < end) work(begin, end);
    });
}

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation
