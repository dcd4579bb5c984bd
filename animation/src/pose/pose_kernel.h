// The forward kinematics shared by the scalar and the vector code: one
// template, instantiated for a double (one frame) and for a vector of
// doubles (several frames side by side). Internal to the library.
//
// The functions have internal linkage: the vector instantiation is
// compiled with other instruction-set flags, and no inline function may be
// shared between the two builds. The plan records have no functions.
#ifndef KINETRA_ANIMATION_POSE_POSE_KERNEL_H
#define KINETRA_ANIMATION_POSE_POSE_KERNEL_H

#include <cstddef>

#include "common/kernel_table.h"

namespace Kinetra_Animation {
namespace detail {

// One channel that moves a joint: the axis (0 x, 1 y, 2 z), its motion
// column, and for rotations the columns a rotation about the axis mixes,
// (axis + 1) % 3 and (axis + 2) % 3, worked out once.
struct PlanChannel {
    int axis;
    int column;
    int first, second;
};

struct PlanJoint {
    int parent;
    double offset[3];
    int rotationBegin, rotationEnd;  // range of PlanView::rotations
    int positionBegin, positionEnd;  // range of PlanView::positions
    // false for a leaf whose world rotation nobody asked for: its rotation
    // channels need no sines and cosines.
    bool needsWorldRotation;
};

// The skeleton as the kernel reads it: plain arrays only.
struct PlanView {
    const PlanJoint* joints;
    int jointCount;
    const PlanChannel* rotations;
    int rotationCount;
    const PlanChannel* positions;
    bool addPositions;
    int stride;
};

// Frames a pose kernel poses at once.
constexpr int vectorBlockFrames = 4;

// A pose kernel: poses vectorBlockFrames consecutive frames (first at
// `firstFrame`, `plan.stride` values apart): frame k's world translations
// at translations + k * jointCount * 3 and, unless `rotations` is null, its
// world rotations at rotations + k * jointCount * 9. `scratch` holds
// poseScratchDoubles(jointCount, rotation channel count, stride) doubles.
using PoseBlock = void (*)(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                           double* scratch);
using PoseKernel = kinetra_common::Kernel<PoseBlock>;

// The family "pose" of common/kernel_table.h, the fastest first: "avx2"
// (AVX2 and FMA, with SLEEF's vectorised sines and cosines; where the
// build has it) and "frames", the scalar code frame after frame, which
// runs everywhere. poseFrames poses four frames at a time with the chosen
// one, unless it is "frames": then a frame at a time.
std::size_t poseKernelCount();
const PoseKernel& poseKernel(std::size_t index);
// The index of the kernel chosen for this CPU.
std::size_t chosenPoseKernel();
int poseScratchDoubles(int jointCount, int rotationChannels, int stride);

#if defined(KINETRA_ANIMATION_AVX2)
// The vector kernel, and the scratch it needs.
int vectorScratchDoubles(int jointCount, int rotationChannels, int stride);
void poseWorldBlockAvx2(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                        double* scratch);
#endif

}  // namespace detail

namespace {

using detail::PlanChannel;
using detail::PlanJoint;
using detail::PlanView;

constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;

// Post-multiplies the 3x3 matrix m (column-major) by the rotation with sine
// s and cosine c about the axis of `channel`: of the two other axes i and
// k, column i becomes c*Mi + s*Mk and column k becomes -s*Mi + c*Mk.
template <class V>
inline void rotateColumns(V* m, const PlanChannel& channel, const V& s, const V& c) {
    V* mi = m + 3 * channel.first;
    V* mk = m + 3 * channel.second;
    for (int r = 0; r < 3; ++r) {
        const V a = mi[r];
        const V b = mk[r];
        mi[r] = c * a + s * b;
        mk[r] = c * b - s * a;
    }
}

// The angle of rotation channel `channel` in radians, from the channel
// values that `load(column)` gives.
template <class V, class Load>
inline V channelRadians(const PlanView& plan, const Load& load, int channel) {
    return load(plan.rotations[channel].column) * V(radiansPerDegree);
}

// World rotation (3x3, column-major, 9 values) and translation (3 values) of
// every joint, from the channel values that `load(column)` gives.
// `sinCos(q, s, c)` gives the sine and cosine of rotation channel q (see
// channelRadians), for the joints that need their world rotation.
template <class V, class Load, class SinCos>
inline void poseWorld(const PlanView& plan, const Load& load, const SinCos& sinCos, V* rotations, V* translations) {
    for (int j = 0; j < plan.jointCount; ++j) {
        const PlanJoint& joint = plan.joints[j];
        V t[3] = {V(joint.offset[0]), V(joint.offset[1]), V(joint.offset[2])};
        for (int p = joint.positionBegin; p < joint.positionEnd; ++p) {
            const PlanChannel& channel = plan.positions[p];
            const V value = load(channel.column);
            t[channel.axis] = plan.addPositions ? t[channel.axis] + value : value;
        }
        // The joint's world rotation is built in locals, free of the arrays'
        // aliasing, and stored once.
        V rotation[9];
        V* const translation = translations + 3 * j;
        if (joint.parent < 0) {
            for (int e = 0; e < 9; ++e) rotation[e] = V(e % 4 == 0 ? 1.0 : 0.0);
            for (int r = 0; r < 3; ++r) translation[r] = t[r];
        } else {
            const V* parentRotation = rotations + 9 * joint.parent;
            const V* parentTranslation = translations + 3 * joint.parent;
            for (int e = 0; e < 9; ++e) rotation[e] = parentRotation[e];
            for (int r = 0; r < 3; ++r) {
                translation[r] =
                    parentTranslation[r] + rotation[r] * t[0] + rotation[3 + r] * t[1] + rotation[6 + r] * t[2];
            }
        }
        // Nobody reads the world rotation of a joint that does not need it.
        if (!joint.needsWorldRotation) continue;
        for (int q = joint.rotationBegin; q < joint.rotationEnd; ++q) {
            V s, c;
            sinCos(q, s, c);
            rotateColumns(rotation, plan.rotations[q], s, c);
        }
        for (int e = 0; e < 9; ++e) rotations[9 * j + e] = rotation[e];
    }
}

}  // namespace
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_POSE_POSE_KERNEL_H
