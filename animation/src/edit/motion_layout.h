// What the motion edits share: checks of their arguments, and new files
// made from a file's nodes with other channel lists and motion.
#ifndef KINETRA_ANIMATION_MOTION_LAYOUT_H
#define KINETRA_ANIMATION_MOTION_LAYOUT_H

#include <memory>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"

namespace Kinetra_Animation {
namespace edit {

// Throws BvhEditError "Cannot <doing> a file without a MOTION section".
void requireMotion(const Kinetra_DataAccess::BvhFile& file, const char* doing);
// Throws BvhEditError unless `seconds` is finite and more than 0.
void requireFrameTime(double seconds, const char* doing);

// The order of three different axes (0 to 2).
EulerOrder orderOfAxes(const int axes[3]);

// The kinds of `joint`'s channels with its rotation channels replaced by
// the three of `order`, in the place of the first one (appended where it
// has none and `always`; unchanged where it has none and not `always`).
std::vector<Kinetra_DataObjects::BvhToken> withRotationKinds(const BvhJoint& joint, EulerOrder order, bool always);

// A new file with `file`'s nodes, the channel kinds `kinds` (one list per
// joint of `skeleton`, in file order), frameCount frames of `motion` (made
// with new[], frameCount x the new stride values) and `frameTime`.
Kinetra_DataAccess::BvhFile rebuild(const Kinetra_DataAccess::BvhFile& file, const BvhSkeleton& skeleton,
                                    const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& kinds,
                                    int frameCount, std::unique_ptr<float[]> motion, float frameTime);
// The columns per frame of `kinds`.
int strideOf(const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& kinds);

// The same nodes and kinds with other frames.
Kinetra_DataAccess::BvhFile withFrames(const Kinetra_DataAccess::BvhFile& file, int frameCount,
                                       std::unique_ptr<float[]> motion, float frameTime);

// Throws BvhEditError naming the first joint whose channel kinds do not
// number its channels: such a joint's columns cannot be rewritten.
void requireKindsFit(const BvhSkeleton& skeleton, const char* doing);

inline bool isRotation(Kinetra_DataObjects::BvhToken kind) { return kind >= Kinetra_DataObjects::KwXrotation; }

}  // namespace edit
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_MOTION_LAYOUT_H
