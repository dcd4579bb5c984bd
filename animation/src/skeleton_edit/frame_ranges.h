// Frames shared among threads for the edits that work frame by frame.
#ifndef KINETRA_ANIMATION_SKELETON_EDIT_FRAME_RANGES_H
#define KINETRA_ANIMATION_SKELETON_EDIT_FRAME_RANGES_H

#include <functional>

namespace Kinetra_Animation {
namespace skeleton_edit {

// Every range but the last starts and ends at a multiple of this.
constexpr int rangeAlignment = 64;

// Calls `work(begin, end)` for consecutive ranges that cover frames 0 to
// frameCount - 1 on `threads` threads (0: one per core, resolveThreads;
// each taking at least a few thousand frames; fewer frames stay on the
// calling thread, which also takes the first range), and returns when all
// are done. The first range's exception, else another's, is rethrown here.
void forFrameRanges(int frameCount, unsigned threads, const std::function<void(int begin, int end)>& work);

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_SKELETON_EDIT_FRAME_RANGES_H
