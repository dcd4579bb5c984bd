// Kinetra_Animation: poses of a BVH skeleton, frame by frame: world
// positions, world transforms and local rotations.
//
//   Kinetra_Animation::BvhSkeleton skeleton(data, report.channelKinds);
//   std::vector<double> positions(std::size_t(data.getFrameCount()) * skeleton.jointCount() * 3);
//   Kinetra_Animation::BvhPoseOutputs<double> out;
//   out.worldPositions = positions.data();
//   Kinetra_Animation::poseFrames(skeleton, data.getMotionData(), data.getFrameCount(), out);
//   // joint j of frame f: positions[(f * jointCount + j) * 3 + 0..2]
//
// Conventions (all arithmetic in double, whatever the output type):
//  - A joint's local transform is T(t) * R. R = R(c1) * R(c2) * R(c3) for
//    the rotation channels in the order its CHANNELS line lists them (one
//    or two rotation channels: only those; none: the identity). Angles are
//    in degrees; right-handed; column vectors:
//      Rx(a) = [[1,0,0],[0,cos a,-sin a],[0,sin a,cos a]]
//      Ry(a) = [[cos a,0,sin a],[0,1,0],[-sin a,0,cos a]]
//      Rz(a) = [[cos a,-sin a,0],[sin a,cos a,0],[0,0,1]]
//  - t is the OFFSET with the joint's position channels applied, wherever
//    they stand in the channel list: each one replaces the matching OFFSET
//    component (PositionChannels::Replace, the default) or is added to it
//    (PositionChannels::AddToOffset). Axes without a position channel keep
//    the OFFSET component.
//  - world = parentWorld * local; a root's parent is the identity, so
//    several roots are independent skeletons. An end site has its OFFSET
//    and no rotation.
//  - A channel kind without a motion column is absent; a column without a
//    kind moves nothing. A NaN value makes NaN positions downstream.
#ifndef KINETRA_ANIMATION_BVH_POSE_H
#define KINETRA_ANIMATION_BVH_POSE_H

#include <vector>

#include "animation/bvh_skeleton.h"
#include "animation/kinetra_animation_export.h"

namespace Kinetra_Animation {

// What a joint's position channels do to its OFFSET.
enum class PositionChannels {
    Replace,     // each position channel replaces the matching OFFSET component
    AddToOffset  // each position channel is added to the matching OFFSET component
};

// How 3x3 and 4x4 matrices are laid out in the outputs.
enum class MatrixOrder {
    ColumnMajor,  // element (row r, column c) at c * n + r
    RowMajor      // element (row r, column c) at r * n + c
};

struct BvhPoseOptions {
    PositionChannels positionChannels = PositionChannels::Replace;
    MatrixOrder matrixOrder = MatrixOrder::ColumnMajor;
    // Threads that share the frames: 1 poses on the calling thread, 0 uses
    // one per hardware thread. Unsigned, as the reader's and the writer's.
    unsigned threads = 1;
    // false: the plain scalar code even where vector instructions are
    // available (the reference the vector code is tested against).
    bool vectorized = true;
};

// Where poseFrames writes; a null pointer is not written. Every array holds
// frameCount x jointCount entries of the size given, frame after frame,
// each frame's joints in file order.
template <typename Real>
struct BvhPoseOutputs {
    Real* worldPositions = nullptr;         // 3: x, y, z (the world translation)
    Real* worldTransforms = nullptr;        // 16: the 4x4 world matrix
    Real* worldRotations = nullptr;         // 9: the 3x3 rotation of the world matrix
    Real* localQuaternions = nullptr;       // 4: w, x, y, z, a unit quaternion of R
    Real* localRotationMatrices = nullptr;  // 9: R as a 3x3 matrix
};

// Poses `frameCount` frames of `motion` (frame after frame, each of
// skeleton.columnCount() values) into `outputs`. The local quaternion is
// the product of the channels' half-angle quaternions (q and -q are the
// same rotation; the sign follows the channel values continuously).
// Throws BvhSkeletonError (a std::invalid_argument) for a negative frame
// count or a null motion with frames to pose.
KINETRA_ANIMATION_API void poseFrames(const BvhSkeleton& skeleton, const float* motion, int frameCount,
                                      const BvhPoseOutputs<double>& outputs, const BvhPoseOptions& options = {});
KINETRA_ANIMATION_API void poseFrames(const BvhSkeleton& skeleton, const float* motion, int frameCount,
                                      const BvhPoseOutputs<float>& outputs, const BvhPoseOptions& options = {});

// The world positions of every frame of `data`: frameCount x jointCount x 3
// values (none for a record without motion). Both throw BvhSkeletonError
// (MotionDoesNotFit) for a record whose stride is not the skeleton's.
KINETRA_ANIMATION_API std::vector<double> worldPositions(const BvhSkeleton& skeleton,
                                                         const Kinetra_DataObjects::BvhData& data,
                                                         const BvhPoseOptions& options = {});
// The world positions of one frame: jointCount x 3 values. Throws
// BvhSkeletonRangeError (a std::out_of_range) for a frame outside the record.
KINETRA_ANIMATION_API std::vector<double> worldPositions(const BvhSkeleton& skeleton,
                                                         const Kinetra_DataObjects::BvhData& data, int frame,
                                                         const BvhPoseOptions& options = {});

}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_POSE_H
