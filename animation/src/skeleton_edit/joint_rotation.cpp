/*
 * Converts a joint's rotation channels from degrees in motion frames to quaternions and back.
 * rotationChannels finds the axes and columns once per joint, and the block functions then use
 * them for up to rotationBlock frames at a time. Whole groups of four go through the vector
 * routines where available, and the scalar routines take the rest. Writing back needs a complete
 * channel set and the angles held before, which decide between equivalent triples.
 */
#include "skeleton_edit/joint_rotation.h"

#include <algorithm>
#include <cmath>

#include "rotation/rotation_math.h"
#include "rotation/rotation_vector.h"

namespace Kinetra_Animation {
namespace skeleton_edit {

namespace {

// The axes of a complete channel set as rotation/ names an order.
rotation::Axes axesOf(const RotationChannels& channels) {
    // Needs three different axes. The sign is 1 where the second axis follows the first
    // cyclically: Z, X, Y has i = 2, j = 0 and gives 1, while Z, Y, X has j = 1 and gives -1.
    const int i = channels.axes[0], j = channels.axes[1], k = channels.axes[2];
    return rotation::Axes{i, j, k, j == (i + 1) % 3 ? 1.0 : -1.0};
}

}  // namespace

RotationChannels rotationChannels(const EditJoint& joint) {
    RotationChannels channels;
    const int listed = std::min<int>(static_cast<int>(joint.kinds.size()), joint.columnCount);
    for (int i = 0; i < listed; ++i) {
        const int axis = rotationAxis(joint.kinds[i]);
        if (axis >= 0) {
            // Position channels are skipped but still count towards the column. Three positions
            // followed by Zrotation, Xrotation, Yrotation from column 0 give axes 2, 0, 1 and
            // columns 3, 4, 5. Channel order is kept because rotations do not commute.
            channels.axes.push_back(axis);
            channels.columns.push_back(joint.firstColumn + i);
        }
    }
    return channels;
}

Quaternion identityQuaternion() { return {1, 0, 0, 0}; }

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    Quaternion q;
    rotation::multiply(a.data(), b.data(), q.data());
    return q;
}

// Negating the vector part inverts only a unit quaternion; no division by the length is made.
Quaternion conjugate(const Quaternion& a) { return {a[0], -a[1], -a[2], -a[3]}; }

Vector3 apply(const Quaternion& q, const Vector3& v) {
    double m[3][3];
    rotation::quaternionToMatrix(q.data(), m);
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

bool isIdentity(const Quaternion& q, double tolerance) {
    double m[3][3];
    // Matrices are compared because q and -q are the same rotation, and comparing components with
    // 1, 0, 0, 0 would reject -q.
    rotation::quaternionToMatrix(q.data(), m);
    // The negated comparison makes a NaN element count as not identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) <= tolerance)) return false;
    return true;
}

Quaternion channelQuaternion(const RotationChannels& channels, const float* frame) {
    // With no rotation channels this identity is the result.
    Quaternion q = identityQuaternion();
    for (std::size_t i = 0; i < channels.axes.size(); ++i) {
        // A quaternion holds half the angle: 90 degrees gives a half of pi/4, so w and the axis
        // component are both about 0.707.
        const double half = static_cast<double>(frame[channels.columns[i]]) * (rotation::radians / 2);
        Quaternion turn{std::cos(half), 0, 0, 0};
        turn[1 + channels.axes[i]] = std::sin(half);
        // Each turn is multiplied on the right, which keeps the first channel outermost.
        q = multiply(q, turn);
    }
    return q;
}

void channelQuaternions(const RotationChannels& channels, const float* frames, std::size_t stride, int count,
                        double* q) {
    // Sets with missing, repeated or extra axes have no Axes order, so they are composed channel
    // by channel.
    if (!channels.complete()) {
        for (int n = 0; n < count; ++n) {
            const Quaternion one = channelQuaternion(channels, frames + static_cast<std::size_t>(n) * stride);
            std::copy(one.begin(), one.end(), q + 4 * n);
        }
        return;
    }
    const rotation::Axes axes = axesOf(channels);
    // Sized for one block: a count above rotationBlock would write past the end.
    double angles[rotationBlock * 3];
    for (int n = 0; n < count; ++n) {
        const float* frame = frames + static_cast<std::size_t>(n) * stride;
        for (int i = 0; i < 3; ++i) angles[3 * n + i] = static_cast<double>(frame[channels.columns[i]]);
    }
    // 14 frames give 12 to the vector code and 2 to the loop below; without vector code the loop
    // takes all 14.
    const int vectored = rotation::vectorAvailable() ? count / 4 * 4 : 0;
    rotation::eulerToQuaternionVector(angles, axes, q, static_cast<std::size_t>(vectored));
    for (int n = vectored; n < count; ++n) rotation::eulerToQuaternion(angles + 3 * n, axes, q + 4 * n);
}

void writeChannels(const RotationChannels& channels, const double* q, int count, const float* held,
                   std::size_t heldStride, const std::vector<int>& columns, float* out, std::size_t outStride) {
    // The channel set must be complete, since three axes are read here unchecked.
    const rotation::Axes axes = axesOf(channels);
    double principal[rotationBlock * 3], cosines[rotationBlock];
    double previous[rotationBlock * 3], angles[rotationBlock * 3];
    for (int n = 0; n < count; ++n) {
        const float* before = held + static_cast<std::size_t>(n) * heldStride;
        // The held angles of the whole block are saved before anything is written, which is what
        // lets held and out be the same frames.
        for (int i = 0; i < 3; ++i)
            previous[3 * n + i] = static_cast<double>(before[channels.columns[i]]) * rotation::radians;
    }
    const std::size_t vectored = rotation::vectorAvailable() ? static_cast<std::size_t>(count / 4 * 4) : 0;
    rotation::quaternionToEulerVector(q, axes, principal, cosines, vectored);
    rotation::nearestTriplesVector(principal, previous, angles, vectored);
    for (int n = 0; n < count; ++n) {
        // The index is tested first because cosines is filled only for the vectored frames. The
        // negated comparison also sends a NaN cosine this way, and the result replaces the vector
        // code's angles.
        if (static_cast<std::size_t>(n) >= vectored || !(cosines[n] > rotation::lockCosine)) {
            // The frames left over, and those at gimbal lock: there only
            // the first and last angles' sum (or difference) is fixed, and
            // the first keeps the value held.
            double unit[4];
            const double* one = q + 4 * n;
            // Scaling to unit length removes rounding drift before the matrix is built; q must not
            // be zero.
            const double length = std::sqrt(one[0] * one[0] + one[1] * one[1] + one[2] * one[2] + one[3] * one[3]);
            for (int c = 0; c < 4; ++c) unit[c] = one[c] / length;
            double m[3][3];
            rotation::quaternionToMatrix(unit, m);
            rotation::matrixToEuler(m, axes, previous + 3 * n, angles + 3 * n);
        }
        float* after = out + static_cast<std::size_t>(n) * outStride;
        // Angle i goes to columns[i], which may differ from the column it was read from; the
        // frame's other values are left alone.
        for (int i = 0; i < 3; ++i) after[columns[i]] = static_cast<float>(angles[3 * n + i] * rotation::degrees);
    }
}

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation
