/*
 * Turns a file's motion into one flat array of local or world rotations, ordered by frame, then
 * joint, in the form the request names. Both public calls run rotationsOf, which poses the clip in
 * batches, into quaternions for local rotations and matrices for world ones. Where the request
 * asks for that same kind the values are copied out directly; otherwise they pass through
 * encodeFrames as quaternions. Batches must run in frame order, because continuous Euler angles
 * depend on the frame before.
 */
#include "animation/bvh_motion_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit/motion_layout.h"
#include "rotation/rotation_math.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

namespace {

// Frames posed at a time in the edits that go frame by frame.
constexpr int batchFrames = 1024;

// The Euler order of each joint for a request.
std::vector<rotation::Axes> requestedAxes(const BvhSkeleton& skeleton, bool ownOrder, EulerOrder order) {
    std::vector<rotation::Axes> axes;
    for (const BvhJoint& joint : skeleton.joints())
        axes.push_back(rotation::axesOf(ownOrder ? jointEulerOrder(joint) : order));
    return axes;
}

// Writes `frames` x jointCount quaternions in the request's form into
// `target`; `previous` holds each joint's angles of the frame before (for
// continuous Euler angles), `hasPrevious` whether there is one.
void encodeFrames(const double* quaternions, int frames, int jointCount, const BvhRotationRequest& request,
                  const std::vector<rotation::Axes>& axes, std::vector<double>& previous, bool& hasPrevious,
                  double* target) {
    const int size = rotationSize(request.kind);
    // The form gets XYZ whatever the request says; the order wanted for each joint reaches encode
    // separately, as axes[j].
    RotationForm form(request.kind, EulerOrder::XYZ, request.matrixOrder);
    for (int f = 0; f < frames; ++f) {
        for (int j = 0; j < jointCount; ++j) {
            // Widened before multiplying so that long clips do not overflow int. With 20 joints,
            // frame 2 and joint 3 give 43, so the quaternion is read from value 172.
            const std::size_t at = static_cast<std::size_t>(f) * jointCount + j;
            double* out = target + at * size;
            const bool continuous = request.kind == RotationKind::Euler && request.continuous && hasPrevious;
            rotation::encode(quaternions + at * 4, form, axes[j], continuous ? &previous[3 * j] : nullptr, out);
            if (request.kind == RotationKind::Euler) std::copy(out, out + 3, &previous[3 * j]);
        }
        // Set only after a whole frame, so the first frame of the clip is encoded without a
        // reference. Both this flag and `previous` belong to the caller and carry over from batch
        // to batch.
        hasPrevious = true;
    }
}

}  // namespace

EulerOrder jointEulerOrder(const BvhJoint& joint) {
    int axes[3];
    int count = 0;
    bool seen[3] = {false, false, false};
    // The smaller of the two counts, so that neither kinds without a column nor columns without a
    // kind are considered.
    const int driven = std::min(static_cast<int>(joint.channelKinds.size()), joint.columnCount);
    for (int i = 0; i < driven; ++i) {
        const BvhToken kind = joint.channelKinds[i];
        if (kind < Kinetra_DataObjects::KwXrotation) continue;
        const int axis = kind - Kinetra_DataObjects::KwXrotation;
        if (!seen[axis]) {
            seen[axis] = true;
            axes[count++] = axis;
        }
    }
    // Axes without a channel follow in x, y, z order, which makes the three always different:
    // Zrotation alone gives ZXY, and a joint without rotation channels gives XYZ.
    for (int axis = 0; axis < 3; ++axis) {
        if (!seen[axis]) axes[count++] = axis;
    }
    return edit::orderOfAxes(axes);
}

namespace {

// The local or world rotations of every frame, a batch of frames at a time.
std::vector<double> rotationsOf(const BvhFile& file, const BvhRotationRequest& request, bool world) {
    edit::requireMotion(file, "take the rotations of");
    const BvhSkeleton skeleton = skeletonOf(file);
    const int joints = skeleton.jointCount();
    const std::size_t size = static_cast<std::size_t>(rotationSize(request.kind));
    std::vector<double> result(static_cast<std::size_t>(file.frameCount()) * joints * size);
    const std::vector<rotation::Axes> axes = requestedAxes(skeleton, request.ownOrder, request.order);
    std::vector<double> previous(3 * static_cast<std::size_t>(joints));
    bool hasPrevious = false;
    std::vector<double> matrices(world ? static_cast<std::size_t>(batchFrames) * joints * 9 : 0);
    std::vector<double> q(static_cast<std::size_t>(batchFrames) * joints * 4);
    for (int begin = 0; begin < file.frameCount(); begin += batchFrames) {
        // The last batch may be shorter: 2500 frames run as 1024, 1024 and 452, the last using
        // only the front of the shared buffers.
        const int count = std::min(batchFrames, file.frameCount() - begin);
        const std::size_t rotations = static_cast<std::size_t>(count) * joints;
        double* target = result.data() + static_cast<std::size_t>(begin) * joints * size;
        BvhPoseOutputs<double> out;
        BvhPoseOptions options;
        // Fixed to row-major whatever the request says, because the code below reads the matrices
        // by row; the requested order is applied when the result is written.
        options.matrixOrder = MatrixOrder::RowMajor;
        (world ? out.worldRotations : out.localQuaternions) = world ? matrices.data() : q.data();
        poseFrames(skeleton, file.motion() + static_cast<std::size_t>(begin) * file.stride(), count, out, options);
        if (!world && request.kind == RotationKind::Quaternion) {
            std::copy(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(rotations * 4), target);
            continue;
        }
        if (world && request.kind == RotationKind::Matrix) {
            // The posed matrices themselves, without the round through quaternions.
            const bool rows = request.matrixOrder == MatrixOrder::RowMajor;
            for (std::size_t r = 0; r < rotations; ++r) {
                for (int row = 0; row < 3; ++row) {
                    for (int c = 0; c < 3; ++c)
                        target[r * 9 + (rows ? row * 3 + c : c * 3 + row)] = matrices[r * 9 + row * 3 + c];
                }
            }
            continue;
        }
        // Does nothing for local rotations, whose quaternions poseFrames has already put in `q`.
        for (std::size_t r = 0; world && r < rotations; ++r) {
            double m[3][3];
            std::memcpy(m, &matrices[r * 9], sizeof m);
            double* unit = &q[r * 4];
            rotation::matrixToQuaternion(m, unit);
            const double length =
                std::sqrt(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2] + unit[3] * unit[3]);
            // A length of zero or NaN fails the comparison, so all four values become NaN instead
            // of being divided by it.
            for (int n = 0; n < 4; ++n) unit[n] = length > 0 ? unit[n] / length : std::nan("");
        }
        encodeFrames(q.data(), count, joints, request, axes, previous, hasPrevious, target);
    }
    return result;
}

}  // namespace

std::vector<double> localRotations(const BvhFile& file, const BvhRotationRequest& request) {
    return rotationsOf(file, request, false);
}

std::vector<double> worldRotations(const BvhFile& file, const BvhRotationRequest& request) {
    return rotationsOf(file, request, true);
}

}  // namespace Kinetra_Animation
