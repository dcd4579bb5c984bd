// Motions made from rotations, and rotation orders changed.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "edit/motion_layout.h"
#include "rotation/rotation_math.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;

namespace {

// The order in which position channels are written where a root gets new ones.
const BvhToken positionKinds[3] = {Kinetra_DataObjects::KwXposition, Kinetra_DataObjects::KwYposition,
                                   Kinetra_DataObjects::KwZposition};

// Every kind that is not a rotation counts as a position, and a single one is enough. An empty
// list gives false.
bool hasPosition(const std::vector<BvhToken>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [](BvhToken kind) { return !edit::isRotation(kind); });
}

// The frame in the message is counted from 0, as the callers' loops count it.
[[noreturn]] void refuseRotation(int frame, const BvhJoint& joint, const char* why) {
    throw BvhRotationError("Cannot take the rotation of joint '" + joint.name + "' in frame " + std::to_string(frame) +
                           ": " + why);
}

}  // namespace

// Lays out new channel lists first, then fills the frames in that layout, so the order of the
// writes must match the order of the kinds. The given rotations have one entry per joint and
// frame, end sites included: their entries are skipped, but they must be there for the others to
// be found.
BvhFile motionFromRotations(const BvhFile& file, const BvhRotationMotion& motion) {
    const BvhSkeleton skeleton = skeletonOf(file);
    if (motion.frameCount < 0)
        throw BvhEditError("Cannot build a motion of " + std::to_string(motion.frameCount) + " frames");
    edit::requireFrameTime(motion.frameTime, "build a motion");
    // Null rotations are accepted for a motion of 0 frames, since the frame loop then never reads
    // them.
    if (motion.frameCount > 0 && !motion.rotations) throw BvhEditError("Cannot build a motion: no rotations given");
    const std::vector<BvhJoint>& joints = skeleton.joints();
    const int jointCount = skeleton.jointCount();

    // The new channel lists, and where each joint's positions come from.
    std::vector<std::vector<BvhToken>> kinds(joints.size());
    // Each joint's place within one frame of rootPositions or otherPositions, -1 where it takes
    // none. Both count in joint order, and the second counts only the non-root joints that already
    // have a position channel.
    std::vector<int> rootIndex(joints.size(), -1), otherIndex(joints.size(), -1);
    int roots = 0, others = 0;
    for (std::size_t j = 0; j < joints.size(); ++j) {
        const BvhJoint& joint = joints[j];
        if (joint.isEndSite) continue;
        BvhJoint shaped = joint;
        if (joint.parent < 0) {
            rootIndex[j] = roots++;
            // A root without positions gets all three, put before its rotations. This is done on a
            // copy, so the skeleton handed to rebuild keeps the joint as it was read.
            if (!hasPosition(joint.channelKinds))
                shaped.channelKinds.insert(shaped.channelKinds.begin(), positionKinds, positionKinds + 3);
        } else if (hasPosition(joint.channelKinds)) {
            otherIndex[j] = others++;
        }
        kinds[j] = edit::withRotationKinds(shaped, motion.ownOrder ? jointEulerOrder(joint) : motion.order, true);
    }
    const int stride = edit::strideOf(kinds);
    const std::size_t frames = static_cast<std::size_t>(motion.frameCount);
    // The memory starts uninitialised. The loop below writes one float for each kind in each list,
    // which adds up to the stride, so no value is left unset.
    std::unique_ptr<float[]> values(new float[frames * static_cast<std::size_t>(stride)]);

    const int size = rotationSize(motion.form.kind);
    std::vector<rotation::Axes> fromAxes, toAxes;
    for (const BvhJoint& joint : joints) {
        // End sites get an entry too, although it is not used, so that both lists can be indexed
        // by joint.
        fromAxes.push_back(rotation::axesOf(motion.givenInOwnOrder ? jointEulerOrder(joint) : motion.form.order));
        toAxes.push_back(rotation::axesOf(motion.ownOrder ? jointEulerOrder(joint) : motion.order));
    }
    // The angles last written for each joint, three apiece, kept in double so that the rounding to
    // float does not feed into the next frame's choice of angles.
    std::vector<double> previous(3 * joints.size());
    const RotationForm euler(RotationKind::Euler);
    for (std::size_t f = 0; f < frames; ++f) {
        float* out = values.get() + f * static_cast<std::size_t>(stride);
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const BvhJoint& joint = joints[j];
            if (joint.isEndSite) continue;
            const double* position = nullptr;
            // Positions come in threes, frame by frame. With 2 roots, the second root in frame 3
            // starts at (3 x 2 + 1) x 3 = 21. Without an array the pointer stays null and the
            // joint's offset is written instead.
            if (rootIndex[j] >= 0 && motion.rootPositions)
                position = motion.rootPositions + (f * roots + static_cast<std::size_t>(rootIndex[j])) * 3;
            if (otherIndex[j] >= 0 && motion.otherPositions)
                position = motion.otherPositions + (f * others + static_cast<std::size_t>(otherIndex[j])) * 3;
            const std::vector<BvhToken>& list = kinds[j];
            for (std::size_t k = 0; k < list.size(); ++k) {
                if (!edit::isRotation(list[k])) {
                    // Relies on the three position kinds being consecutive values, so that the
                    // difference is 0, 1 or 2. A joint with fewer or reordered position channels
                    // still picks the right number of its triple.
                    const int axis = list[k] - Kinetra_DataObjects::KwXposition;
                    *out++ = static_cast<float>(position ? position[axis] : joint.offset[axis]);
                    continue;
                }
                // The three rotation kinds stand together.
                const double* given = motion.rotations + (f * jointCount + j) * size;
                // Room for nine numbers, so the size of the given form must not exceed that.
                // Decoding works on this copy and the caller's array is left alone.
                double source[9];
                std::copy(given, given + size, source);
                double q[4];
                const char* why = rotation::decode(source, motion.form, fromAxes[j], q);
                // An empty text means the rotation was decoded; any other text is the reason for
                // refusing it, and stops the whole build.
                if (*why) refuseRotation(static_cast<int>(f), joint, why);
                double angles[3];
                // Frame 0 has no frame before it, so a null pointer is passed instead of the zeros
                // that the list starts with.
                rotation::encode(q, euler, toAxes[j], f > 0 ? &previous[3 * j] : nullptr, angles);
                std::copy(angles, angles + 3, &previous[3 * j]);
                for (int n = 0; n < 3; ++n) *out++ = static_cast<float>(angles[n]);
                // Three values were written for one decoded rotation. Together with the loop's own
                // step this passes all three kinds, so the joint is not decoded again.
                k += 2;
            }
        }
    }
    return edit::rebuild(file, skeleton, kinds, motion.frameCount, std::move(values),
                         static_cast<float>(motion.frameTime));
}

// Makes a file of 0 frames from parallel lists. Joints must come in file order, parents first;
// roots get three positions and three rotations, other joints three rotations, and end sites no
// channels.
BvhFile skeletonFile(const std::vector<std::string>& names, const std::vector<int>& parents,
                     const std::vector<double>& offsets, EulerOrder order) {
    const std::size_t count = names.size();
    // Checked before anything is indexed: 4 joints need 4 parents and 12 offset numbers.
    if (parents.size() != count || offsets.size() != 3 * count) {
        throw BvhEditError("Cannot build a skeleton of " + std::to_string(count) + " joints from " +
                           std::to_string(parents.size()) + " parents and " + std::to_string(offsets.size()) +
                           " offset numbers (3 per joint)");
    }
    std::vector<bool> endSite(count);
    std::vector<std::vector<int>> children(count);
    std::vector<int> roots;
    for (std::size_t i = 0; i < count; ++i) {
        endSite[i] = names[i] == "End Site" || names[i] == "End_Site";
        // The length limit also protects the copy into the node's fixed name array further down,
        // which does not check it again.
        if (names[i].empty() || names[i].size() > static_cast<std::size_t>(BvhHierarchyNode::maxNameLength))
            throw BvhEditError("Cannot build a skeleton: joint " + std::to_string(i) + " has a name of " +
                               std::to_string(names[i].size()) + " bytes (1 to 80)");
        const int parent = parents[i];
        // With each parent earlier than its joint there can be no cycles, every joint is reachable
        // from a root, and one forward pass can use what was already worked out for the parent, as
        // the end site test below does.
        if (parent < -1 || parent >= static_cast<int>(i))
            throw BvhEditError("Cannot build a skeleton: joint '" + names[i] + "' has parent " +
                               std::to_string(parent) + ", not an earlier joint or -1");
        if (parent >= 0 && endSite[static_cast<std::size_t>(parent)])
            throw BvhEditError("Cannot build a skeleton: joint '" + names[i] + "' is below an end site");
        if (parent < 0 && endSite[i]) throw BvhEditError("Cannot build a skeleton: an end site without a parent");
        if (parent < 0) roots.push_back(static_cast<int>(i));
        else children[static_cast<std::size_t>(parent)].push_back(static_cast<int>(i));
    }
    int axes[3];
    eulerOrderAxes(order, axes);
    std::vector<BvhHierarchyNode> made;
    std::vector<std::vector<BvhToken>> kinds;
    // The number of the root each joint hangs from, counted among the roots. Roots are set first;
    // the others take their parent's number, which is final by then.
    std::vector<int> tree(count, 0);
    for (std::size_t r = 0; r < roots.size(); ++r) tree[static_cast<std::size_t>(roots[r])] = static_cast<int>(r);
    int column = 0;
    // End sites keep -1 here and an empty list of kinds, which become their channel offset and a
    // channel count of 0.
    std::vector<int> columnOf(count, -1);
    std::vector<std::vector<BvhToken>> kindsOf(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (parents[i] >= 0) tree[i] = tree[static_cast<std::size_t>(parents[i])];
        if (endSite[i]) continue;
        if (parents[i] < 0) kindsOf[i].assign(positionKinds, positionKinds + 3);
        for (int axis : axes) kindsOf[i].push_back(static_cast<BvhToken>(Kinetra_DataObjects::KwXrotation + axis));
        // Columns are handed out in list order, not in closing order. A root takes columns 0 to 5,
        // the next joint starts at 6 and the one after it at 9.
        columnOf[i] = column;
        column += static_cast<int>(kindsOf[i].size());
    }
    // Closing order: each node after the nodes below it.
    std::vector<int> closing;
    // A joint and how many of its children have been visited. The explicit stack keeps long chains
    // of joints from using up the call stack.
    std::vector<std::pair<int, std::size_t>> stack;
    for (int root : roots) {
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto& top = stack.back();
            const auto& below = children[static_cast<std::size_t>(top.first)];
            if (top.second < below.size()) {
                // The child is read and the counter advanced before the push, because the push may
                // move the stack's memory and leave both references dangling.
                const int next = below[top.second++];
                stack.push_back({next, 0});
            } else {
                // All children are done, so the joint closes: a root 0 with children 1 and 2 gives
                // 1, 2, 0.
                closing.push_back(top.first);
                stack.pop_back();
            }
        }
    }
    // File order must be the list's: a parent's children after it and
    // before its next sibling.
    std::vector<int> fileOrder;
    for (int root : roots) {
        std::vector<int> pending{root};
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            fileOrder.push_back(at);
            const auto& below = children[static_cast<std::size_t>(at)];
            // Pushed in reverse, so that the first child is taken off first and its whole subtree
            // comes before the next child.
            for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
        }
    }
    // Parents -1, 0, 0, 1 give the file order 0, 1, 3, 2. Place 2 then holds joint 3, which is
    // refused: it would have to stand before joint 2.
    for (std::size_t i = 0; i < count; ++i) {
        if (fileOrder[i] != static_cast<int>(i))
            throw BvhEditError("Cannot build a skeleton: joint '" + names[static_cast<std::size_t>(fileOrder[i])] +
                               "' does not follow its parent's earlier children and their joints");
    }
    for (int i : closing) {
        const std::size_t at = static_cast<std::size_t>(i);
        // Ids are the list index plus 1, for the node and for its parent alike; a root has the
        // parent -1.
        BvhHierarchyNode node(tree[at], parents[at] < 0 ? -1 : parents[at] + 1);
        node.id = i + 1;
        std::memset(node.name, 0, sizeof node.name);
        const std::string name = endSite[at] ? "End_Site" : names[at];
        std::memcpy(node.name, name.data(), name.size());
        node.channelOffset = columnOf[at];
        node.channelCount = static_cast<int>(kindsOf[at].size());
        for (int axis = 0; axis < 3; ++axis)
            node.offset[axis] = static_cast<float>(offsets[3 * at + static_cast<std::size_t>(axis)]);
        made.push_back(node);
        // Added in step with the nodes, so that entry n of the kinds belongs to node n in closing
        // order.
        kinds.push_back(kindsOf[at]);
    }
    Kinetra_DataObjects::BvhData record;
    record.setNodes(std::move(made));
    record.setMotionDataStride(column);
    record.setFrameCount(0);
    record.setFrameTime(0.0f);
    record.setMotionData(new float[0]);
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds = std::move(kinds);
    return BvhFile(std::move(record), std::move(report));
}

// Re-expresses the chosen joints' rotations by way of local quaternions. An empty list of names
// chooses all joints.
BvhFile withRotationOrder(const BvhFile& file, EulerOrder order, const std::vector<std::string>& names) {
    edit::requireMotion(file, "change the rotation order of");
    const BvhSkeleton skeleton = skeletonOf(file);
    edit::requireKindsFit(skeleton, "change the rotation order");
    const std::vector<BvhJoint>& joints = skeleton.joints();
    std::vector<bool> chosen(joints.size(), names.empty());
    for (const std::string& name : names) {
        const int index = skeleton.findJoint(name);
        // Naming an end site is refused like an unknown name, since it has no channels to reorder.
        if (index < 0 || joints[static_cast<std::size_t>(index)].isEndSite)
            throw BvhEditError("Cannot change the rotation order: no joint named '" + name + "'");
        chosen[static_cast<std::size_t>(index)] = true;
    }
    std::vector<std::vector<BvhToken>> kinds(joints.size());
    std::vector<bool> changed(joints.size(), false);
    for (std::size_t j = 0; j < joints.size(); ++j) {
        const BvhJoint& joint = joints[j];
        kinds[j] = joint.channelKinds;
        if (joint.isEndSite || !chosen[j]) continue;
        kinds[j] = edit::withRotationKinds(joint, order, false);
        // A joint whose kinds come out the same is not marked, so its values are copied exactly
        // and not rounded on a way through quaternions.
        changed[j] = kinds[j] != joint.channelKinds;
    }
    const int stride = edit::strideOf(kinds);
    const int frameCount = file.frameCount();
    std::unique_ptr<float[]> values(new float[static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(stride)]);
    const rotation::Axes axes = rotation::axesOf(order);
    const RotationForm euler(RotationKind::Euler);
    std::vector<double> previous(3 * joints.size());
    const int jointCount = skeleton.jointCount();
    // Posing in batches bounds the memory for quaternions: 2500 frames are done as 1024, 1024 and
    // 452. The previous angles live outside this loop, so they carry over from one batch to the
    // next.
    for (int begin = 0; begin < frameCount; begin += 1024) {
        const int count = std::min(1024, frameCount - begin);
        std::vector<double> q(static_cast<std::size_t>(count) * joints.size() * 4);
        BvhPoseOutputs<double> out;
        out.localQuaternions = q.data();
        poseFrames(skeleton, file.motion() + static_cast<std::size_t>(begin) * file.stride(), count, out);
        for (int f = begin; f < begin + count; ++f) {
            const float* in = file.motion() + static_cast<std::size_t>(f) * file.stride();
            float* target = values.get() + static_cast<std::size_t>(f) * stride;
            for (std::size_t j = 0; j < joints.size(); ++j) {
                const BvhJoint& joint = joints[j];
                if (joint.isEndSite) continue;
                if (!changed[j]) {
                    target = std::copy(in + joint.firstColumn, in + joint.firstColumn + joint.columnCount, target);
                    continue;
                }
                // The first rotation channel writes all three new angles and the later ones write
                // nothing, while position values keep their order around them.
                bool placed = false;
                for (int c = 0; c < joint.columnCount; ++c) {
                    const BvhToken kind = joint.channelKinds[static_cast<std::size_t>(c)];
                    if (!edit::isRotation(kind)) {
                        *target++ = in[joint.firstColumn + c];
                        continue;
                    }
                    if (placed) continue;
                    placed = true;
                    // The quaternions are indexed within the batch: frame 1030 is row 6 of the
                    // batch that begins at 1024.
                    const double* unit = &q[(static_cast<std::size_t>(f - begin) * jointCount + j) * 4];
                    double angles[3];
                    // Tests the frame of the whole motion, not of the batch, so that only frame 0
                    // starts without a frame before it.
                    rotation::encode(unit, euler, axes, f > 0 ? &previous[3 * j] : nullptr, angles);
                    std::copy(angles, angles + 3, &previous[3 * j]);
                    for (int n = 0; n < 3; ++n) *target++ = static_cast<float>(angles[n]);
                }
            }
        }
    }
    return edit::rebuild(file, skeleton, kinds, frameCount, std::move(values), file.frameTime());
}

}  // namespace Kinetra_Animation
