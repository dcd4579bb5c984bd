// Root motion (in place, grounded, at the origin) and the rebased rest pose.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "skeleton_edit/edit_record.h"
#include "skeleton_edit/frame_ranges.h"
#include "skeleton_edit/joint_rotation.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using skeleton_edit::EditJoint;
using skeleton_edit::EditRecord;
using skeleton_edit::Quaternion;

namespace {

// q -> a q b for fixed a and b, which is linear in q: a 4x4 matrix.
struct Sandwich {
    double m[4][4];
    void apply(const double* q, double* out) const {
        for (int r = 0; r < 4; ++r) out[r] = m[r][0] * q[0] + m[r][1] * q[1] + m[r][2] * q[2] + m[r][3] * q[3];
    }
};

Sandwich sandwich(const Quaternion& a, const Quaternion& b) {
    Sandwich s;
    for (int c = 0; c < 4; ++c) {
        Quaternion basis{0, 0, 0, 0};
        basis[c] = 1;
        const Quaternion column = skeleton_edit::multiply(skeleton_edit::multiply(a, basis), b);
        for (int r = 0; r < 4; ++r) s.m[r][c] = column[r];
    }
    return s;
}

SignedAxis upOf(const BvhFile& file, std::optional<SignedAxis> up, const char* what) {
    if (up) {
        if (up->axis < 0 || up->axis > 2 || (up->sign != 1 && up->sign != -1))
            throw BvhSkeletonEditError(std::string(what) + ": unknown up axis");
        return *up;
    }
    const std::optional<SignedAxis> guess = guessRestPose(file).upAxis;
    if (!guess)
        throw BvhSkeletonEditError(std::string(what) +
                                   ": the up axis is unknown (no safe guess from the rest pose); give it");
    return *guess;
}

// The record of an edit that poses the clip: it needs frames, all finite.
// `alsoOnFrames` runs on each thread's frames in the pass that copies them.
EditRecord loadPosable(const BvhFile& file, const char* what, unsigned threads,
                       const std::function<void(int, int)>& alsoOnFrames = nullptr) {
    EditRecord record = skeleton_edit::loadRecord(file, false);
    if (!record.hasMotion()) throw BvhSkeletonEditError(std::string(what) + ": the file has no frames");
    skeleton_edit::copyMotion(record, file.motion(), file.motionSize(), threads, what, alsoOnFrames);
    return record;
}

// Adds `shift` to every root's position along `axis`: to its position
// channel where it has one, else to its OFFSET.
void shiftRoots(EditRecord& record, int axis, double shift) {
    for (std::size_t j = 0; j < record.joints.size(); ++j) {
        EditJoint& joint = record.joints[j];
        if (joint.parent >= 0) continue;
        const int column = record.column(static_cast<int>(j), skeleton_edit::positionKind(axis));
        if (column < 0 || !record.hasMotion()) {
            joint.offset[axis] += shift;
            continue;
        }
        for (int f = 0; f < record.frameCount; ++f) {
            float* value = record.frame(f) + column;
            *value = static_cast<float>(*value + shift);
        }
    }
}

}  // namespace

BvhFile inPlace(const BvhFile& file, std::optional<SignedAxis> up) {
    const SignedAxis upAxis = upOf(file, up, "cannot take the travel out");
    EditRecord record = skeleton_edit::loadRecord(file);
    if (record.hasMotion())
        for (std::size_t j = 0; j < record.joints.size(); ++j) {
            if (record.joints[j].parent >= 0) continue;
            for (int axis = 0; axis < 3; ++axis) {
                if (axis == upAxis.axis) continue;
                const int column = record.column(static_cast<int>(j), skeleton_edit::positionKind(axis));
                if (column < 0) continue;
                const float first = record.frame(0)[column];
                for (int f = 1; f < record.frameCount; ++f) record.frame(f)[column] = first;
            }
        }
    return skeleton_edit::storeRecord(std::move(record));
}

BvhFile grounded(const BvhFile& file, std::optional<SignedAxis> up, unsigned threads) {
    const char* what = "cannot ground the figure";
    const SignedAxis upAxis = upOf(file, up, what);
    const BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    const std::size_t joints = static_cast<std::size_t>(skeleton.jointCount());
    // Each thread poses its frames (in the pass that copies them) a small
    // block at a time (world positions only, which the pose code writes in
    // place) and keeps its own lowest height; the block stays in the cache
    // between posing and reading.
    constexpr int block = skeleton_edit::rangeAlignment * 4;
    std::mutex lowestMutex;
    double lowest = std::numeric_limits<double>::infinity();
    EditRecord record = loadPosable(file, what, threads, [&](int begin, int end) {
        std::vector<double> positions(static_cast<std::size_t>(block) * joints * 3);
        double own = std::numeric_limits<double>::infinity();
        BvhPoseOutputs<double> out;
        out.worldPositions = positions.data();
        for (int first = begin; first < end; first += block) {
            const int n = std::min(block, end - first);
            poseFrames(skeleton, file.motion() + static_cast<std::size_t>(first) * file.stride(), n, out);
            const double* height = positions.data() + upAxis.axis;
            for (std::size_t i = 0; i < static_cast<std::size_t>(n) * joints; ++i)
                own = std::min(own, upAxis.sign * height[i * 3]);
        }
        const std::lock_guard<std::mutex> lock(lowestMutex);
        lowest = std::min(lowest, own);
    });
    shiftRoots(record, upAxis.axis, -upAxis.sign * lowest);
    return skeleton_edit::storeRecord(std::move(record));
}

BvhFile atOrigin(const BvhFile& file, std::optional<SignedAxis> up, unsigned threads) {
    const char* what = "cannot move the figure to the origin";
    const SignedAxis upAxis = upOf(file, up, what);
    EditRecord record = loadPosable(file, what, threads);
    const std::vector<double> frame0 =
        worldPositions(BvhSkeleton(file.record(), file.report().channelKinds), file.record(), 0);
    for (int axis = 0; axis < 3; ++axis)
        if (axis != upAxis.axis) shiftRoots(record, axis, -frame0[axis]);
    return skeleton_edit::storeRecord(std::move(record));
}

BvhFile rebased(const BvhFile& file, int restFrame, unsigned threads) {
    const int frames = file.motion() != nullptr ? std::max(0, file.frameCount()) : 0;
    if (frames == 0 || restFrame < 0 || restFrame >= frames)
        throw BvhSkeletonEditError("cannot rebase onto frame " + std::to_string(restFrame) + ": the clip has " +
                                   std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")");
    // The joints first, the motion copied (and checked) in the same pass
    // over the frames as the new rotations are worked out.
    EditRecord record = skeleton_edit::loadRecord(file, false);
    const int count = static_cast<int>(record.joints.size());
    const std::size_t stride = static_cast<std::size_t>(record.stride);
    // World rotations of the rest frame, from the local ones down the chains.
    std::vector<skeleton_edit::RotationChannels> channels(count);
    std::vector<Quaternion> world(count);
    const float* restValues = file.motion() + static_cast<std::size_t>(restFrame) * stride;
    const std::vector<float> rest(restValues, restValues + stride);
    for (int j = 0; j < count; ++j) {
        const EditJoint& joint = record.joints[j];
        channels[j] = skeleton_edit::rotationChannels(joint);
        const Quaternion local = skeleton_edit::channelQuaternion(channels[j], rest.data());
        world[j] = joint.parent < 0 ? local : skeleton_edit::multiply(world[joint.parent], local);
    }
    const double tolerance = 1e-9;
    // What each joint's columns need frame by frame, run where every joint
    // is expressible; the jobs of different joints touch different columns.
    // A joint that is not is refused once the motion is known to be finite
    // (that refusal comes first).
    std::vector<std::function<void(int, int)>> jobs;
    std::string refusal;
    std::vector<int> restZeros;  // columns written as 0 in the rest frame alone
    for (int j = 0; j < count && refusal.empty(); ++j) {
        EditJoint& joint = record.joints[j];
        const int p = joint.parent;
        const Quaternion parentWorld = p < 0 ? skeleton_edit::identityQuaternion() : world[p];
        const bool parentTurns = !skeleton_edit::isIdentity(parentWorld, tolerance);
        if (parentTurns) joint.offset = skeleton_edit::apply(parentWorld, joint.offset);
        if (joint.endSite) continue;
        // Position channels of a joint below a turned parent turn with it.
        int positions[3] = {-1, -1, -1};
        int positionCount = 0;
        for (int axis = 0; axis < 3; ++axis) {
            positions[axis] = record.column(j, skeleton_edit::positionKind(axis));
            if (positions[axis] >= 0) ++positionCount;
        }
        if (parentTurns && positionCount > 0 && positionCount < 3) {
            refusal = "cannot rebase the rest pose: joint '" + joint.name +
                      "' has position channels along some axes only, which cannot turn with its parent";
            break;
        }
        if (parentTurns && positionCount == 3)
            jobs.push_back([&record, parentWorld, positions](int begin, int end) {
                for (int f = begin; f < end; ++f) {
                    float* values = record.frame(f);
                    const skeleton_edit::Vector3 t{values[positions[0]], values[positions[1]], values[positions[2]]};
                    const skeleton_edit::Vector3 moved = skeleton_edit::apply(parentWorld, t);
                    for (int axis = 0; axis < 3; ++axis) values[positions[axis]] = static_cast<float>(moved[axis]);
                }
            });
        // Without rotation channels G_j = G_p, and the new rotation is the
        // identity as before.
        const skeleton_edit::RotationChannels& own = channels[j];
        if (own.axes.empty()) continue;
        if (!own.complete()) {
            // One channel below an unturned parent: the rest angle comes off.
            if (!parentTurns && own.axes.size() == 1) {
                const float restAngle = rest[own.columns[0]];
                const int column = own.columns[0];
                jobs.push_back([&record, restAngle, column, restFrame](int begin, int end) {
                    for (int f = begin; f < end; ++f) {
                        float* value = record.frame(f) + column;
                        *value = f == restFrame ? 0.0f : static_cast<float>(double(*value) - restAngle);
                    }
                });
                continue;
            }
            if (!parentTurns && skeleton_edit::isIdentity(world[j], tolerance)) continue;
            refusal = "cannot rebase the rest pose onto frame " + std::to_string(restFrame) + ": joint '" + joint.name +
                      "' needs three rotation channels about different axes for its new rotations";
            break;
        }
        if (!parentTurns && skeleton_edit::isIdentity(world[j], tolerance)) {
            // Neither it nor its parent turns at the rest frame: its
            // rotations stay, the rest frame's written as zeros.
            restZeros.insert(restZeros.end(), own.columns.begin(), own.columns.end());
            continue;
        }
        const Sandwich turn = sandwich(parentWorld, skeleton_edit::conjugate(world[j]));
        jobs.push_back([&record, &own, turn, restFrame, stride](int begin, int end) {
            for (int first = begin; first < end; first += skeleton_edit::rotationBlock) {
                const int n = std::min(skeleton_edit::rotationBlock, end - first);
                float* values = record.frame(first);
                double local[skeleton_edit::rotationBlock * 4], turned[skeleton_edit::rotationBlock * 4];
                skeleton_edit::channelQuaternions(own, values, stride, n, local);
                for (int f = 0; f < n; ++f) turn.apply(local + 4 * f, turned + 4 * f);
                skeleton_edit::writeChannels(own, turned, n, values, stride, own.columns, values, stride);
                if (restFrame >= first && restFrame < first + n)
                    for (int i = 0; i < 3; ++i) record.frame(restFrame)[own.columns[i]] = 0.0f;
            }
        });
    }
    // A block of frames at a time through every job, so that each frame is
    // fetched into the cache once rather than once per joint.
    skeleton_edit::copyMotion(record, file.motion(), file.motionSize(), threads, "cannot rebase the rest pose",
                              [&](int begin, int end) {
                                  if (!refusal.empty()) return;
                                  for (int first = begin; first < end; first += skeleton_edit::rotationBlock) {
                                      const int last = std::min(end, first + skeleton_edit::rotationBlock);
                                      for (const auto& job : jobs) job(first, last);
                                  }
                              });
    if (!refusal.empty()) throw BvhSkeletonEditError(refusal);
    for (int column : restZeros) record.frame(restFrame)[column] = 0.0f;
    return skeleton_edit::storeRecord(std::move(record));
}

}  // namespace Kinetra_Animation
