// A joint's rotation channels as quaternions and back, for the skeleton
// edits that compose rotations frame by frame. The arithmetic is
// rotation/'s: Euler angles to quaternions and quaternions to principal
// Euler angles four frames at a time where its vector code runs, one at a
// time for the rest; the angles written are the triple nearest the values
// the channels held.
#ifndef KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H
#define KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H

#include <array>
#include <cstddef>
#include <vector>

#include "skeleton_edit/edit_record.h"

namespace Kinetra_Animation {
namespace skeleton_edit {

using Quaternion = std::array<double, 4>;  // w, x, y, z
using Vector3 = std::array<double, 3>;

// Frames of a block worked on together: the buffers of a block stay in the
// cache, and it is a multiple of the vector code's four.
constexpr int rotationBlock = 16;

// The rotation channels of one joint: the axis of each and its column in a
// frame, in channel order.
struct RotationChannels {
    std::vector<int> axes;
    std::vector<int> columns;
    // Three channels about three different axes: every rotation has angles.
    bool complete() const { return axes.size() == 3 && axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2]; }
};

// The rotation channels of `joint` among the kinds listed for its columns.
RotationChannels rotationChannels(const EditJoint& joint);

Quaternion identityQuaternion();
// a b, and the inverse of a unit quaternion.
Quaternion multiply(const Quaternion& a, const Quaternion& b);
Quaternion conjugate(const Quaternion& a);
// The unit quaternion q applied to v.
Vector3 apply(const Quaternion& q, const Vector3& v);
// True where every element of q's matrix is within `tolerance` of the
// identity's.
bool isIdentity(const Quaternion& q, double tolerance);

// The rotation R(c1) R(c2) ... of the channels' values in `frame`, for any
// number of channels.
Quaternion channelQuaternion(const RotationChannels& channels, const float* frame);

// The quaternions (4 apart) of `count` (at most rotationBlock) frames
// `stride` floats apart from `frames`, of any channel set.
void channelQuaternions(const RotationChannels& channels, const float* frames, std::size_t stride, int count,
                        double* q);

// Writes the rotations q (`count`, at most rotationBlock, unit quaternions
// 4 apart) as the angles of a complete channel set: frame n's angles go to
// `columns` of out + n * outStride, each triple the one nearest the values
// the channels `held` in held + n * heldStride (in degrees, at the
// channels' own columns), so that a clip keeps its turns. `held` and `out`
// may be the same frames.
void writeChannels(const RotationChannels& channels, const double* q, int count, const float* held,
                   std::size_t heldStride, const std::vector<int>& columns, float* out, std::size_t outStride);

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H
