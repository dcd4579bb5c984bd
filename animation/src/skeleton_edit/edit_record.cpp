/*
 * Turns a file into joints plus a motion array that edits can change, and turns the result back
 * into a file. loadRecord takes the joints from a BvhSkeleton and either borrows the file's motion
 * or has copyMotion duplicate it on several threads, with FirstNonFinite gathering the earliest
 * bad frame across them. storeRecord consumes the record: it works out ids and channel offsets
 * afresh from the joint tree and hands the motion array over. Between the two, an edit must keep
 * parents ahead of their children, and the columns and stride in step with the motion.
 */
#include "skeleton_edit/edit_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "skeleton_edit/frame_ranges.h"

namespace Kinetra_Animation {
namespace skeleton_edit {

using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;

int EditRecord::column(int j, BvhToken kind) const {
    // The list of kinds and the column count may differ in length, so the search stops at the
    // shorter. With firstColumn 6 and the kinds Zrotation, Xrotation, Yrotation, asking for
    // Xrotation gives 7. A repeated kind gives its first column.
    const EditJoint& joint = joints[j];
    const int listed = std::min<int>(static_cast<int>(joint.kinds.size()), joint.columnCount);
    for (int i = 0; i < listed; ++i)
        if (joint.kinds[i] == kind) return joint.firstColumn + i;
    return -1;
}

std::vector<int> EditRecord::children(int j) const {
    std::vector<int> result;
    // Starting after j is enough because a parent precedes its children in joints.
    for (std::size_t i = static_cast<std::size_t>(j) + 1; i < joints.size(); ++i)
        if (joints[i].parent == j) result.push_back(static_cast<int>(i));
    return result;
}

EditRecord loadRecord(const Kinetra_DataAccess::BvhFile& file, bool copyMotion, unsigned threads,
                      const char* refuseNonFinite) {
    const BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    const std::vector<BvhHierarchyNode>& nodes = file.nodes();
    EditRecord record;
    record.joints.reserve(skeleton.joints().size());
    for (const BvhJoint& source : skeleton.joints()) {
        EditJoint joint;
        joint.name = source.name;
        joint.parent = source.parent;
        // The skeleton's joints and the file's nodes are ordered differently, so the tree number
        // is looked up through recordIndex, not through the joint's own position.
        joint.tree = nodes[source.recordIndex].treeIndex;
        joint.endSite = source.isEndSite;
        for (int axis = 0; axis < 3; ++axis) joint.offset[axis] = source.offset[axis];
        joint.firstColumn = source.firstColumn;
        joint.columnCount = source.columnCount;
        joint.kinds = source.channelKinds;
        record.joints.push_back(std::move(joint));
    }
    record.frameCount = file.frameCount();
    record.stride = file.stride();
    record.frameTime = file.frameTime();
    // A borrowed pointer is good only as long as the file's motion is. An edit that writes must
    // call copyMotion first, since the non-const frame() reaches only the record's own array.
    if (!copyMotion) record.borrowed = file.motion();
    // The parameter copyMotion hides the function of that name here, hence the qualified call.
    if (copyMotion && file.motion() != nullptr)
        skeleton_edit::copyMotion(record, file.motion(), file.motionSize(), threads, refuseNonFinite);
    return record;
}

void copyMotion(EditRecord& record, const float* from, std::size_t size, unsigned threads, const char* refuseNonFinite,
                const std::function<void(int, int)>& alsoOnFrames) {
    // A plain new float[] leaves the values unset; an initializing allocation would write every
    // page on this thread before the workers reach them.
    record.motion.reset(new float[size > 0 ? size : 1]);
    // On the edits' threads, each of which touches its share of the new
    // pages first, and looks through them while they are in the cache.
    float* to = record.motion.get();
    // Both counts are -1 without a MOTION section; clamped to 0, they cannot become huge once cast
    // to size_t.
    const int frames = std::max(0, record.frameCount);
    const std::size_t stride = static_cast<std::size_t>(std::max(0, record.stride));
    FirstNonFinite nonFinite(frames);
    forFrameRanges(frames, threads, [&](int begin, int end) {
        std::copy(from + static_cast<std::size_t>(begin) * stride, from + static_cast<std::size_t>(end) * stride,
                  to + static_cast<std::size_t>(begin) * stride);
        // The scan has to come before alsoOnFrames, which may rewrite the frames just copied.
        if (refuseNonFinite) nonFinite.scan(to, stride, begin, end);
        if (alsoOnFrames) alsoOnFrames(begin, end);
    });
    const std::size_t framed = static_cast<std::size_t>(frames) * stride;
    // Values past the last whole frame are kept: with 2 frames of 6 values and a size of 15, the
    // ranges copy 12 and this copies the last 3.
    if (framed < size) std::copy(from + framed, from + size, to + framed);
    // Thrown only after all ranges have returned, so the frame named doesn't depend on which
    // thread finished first.
    if (refuseNonFinite) nonFinite.throwIfFound(record, refuseNonFinite);
}

Kinetra_DataAccess::BvhFile storeRecord(EditRecord record) {
    const int count = static_cast<int>(record.joints.size());
    // Gathered in one pass, where calling EditRecord::children for each joint would search the
    // joints again every time. A parent must be negative or a valid index.
    std::vector<std::vector<int>> children(count);
    std::vector<int> roots;
    for (int j = 0; j < count; ++j) {
        if (record.joints[j].parent < 0) roots.push_back(j);
        else children[record.joints[j].parent].push_back(j);
    }
    // Ids and channel offsets in file order, the node list in closing order.
    std::vector<BvhHierarchyNode> nodes;
    std::vector<std::vector<BvhToken>> kinds;
    nodes.reserve(count);
    kinds.reserve(count);
    std::vector<int> ids(count, -1);
    int nextId = 1;
    int nextColumn = 0;
    std::vector<int> columns(count, -1);
    // Parents are numbered before their children and columns are dealt out in the same walk. The
    // joints' firstColumn is not read, so the motion's columns must already lie in this order. End
    // sites get an id but keep column -1.
    std::function<void(int)> number = [&](int j) {
        ids[j] = nextId++;
        if (!record.joints[j].endSite) {
            columns[j] = nextColumn;
            nextColumn += record.joints[j].columnCount;
        }
        for (int child : children[j]) number(child);
    };
    // Children are emitted before their parent, whose id must therefore exist already. For a root
    // with one joint and its end site the ids are 1, 2, 3, and the nodes come out as 3, 2, 1.
    std::function<void(int)> close = [&](int j) {
        for (int child : children[j]) close(child);
        const EditJoint& joint = record.joints[j];
        BvhHierarchyNode node(joint.tree, joint.parent < 0 ? -1 : ids[joint.parent]);
        node.id = ids[j];
        std::memset(node.name, 0, sizeof node.name);
        // Names longer than maxNameLength are cut; the memset has zeroed whatever this leaves
        // unwritten.
        std::strncpy(node.name, joint.name.c_str(), BvhHierarchyNode::maxNameLength);
        node.channelOffset = columns[j];
        node.channelCount = joint.endSite ? 0 : joint.columnCount;
        for (int axis = 0; axis < 3; ++axis) node.offset[axis] = static_cast<float>(joint.offset[axis]);
        nodes.push_back(node);
        // Pushed together with the node, so that entry i of kinds describes entry i of nodes.
        kinds.push_back(joint.kinds);
    };
    for (int root : roots) number(root);
    for (int root : roots) close(root);

    Kinetra_DataObjects::BvhData data;
    data.setNodes(std::move(nodes));
    data.setFrameCount(record.frameCount);
    data.setFrameTime(record.frameTime);
    // Taken as it stands, not summed from the joints: an edit that adds or drops columns must
    // update stride itself.
    data.setMotionDataStride(record.stride);
    // Ownership passes on here. A record that only borrowed its motion has a null array to give.
    data.setMotionData(record.motion.release());
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds = std::move(kinds);
    return Kinetra_DataAccess::BvhFile(std::move(data), std::move(report));
}

void FirstNonFinite::scan(const float* motion, std::size_t stride, int begin, int end) {
    for (int f = begin; f < end; ++f) {
        // All exponent bits set: NaN or infinite. An OR over the frame that
        // the compiler takes several values at a time.
        const float* frame = motion + static_cast<std::size_t>(f) * stride;
        std::uint32_t bad = 0;
        for (std::size_t c = 0; c < stride; ++c) {
            std::uint32_t bits;
            // Copying the bytes reads the float's bits without breaking the aliasing rules.
            std::memcpy(&bits, frame + c, sizeof bits);
            // 1.0f is 0x3f800000 and fails the test; infinity is 0x7f800000 and passes, as does a
            // NaN, whose extra mantissa bits the mask removes.
            bad |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (bad == 0) continue;
        // The lock is taken only on a hit, at most once per call: later frames of this range
        // cannot lower the minimum.
        const std::lock_guard<std::mutex> lock(mutex_);
        first_ = std::min(first_, f);
        return;
    }
}

void FirstNonFinite::throwIfFound(const EditRecord& record, const char* what) const {
    // first_ starts at the frame count, which no frame index reaches, so equality means nothing
    // was found. It is read without the lock, so the scans must be over.
    if (first_ == none_) return;
    const float* frame = record.frame(first_);
    for (int c = 0; c < record.stride; ++c) {
        if (std::isfinite(frame[c])) continue;
        // Stays "?" where no joint owns the column.
        std::string joint = "?";
        for (const EditJoint& j : record.joints)
            if (!j.endSite && c >= j.firstColumn && c < j.firstColumn + j.columnCount) joint = j.name;
        throw BvhSkeletonEditError(std::string(what) + ": frame " + std::to_string(first_) + " of joint '" + joint +
                                   "' holds " + (std::isnan(frame[c]) ? "NaN" : "an infinite value") +
                                   ", which cannot be posed");
    }
}

// Relies on the X, Y and Z tokens being consecutive, as do the three functions below.
int positionAxis(BvhToken kind) {
    return kind >= Kinetra_DataObjects::KwXposition && kind <= Kinetra_DataObjects::KwZposition
               ? kind - Kinetra_DataObjects::KwXposition
               : -1;
}
int rotationAxis(BvhToken kind) {
    return kind >= Kinetra_DataObjects::KwXrotation && kind <= Kinetra_DataObjects::KwZrotation
               ? kind - Kinetra_DataObjects::KwXrotation
               : -1;
}
// The axis must be 0, 1 or 2; it is not checked.
BvhToken positionKind(int axis) { return static_cast<BvhToken>(Kinetra_DataObjects::KwXposition + axis); }
BvhToken rotationKind(int axis) { return static_cast<BvhToken>(Kinetra_DataObjects::KwXrotation + axis); }

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation
