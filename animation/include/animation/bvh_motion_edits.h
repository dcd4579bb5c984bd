// Kinetra_Animation: a motion's rotations in any form and motions made from
// them, rotation orders changed, frame rates changed, clips cut and joined.
//
//   auto file = Kinetra_DataAccess::readBvhFile("walk.bvh");
//   Kinetra_Animation::BvhRotationRequest request;           // quaternions
//   std::vector<double> q = Kinetra_Animation::localRotations(file, request);
//   auto zxy = Kinetra_Animation::withRotationOrder(file, Kinetra_Animation::EulerOrder::ZXY);
//   auto fast = Kinetra_Animation::resample(file, 1.0 / 60);
//   Kinetra_DataAccess::BvhWriter::write(fast, "walk60.bvh");
//
// Every edit takes a file and returns a new one, with its own motion array
// and channel kinds; the file given is not changed. Rotations are in the
// forms of bvh_rotations.h and posed as bvh_pose.h says (position channels
// replace the OFFSET components). Arrays of rotations hold frameCount x
// jointCount rotations, frame after frame, each frame's joints in file
// order (BvhSkeleton::joints(), end sites included: their rotation is the
// identity).
//
// A joint's own order is the axes of its rotation channels in the order its
// CHANNELS line lists them, the axes it has no channel for after them in x,
// y, z order (Zrotation Xrotation: ZXY); XYZ for a joint without rotation
// channels.
//
// NaN channel values of a file are not refused: they give NaN rotations,
// and NaN channel values in the edited file where they enter.
//
// Failures are thrown by value: BvhEditError (a std::invalid_argument) for
// arguments that do not fit: a file without a MOTION section, a frame time
// or rate of 0 or below (or not finite), frames outside the motion, a joint
// named that the skeleton lacks, a joint whose channel kinds do not number
// its channels where its channels are to be rewritten, clips of different
// skeletons (the message names the first difference); BvhRotationError for
// a rotation that cannot be taken (bvh_rotations.h: NaN or infinite
// numbers, quaternions of length 0, which are otherwise normalised), its
// message naming the frame and the joint; BvhSkeletonError for a file
// whose nodes and channel kinds make no skeleton.
#ifndef KINETRA_ANIMATION_BVH_MOTION_EDITS_H
#define KINETRA_ANIMATION_BVH_MOTION_EDITS_H

#include <stdexcept>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_rotations.h"
#include "animation/bvh_skeleton.h"
#include "animation/kinetra_animation_export.h"
#include "data_access/bvh_file.h"

namespace Kinetra_Animation {

class BvhEditError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The skeleton of a file with its channel kinds.
inline BvhSkeleton skeletonOf(const Kinetra_DataAccess::BvhFile& file) {
    return BvhSkeleton(file.record(), file.report().channelKinds);
}

// The own order of `joint` (see above).
KINETRA_ANIMATION_API EulerOrder jointEulerOrder(const BvhJoint& joint);

// What localRotations and worldRotations give.
struct BvhRotationRequest {
    RotationKind kind = RotationKind::Quaternion;
    // Euler: every joint in its own order, or all in `order`.
    bool ownOrder = true;
    EulerOrder order = EulerOrder::XYZ;
    // Euler: each joint's angles continuous from frame to frame (the first
    // frame's principal, see continuousEuler); false: every frame's
    // principal angles.
    bool continuous = true;
    MatrixOrder matrixOrder = MatrixOrder::ColumnMajor;
};

// The local (parent-relative) or world rotation of every joint of every
// frame: frameCount x jointCount x rotationSize(request.kind) values.
// Quaternions are the poses' (bvh_pose.h: their sign follows the channel
// values) for local rotations; world quaternions have w >= 0.
KINETRA_ANIMATION_API std::vector<double> localRotations(const Kinetra_DataAccess::BvhFile& file,
                                                         const BvhRotationRequest& request = {});
KINETRA_ANIMATION_API std::vector<double> worldRotations(const Kinetra_DataAccess::BvhFile& file,
                                                         const BvhRotationRequest& request = {});

// A motion to build on a skeleton (see motionFromRotations).
struct BvhRotationMotion {
    int frameCount = 0;
    // frameCount x jointCount local rotations of `form` (end sites' entries
    // are not read).
    const double* rotations = nullptr;
    RotationForm form;
    // Euler angles: each joint's in its own order (as localRotations gives
    // them by default) instead of form.order.
    bool givenInOwnOrder = false;
    // frameCount x rootCount x 3 positions of the roots, in file order; null:
    // every root at its OFFSET.
    const double* rootPositions = nullptr;
    // frameCount x n x 3 positions of the n other joints with position
    // channels, in file order; null: those joints at their OFFSETs.
    const double* otherPositions = nullptr;
    // Seconds per frame: more than 0.
    double frameTime = 0.0;
    // The rotation channels to write: each joint's own order, or all in
    // `order`.
    bool ownOrder = true;
    EulerOrder order = EulerOrder::XYZ;
};

// A motion on the skeleton of `skeleton` (its nodes and offsets; its motion
// is not read). Every root and joint gets three rotation channels, in the
// place of its first rotation channel (after its other channels where it
// had none); each root has Xposition Yposition Zposition (its own, or the
// three first where it had none); other joints keep their position
// channels. The angles are continuous from frame to frame, so that posing
// the result gives back the rotations given.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile motionFromRotations(const Kinetra_DataAccess::BvhFile& skeleton,
                                                                      const BvhRotationMotion& motion);

// A file of no frames whose skeleton has the joints `names` with `parents`
// (the index of each joint's parent, earlier in the list; -1 for a root) and
// `offsets` (3 per joint): a joint named "End Site" or "End_Site" is an end
// site, roots get Xposition Yposition Zposition and the rotation channels
// of `order`, other joints the rotation channels. Frame time 0; ready for
// motionFromRotations.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile skeletonFile(const std::vector<std::string>& names,
                                                               const std::vector<int>& parents,
                                                               const std::vector<double>& offsets,
                                                               EulerOrder order = EulerOrder::XYZ);

// The same poses with the rotation channels of the joints named in `joints`
// (every joint when empty) in `order`: each such joint with rotation
// channels gets the three of `order` in the place of its first one, with
// angles continuous from frame to frame. Other channels keep their values
// bit for bit; a joint whose channels already are `order` keeps its values.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile withRotationOrder(const Kinetra_DataAccess::BvhFile& file,
                                                                    EulerOrder order,
                                                                    const std::vector<std::string>& joints = {});

// The motion at a new frame time (seconds): the first frame at time 0,
// floor(duration / frameTime) + 1 frames for a duration of (frameCount -
// 1) x the file's frame time. The ratio of the two frame times is taken as
// the simplest fraction within a millionth of it, or that moves no output
// time by more than a thousandth of a frame over the file (frame times are
// floats, often written with six digits: 0.033333 in a file and 1/60 have
// a ratio of 2), so that times that coincide with a frame of the file are
// found exactly; there the file's values are copied bit for bit. The frame
// count is floor(duration / frameTime) + 1 with that ratio. Between frames, joints with three rotation channels
// of different axes slerp their local quaternions along the shorter arc
// (angles continuous with the frame before); other rotation channels are
// interpolated linearly along the shorter way round, position channels
// and channels without a kind linearly.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile resample(const Kinetra_DataAccess::BvhFile& file, double frameTime);
// The same on `threads` threads sharing the frames (1: the calling thread
// alone, 0: one per core), every value the same whatever their number.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile resample(const Kinetra_DataAccess::BvhFile& file, double frameTime,
                                                           unsigned threads);

// Frames begin, begin + step, ... before end (0 <= begin <= end <=
// frameCount, step >= 1), the frame time multiplied by step.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile cutFrames(const Kinetra_DataAccess::BvhFile& file, int begin, int end,
                                                            int step = 1);
// The frames whose times (frame x frame time, from 0) lie in [start, end],
// a millionth of a frame either way counting as inside; start <= end.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile cutSeconds(const Kinetra_DataAccess::BvhFile& file, double start,
                                                             double end);

// The clips one after another. They must share a skeleton (names, parents,
// offsets, channel lists) and a frame time. With `continueRoot`, each
// clip's root positions are moved (on the axes of the root's position
// channels) so that its first frame's root stands where the previous clip's
// last frame left it.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile concatenate(
    const std::vector<const Kinetra_DataAccess::BvhFile*>& clips, bool continueRoot = false);

}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_MOTION_EDITS_H
