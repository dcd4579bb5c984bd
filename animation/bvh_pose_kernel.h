// The forward kinematics shared by the scalar and the vector code: one
// template, instantiated for a double (one frame) and for a vector of
// doubles (several frames side by side). Internal to the library.
//
// The functions have internal linkage: the vector instantiation is
// compiled with other instruction-set flags, and no inline function may be
// shared between the two builds. The plan records have no functions.
#ifndef KINETRA_ANIMATION_BVH_POSE_KERNEL_H
#define KINETRA_ANIMATION_BVH_POSE_KERNEL_H

namespace Kinetra_Animation {
namespace detail {

// One channel that moves a joint: the axis (0 x, 1 y, 2 z) and its motion column.
struct PlanChannel {
    int axis;
    int column;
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
    const PlanChannel* positions;
    bool addPositions;
    int stride;
};

// Poses four consecutive frames (first at `firstFrame`, `plan.stride`
// values apart) with AVX2 and vectorised sines and cosines: frame k's world
// rotations at rotations + k * jointCount * 9, its translations at
// translations + k * jointCount * 3. `scratch` holds
// vectorScratchDoubles(jointCount) doubles. Only where
// vectorPathAvailable() says so.
bool vectorPathAvailable();
int vectorScratchDoubles(int jointCount);
void poseWorldFourFrames(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                         double* scratch);

}  // namespace detail

namespace {

using detail::PlanChannel;
using detail::PlanJoint;
using detail::PlanView;

constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;

// Post-multiplies the 3x3 matrix m (column-major) by the rotation of
// `angle` radians about `axis`: of the two other axes i and k,
// column i becomes c*Mi + s*Mk and column k becomes -s*Mi + c*Mk.
template <class V>
inline void rotateColumns(V* m, int axis, const V& s, const V& c) {
    V* mi = m + 3 * ((axis + 1) % 3);
    V* mk = m + 3 * ((axis + 2) % 3);
    for (int r = 0; r < 3; ++r) {
        const V a = mi[r];
        const V b = mk[r];
        mi[r] = c * a + s * b;
        mk[r] = c * b - s * a;
    }
}

// World rotation (3x3, column-major, 9 values) and translation (3 values) of
// every joint, from the channel values that `load(column)` gives. `sinCos`
// takes an angle in radians.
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
        V* rotation = rotations + 9 * j;
        V* translation = translations + 3 * j;
        if (joint.parent < 0) {
            for (int e = 0; e < 9; ++e) rotation[e] = V(e % 4 == 0 ? 1.0 : 0.0);
            for (int r = 0; r < 3; ++r) translation[r] = t[r];
        } else {
            const V* parentRotation = rotations + 9 * joint.parent;
            const V* parentTranslation = translations + 3 * joint.parent;
            for (int r = 0; r < 3; ++r) {
                translation[r] = parentTranslation[r] + parentRotation[r] * t[0] + parentRotation[3 + r] * t[1] +
                                 parentRotation[6 + r] * t[2];
            }
            for (int e = 0; e < 9; ++e) rotation[e] = parentRotation[e];
        }
        if (!joint.needsWorldRotation) continue;
        for (int q = joint.rotationBegin; q < joint.rotationEnd; ++q) {
            const PlanChannel& channel = plan.rotations[q];
            V s, c;
            sinCos(load(channel.column) * V(radiansPerDegree), s, c);
            rotateColumns(rotation, channel.axis, s, c);
        }
    }
}

}  // namespace
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_POSE_KERNEL_H
