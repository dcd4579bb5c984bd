/*
 * Turns rows of float channel values into joint poses: world positions, rotations and transforms,
 * and local quaternions and matrices. The poseFrames and worldPositions overloads go through
 * poseAll, which checks the arguments, flattens the skeleton into a Plan and splits the frames
 * into ranges for poseRange, on one thread or several. poseRange gives blocks of frames to a
 * vector kernel if one was chosen and poses what is left with the scalar template. The arithmetic
 * is in double, and writeFrame converts to the output type and matrix order. The Plan is only read
 * once built, and a range has its own buffers and its own output frames, so the threads need no
 * lock.
 */
#include "animation/bvh_pose.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/worker_pool.h"
#include "pose/pose_kernel.h"

namespace Kinetra_Animation {
namespace {

using Kinetra_DataObjects::BvhToken;

// The skeleton reduced to what the kernel reads, for one set of options.
struct Plan {
    std::vector<PlanJoint> joints;
    // Channels of successive joints lie back to back; a joint finds its own through rotationBegin
    // and rotationEnd, and likewise for positions.
    std::vector<PlanChannel> rotations;
    std::vector<PlanChannel> positions;
    bool addPositions = false;
    int stride = 0;

    // The view borrows the vectors' storage, so the Plan must outlive it and must not grow while
    // it is in use.
    PlanView view() const {
        return PlanView{joints.data(),
                        static_cast<int>(joints.size()),
                        rotations.data(),
                        static_cast<int>(rotations.size()),
                        positions.data(),
                        addPositions,
                        stride};
    }
};

// Joints keep the skeleton's order. poseWorld reads a parent's finished result while it poses the
// child, so a parent must have a lower index than its children.
Plan makePlan(const BvhSkeleton& skeleton, bool addPositions, bool everyWorldRotation) {
    Plan plan;
    plan.addPositions = addPositions;
    plan.stride = skeleton.columnCount();
    const std::vector<BvhJoint>& joints = skeleton.joints();
    // Joints only point to their parents, so a first pass marks which ones are parents. Their
    // world rotation is needed to place the children even if the caller asked for none.
    std::vector<bool> hasChildren(joints.size(), false);
    for (const BvhJoint& joint : joints) {
        if (joint.parent >= 0) hasChildren[joint.parent] = true;
    }
    for (std::size_t j = 0; j < joints.size(); ++j) {
        const BvhJoint& joint = joints[j];
        PlanJoint planJoint{};
        planJoint.parent = joint.parent;
        for (int axis = 0; axis < 3; ++axis) planJoint.offset[axis] = joint.offset[axis];
        planJoint.rotationBegin = static_cast<int>(plan.rotations.size());
        planJoint.positionBegin = static_cast<int>(plan.positions.size());
        // Kinds beyond the declared count have no column.
        const int driven = std::min(static_cast<int>(joint.channelKinds.size()), joint.columnCount);
        // Channels keep their declared order: the rotations are multiplied in that order, and
        // rotations about different axes do not commute.
        for (int i = 0; i < driven; ++i) {
            const BvhToken kind = joint.channelKinds[i];
            // Relies on the order of the BvhToken values: position kinds below the rotation kinds,
            // and each group consecutive in x, y, z. A kind one above KwXrotation gives axis 1,
            // and so the mixed columns 2 and 0.
            const bool isRotation = kind >= Kinetra_DataObjects::KwXrotation;
            const int axis =
                isRotation ? kind - Kinetra_DataObjects::KwXrotation : kind - Kinetra_DataObjects::KwXposition;
            (isRotation ? plan.rotations : plan.positions)
                .push_back(PlanChannel{axis, joint.firstColumn + i, (axis + 1) % 3, (axis + 2) % 3});
        }
        planJoint.rotationEnd = static_cast<int>(plan.rotations.size());
        planJoint.positionEnd = static_cast<int>(plan.positions.size());
        // A joint's own rotation does not move the joint itself, only its children, so a leaf can
        // skip it when only positions are wanted.
        planJoint.needsWorldRotation = hasChildren[j] || everyWorldRotation;
        plan.joints.push_back(planJoint);
    }
    return plan;
}

// The kernel "frames": the scalar code, frame after frame.
void poseWorldFrames(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                     double* scratch) {
    const std::size_t joints = static_cast<std::size_t>(plan.jointCount);
    for (std::size_t k = 0; k < static_cast<std::size_t>(detail::vectorBlockFrames); ++k) {
        const float* values = firstFrame + k * static_cast<std::size_t>(plan.stride);
        const auto load = [values](int column) { return static_cast<double>(values[column]); };
        const auto sinCos = [&](int channel, double& s, double& c) {
            const double angle = channelRadians<double>(plan, load, channel);
            s = std::sin(angle);
            c = std::cos(angle);
        };
        // poseWorld reads parent rotations back from this array, so it needs one even when the
        // caller wants none. The scratch then serves, overwritten by each frame in turn.
        poseWorld<double>(plan, load, sinCos, rotations != nullptr ? rotations + k * joints * 9 : scratch,
                          translations + k * joints * 3);
    }
}

// The fastest first.
constexpr detail::PoseKernel poseKernels[] = {
#if defined(KINETRA_ANIMATION_AVX2)
    {"avx2", kinetra_common::cpuAvx2 | kinetra_common::cpuFma, detail::poseWorldBlockAvx2},
#endif
    {"frames", 0, poseWorldFrames},
};

// Local rotation of every joint of one frame: as unit quaternions (w, x, y,
// z), the product of the channels' half-angle quaternions, and as 3x3
// column-major matrices; either output may be null.
void poseLocal(const PlanView& plan, const float* frame, double* quaternions, double* matrices) {
    for (int j = 0; j < plan.jointCount; ++j) {
        const PlanJoint& joint = plan.joints[j];
        double q[4] = {1.0, 0.0, 0.0, 0.0};
        double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        // A joint without rotation channels skips this loop and keeps the identity in both
        // outputs.
        for (int r = joint.rotationBegin; r < joint.rotationEnd; ++r) {
            const PlanChannel& channel = plan.rotations[r];
            const double angle = static_cast<double>(frame[channel.column]) * radiansPerDegree;
            if (matrices) rotateColumns(m, channel, std::sin(angle), std::cos(angle));
            if (quaternions) {
                // q * (cos h, sin h * e_axis): w' = w c - v_a s, v' = c v + s (w e_a + v x e_a).
                const double s = std::sin(angle / 2);
                const double c = std::cos(angle / 2);
                const int a = channel.axis;
                const int b = (a + 1) % 3;
                const int d = (a + 2) % 3;
                // The old w and vector part are kept aside, because the lines below still need
                // them after q[0] has been overwritten.
                const double w = q[0];
                double v[3] = {q[1], q[2], q[3]};
                q[0] = w * c - v[a] * s;
                double next[3];
                next[a] = v[a] * c + w * s;
                next[b] = v[b] * c + v[d] * s;  // (v x e_a)_b = v_d
                next[d] = v[d] * c - v[b] * s;  // (v x e_a)_d = -v_b
                for (int k = 0; k < 3; ++k) q[1 + k] = next[k];
            }
        }
        if (quaternions) std::copy(q, q + 4, quaternions + 4 * j);
        if (matrices) std::copy(m, m + 9, matrices + 9 * j);
    }
}

// Copies an n x n column-major matrix in the order asked for.
template <typename Real>
void writeMatrix(const double* columnMajor, int n, MatrixOrder order, Real* out) {
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) {
            // For n = 3 the element in row 0, column 1 is read from index 3; it goes to index 3 in
            // column-major order and to index 1 in row-major order.
            out[order == MatrixOrder::ColumnMajor ? c * n + r : r * n + c] = static_cast<Real>(columnMajor[c * n + r]);
        }
    }
}

// The outputs of frame `frame` from its world rotations and translations
// and its local rotations (each null when not asked for). One loop per
// output, so that the positions copy as one run.
template <typename Real>
void writeFrame(const BvhPoseOutputs<Real>& out, std::size_t frame, int jointCount, MatrixOrder order,
                const double* rotations, const double* translations, const double* quaternions,
                const double* matrices) {
    const std::size_t joints = static_cast<std::size_t>(jointCount);
    // The outputs are indexed by the frame's place in the whole motion, while the source pointers
    // already point at this frame's values. With 20 joints, frame 3 starts at joint 60, so its
    // positions start at value 180 and its quaternions at 240.
    const std::size_t first = frame * joints;
    if (out.worldPositions) {
        Real* const positions = out.worldPositions + first * 3;
        for (std::size_t v = 0; v < joints * 3; ++v) positions[v] = static_cast<Real>(translations[v]);
    }
    if (out.localQuaternions) {
        Real* const target = out.localQuaternions + first * 4;
        for (std::size_t v = 0; v < joints * 4; ++v) target[v] = static_cast<Real>(quaternions[v]);
    }
    for (std::size_t j = 0; j < joints; ++j) {
        const std::size_t at = first + j;
        if (out.worldRotations) writeMatrix(rotations + 9 * j, 3, order, out.worldRotations + at * 9);
        // Builds the 4x4 matrix column-major first: rotation in the upper left, translation in
        // m[12] to m[14], bottom row 0 0 0 1. In row-major order the translation ends up at
        // indices 3, 7 and 11.
        if (out.worldTransforms) {
            double m[16];
            for (int c = 0; c < 3; ++c) {
                for (int r = 0; r < 3; ++r) m[c * 4 + r] = rotations[9 * j + c * 3 + r];
                m[c * 4 + 3] = 0.0;
            }
            for (int r = 0; r < 3; ++r) m[12 + r] = translations[3 * j + r];
            m[15] = 1.0;
            writeMatrix(m, 4, order, out.worldTransforms + at * 16);
        }
        if (out.localRotationMatrices) writeMatrix(matrices + 9 * j, 3, order, out.localRotationMatrices + at * 9);
    }
}

// An output the kernel can write itself: double ones only.
inline double* doubleOutput(double* output) { return output; }
// A float array cannot take the kernel's doubles, so null sends them through the translations
// buffer and writeFrame. Overloading on the pointer type lets poseRange compile for both output
// types.
inline double* doubleOutput(float*) { return nullptr; }

// Poses frames [begin, end) on the calling thread.
template <typename Real>
void poseRange(const Plan& plan, const float* motion, int begin, int end, const BvhPoseOutputs<Real>& out,
               const BvhPoseOptions& options) {
    const PlanView view = plan.view();
    const int jointCount = view.jointCount;
    const std::size_t stride = static_cast<std::size_t>(view.stride);
    const bool worldRotations = out.worldTransforms || out.worldRotations;
    const bool world = out.worldPositions || worldRotations;
    const bool local = out.localQuaternions || out.localRotationMatrices;
    const std::size_t joints = static_cast<std::size_t>(jointCount);
    const std::size_t block = static_cast<std::size_t>(detail::vectorBlockFrames);
    // Sized for a whole block; the scalar loop uses only the first frame's part. They belong to
    // this call, so ranges on different threads do not share them.
    std::vector<double> rotations(block * joints * 9);
    std::vector<double> translations(block * joints * 3);
    std::vector<double> quaternions(out.localQuaternions ? joints * 4 : 0);
    std::vector<double> matrices(out.localRotationMatrices ? joints * 9 : 0);
    // Null tells poseLocal to skip that output and its work.
    double* const q = quaternions.empty() ? nullptr : quaternions.data();
    double* const m = matrices.empty() ? nullptr : matrices.data();

    int frame = begin;
    const std::size_t kernel = detail::chosenPoseKernel();
    // The last kernel in the table is the scalar one, and the loop at the end does that work
    // already, so the block path is taken only for an earlier entry. If just local outputs are
    // wanted there is nothing for a kernel to do.
    if (world && options.vectorized && kernel + 1 < detail::poseKernelCount()) {
        const detail::PoseBlock poseBlock = detail::poseKernel(kernel).function;
        std::vector<double> scratch(
            static_cast<std::size_t>(detail::poseScratchDoubles(jointCount, view.rotationCount, view.stride)));
        const int blockFrames = static_cast<int>(block);
        // Double positions are the kernel's translations, frame after frame:
        // it writes them in place, and the frames copy the other outputs only.
        BvhPoseOutputs<Real> rest = out;
        const bool inPlace = doubleOutput(out.worldPositions) != nullptr;
        if (inPlace) rest.worldPositions = nullptr;
        // Stops when less than a block is left. For the range 0 to 10 the blocks start at 0 and 4,
        // and frames 8 and 9 go to the scalar loop.
        for (; frame + blockFrames <= end; frame += blockFrames) {
            const float* first = motion + static_cast<std::size_t>(frame) * stride;
            double* const target = inPlace
                                       ? doubleOutput(out.worldPositions) + static_cast<std::size_t>(frame) * joints * 3
                                       : translations.data();
            // With null rotations the kernel still computes what the children need but does not
            // store them here.
            poseBlock(view, first, worldRotations ? rotations.data() : nullptr, target, scratch.data());
            // The positions are already in the caller's array and nothing else was asked for.
            if (inPlace && !worldRotations && !local) continue;
            for (int k = 0; k < blockFrames; ++k) {
                // Local rotations have no vector version; they are worked out frame by frame from
                // the same motion rows.
                if (local) poseLocal(view, first + k * stride, q, m);
                writeFrame(inPlace ? rest : out, static_cast<std::size_t>(frame + k), jointCount, options.matrixOrder,
                           rotations.data() + k * joints * 9, target + k * joints * 3, q, m);
            }
        }
    }
    // Takes the frames after the last full block, or the whole range if the block path was not
    // taken.
    for (; frame < end; ++frame) {
        const float* values = motion + static_cast<std::size_t>(frame) * stride;
        if (world) {
            const auto load = [values](int column) { return static_cast<double>(values[column]); };
            const auto sinCos = [&](int channel, double& s, double& c) {
                const double angle = channelRadians<double>(view, load, channel);
                s = std::sin(angle);
                c = std::cos(angle);
            };
            // Rotations are passed even when only positions are wanted, since the children read
            // their parents' rotations from them.
            poseWorld<double>(view, load, sinCos, rotations.data(), translations.data());
        }
        if (local) poseLocal(view, values, q, m);
        writeFrame(out, static_cast<std::size_t>(frame), jointCount, options.matrixOrder, rotations.data(),
                   translations.data(), q, m);
    }
}

template <typename Real>
void poseAll(const BvhSkeleton& skeleton, const float* motion, int frameCount, const BvhPoseOutputs<Real>& out,
             const BvhPoseOptions& options) {
    if (frameCount < 0) {
        throw BvhSkeletonError(BvhSkeletonErrorKind::NegativeFrameCount,
                               "Negative frame count " + std::to_string(frameCount) + ".");
    }
    // A null motion is accepted with zero frames, as nothing would be read.
    if (frameCount > 0 && motion == nullptr)
        throw BvhSkeletonError(BvhSkeletonErrorKind::NoMotion, "No motion to pose.");
    if (frameCount == 0 || skeleton.jointCount() == 0) return;
    const Plan plan = makePlan(skeleton, options.positionChannels == PositionChannels::AddToOffset,
                               out.worldRotations || out.worldTransforms);

    // Each thread takes enough frames to be worth starting.
    constexpr unsigned framesPerThread = 512;
    // Rounds up to whole shares of 512 frames: 512 frames give one thread, 513 allow two, and 1300
    // allow three, subject to the thread option. The outer max keeps the count at one or more, as
    // it is a divisor below.
    const unsigned threads =
        std::max(1u, std::min(kinetra_common::resolveThreads(options.threads),
                              (static_cast<unsigned>(frameCount) + framesPerThread - 1) / framesPerThread));
    if (threads == 1) {
        poseRange(plan, motion, 0, frameCount, out, options);
        return;
    }
    // Ranges start at multiples of the vector block, so that only the last
    // one has frames left over for the scalar code.
    const int count = static_cast<int>(threads);
    const int block = detail::vectorBlockFrames;
    // Rounds the share up to a multiple of the block. 1300 frames on 3 threads give 433, rounded
    // to 436, so the ranges are 0 to 436, 436 to 872 and 872 to 1300.
    const int share = ((frameCount / count + block - 1) / block) * block;
    kinetra_common::runOnThreads(threads, [&](std::size_t t) {
        // Rounding up can carry a later start past the end when there are many threads, so the
        // bounds are clamped and a range may be empty. The last range runs to frameCount whatever
        // the share.
        const int begin = std::min(frameCount, static_cast<int>(t) * share);
        const int end = static_cast<int>(t) == count - 1 ? frameCount : std::min(frameCount, begin + share);
        poseRange(plan, motion, begin, end, out, options);
    });
}

// poseAll steps through the motion by the skeleton's column count, so a record with another stride
// would be read out of step. A record without motion passes here, and the callers decide what that
// means.
void checkMotionFits(const BvhSkeleton& skeleton, const Kinetra_DataObjects::BvhData& data) {
    if (data.getMotionData() != nullptr && data.getMotionDataStride() != skeleton.columnCount()) {
        throw BvhSkeletonError(BvhSkeletonErrorKind::MotionDoesNotFit,
                               "The record's frames have " + std::to_string(data.getMotionDataStride()) +
                                   " values, the skeleton reads " + std::to_string(skeleton.columnCount()) + ".");
    }
}

}  // namespace

namespace detail {

std::size_t poseKernelCount() { return sizeof poseKernels / sizeof poseKernels[0]; }

// The index is not checked; it must be below poseKernelCount().
const PoseKernel& poseKernel(std::size_t index) { return poseKernels[index]; }

std::size_t chosenPoseKernel() {
    // Chosen on the first call and then kept. The initialisation of a local static runs once even
    // if several ranges arrive here together.
    static const std::size_t chosen = kinetra_common::chosenKernelIndex("pose", poseKernels);
    return chosen;
}

int poseScratchDoubles(int jointCount, int rotationChannels, int stride) {
    int doubles = jointCount * 9;  // one frame's world rotations, for "frames"
#if defined(KINETRA_ANIMATION_AVX2)
    // The larger need is taken, so one buffer size suits whichever kernel runs. With 20 joints, 60
    // rotation channels and a stride of 63, the scalar code needs 180 doubles and the vector code
    // (240 + 120 + 63) * 4 + 4 = 1696.
    doubles = std::max(doubles, vectorScratchDoubles(jointCount, rotationChannels, stride));
#else
    (void)rotationChannels;
    (void)stride;
#endif
    return doubles;
}

}  // namespace detail

void poseFrames(const BvhSkeleton& skeleton, const float* motion, int frameCount, const BvhPoseOutputs<double>& outputs,
                const BvhPoseOptions& options) {
    poseAll(skeleton, motion, frameCount, outputs, options);
}

// The poses are still computed in double and rounded to float only when written.
void poseFrames(const BvhSkeleton& skeleton, const float* motion, int frameCount, const BvhPoseOutputs<float>& outputs,
                const BvhPoseOptions& options) {
    poseAll(skeleton, motion, frameCount, outputs, options);
}

std::vector<double> worldPositions(const BvhSkeleton& skeleton, const Kinetra_DataObjects::BvhData& data,
                                   const BvhPoseOptions& options) {
    checkMotionFits(skeleton, data);
    // A record without motion or frames gives an empty result, whereas the single-frame overload
    // throws.
    if (data.getMotionData() == nullptr || data.getFrameCount() <= 0) return {};
    std::vector<double> positions(static_cast<std::size_t>(data.getFrameCount()) *
                                  static_cast<std::size_t>(skeleton.jointCount()) * 3);
    BvhPoseOutputs<double> out;
    out.worldPositions = positions.data();
    poseAll(skeleton, data.getMotionData(), data.getFrameCount(), out, options);
    return positions;
}

std::vector<double> worldPositions(const BvhSkeleton& skeleton, const Kinetra_DataObjects::BvhData& data, int frame,
                                   const BvhPoseOptions& options) {
    checkMotionFits(skeleton, data);
    if (data.getMotionData() == nullptr || frame < 0 || frame >= data.getFrameCount()) {
        throw BvhSkeletonRangeError(BvhSkeletonErrorKind::NoSuchFrame,
                                    "No frame " + std::to_string(frame) + " in the record.");
    }
    std::vector<double> positions(static_cast<std::size_t>(skeleton.jointCount()) * 3);
    BvhPoseOutputs<double> out;
    out.worldPositions = positions.data();
    // The motion pointer is moved to the wanted frame and posed as a motion of one frame, so the
    // result starts at index 0. One frame is less than a block, so the scalar loop poses it on the
    // calling thread.
    poseAll(skeleton, data.getMotionData() + static_cast<std::size_t>(frame) * skeleton.columnCount(), 1, out, options);
    return positions;
}

}  // namespace Kinetra_Animation
