// 3x3 rotations of the skeleton edits, row-major, in double: built from a
// joint's rotation channels and taken back apart into them.
#ifndef KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H
#define KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H

#include <array>
#include <vector>

namespace Kinetra_Animation {
namespace skeleton_edit {

using Rotation = std::array<double, 9>;  // element (r, c) at r * 3 + c
using Vector3 = std::array<double, 3>;

Rotation identityRotation();
// The rotation by `degrees` about axis 0, 1 or 2 (bvh_pose.h's Rx, Ry, Rz).
Rotation axisRotation(int axis, double degrees);
Rotation multiply(const Rotation& a, const Rotation& b);
Rotation transpose(const Rotation& a);
Vector3 apply(const Rotation& a, const Vector3& v);
bool isIdentity(const Rotation& a, double tolerance);

// The rotation channels of one joint: the axis of each and its column in a
// frame, in channel order.
struct RotationChannels {
    std::vector<int> axes;
    std::vector<int> columns;
    // Three channels about three different axes: every rotation has angles.
    bool complete() const { return axes.size() == 3 && axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2]; }
};

// R = R(c1) R(c2) R(c3) of the channels' values in `frame`.
Rotation composeRotation(const RotationChannels& channels, const float* frame);
// The angles (degrees) of `r` about the three axes of a complete channel
// set, each the one of its 360-degree family nearest to `near` (the values
// the channels held), so that a clip keeps its turns.
std::array<double, 3> decomposeRotation(const Rotation& r, const std::vector<int>& axes,
                                        const std::array<double, 3>& near);

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_SKELETON_EDIT_JOINT_ROTATION_H
