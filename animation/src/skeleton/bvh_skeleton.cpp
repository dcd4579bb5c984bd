/*
 * Builds an array of joints from the hierarchy nodes of a BVH record and answers look-ups by name,
 * parent and root. The constructor does all the checking: it maps ids to record positions, then
 * appends joints in id order, so a joint's index is its id less one and a parent stands before its
 * children. The look-ups rely on that order and only read the array. Bad input to the constructor
 * ends in a BvhSkeletonError, while a bad index passed to a look-up ends in a
 * BvhSkeletonRangeError.
 */
#include "animation/bvh_skeleton.h"

#include <algorithm>
#include <cstring>

namespace Kinetra_Animation {

using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;

namespace {

// Puts `problem` into the middle of a sentence and adds the full stop, so callers pass a fragment
// without end punctuation.
[[noreturn]] void fail(BvhSkeletonErrorKind kind, const std::string& problem) {
    throw BvhSkeletonError(kind, "Cannot build the skeleton: " + problem + ".");
}

// A range test, which holds only while the channel keywords stay next to each other in BvhToken,
// with KwXposition first and KwZrotation last.
bool isChannelKind(BvhToken kind) {
    return kind >= Kinetra_DataObjects::KwXposition && kind <= Kinetra_DataObjects::KwZrotation;
}

// The name is a fixed-size array that may be full and have no terminator; the search then stops at
// maxNameLength instead of running past the array.
std::string nodeName(const BvhHierarchyNode& node) {
    const char* end = std::find(node.name, node.name + BvhHierarchyNode::maxNameLength, '\0');
    return std::string(node.name, end);
}

}  // namespace

const char* bvhSkeletonErrorKindName(BvhSkeletonErrorKind kind) {
    switch (kind) {
    case BvhSkeletonErrorKind::KindsDoNotMatchNodes: return "kinds-do-not-match-nodes";
    case BvhSkeletonErrorKind::InvalidNodeIds: return "invalid-node-ids";
    case BvhSkeletonErrorKind::InvalidParentId: return "invalid-parent-id";
    case BvhSkeletonErrorKind::EndSiteWithChannels: return "end-site-with-channels";
    case BvhSkeletonErrorKind::NoChannelPosition: return "no-channel-position";
    case BvhSkeletonErrorKind::NotAChannelKind: return "not-a-channel-kind";
    case BvhSkeletonErrorKind::ChannelsOutsideFrame: return "channels-outside-frame";
    case BvhSkeletonErrorKind::NegativeFrameCount: return "negative-frame-count";
    case BvhSkeletonErrorKind::NoMotion: return "no-motion";
    case BvhSkeletonErrorKind::MotionDoesNotFit: return "motion-does-not-fit";
    case BvhSkeletonErrorKind::NoSuchJoint: return "no-such-joint";
    case BvhSkeletonErrorKind::NoSuchFrame: return "no-such-frame";
    case BvhSkeletonErrorKind::Other: return "other";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    return "unknown";
}

BvhSkeletonError::BvhSkeletonError(BvhSkeletonErrorKind kind, const std::string& message)
    : std::invalid_argument(message), kind_(kind) {}
// Without a kind given, the error counts as Other.
BvhSkeletonError::BvhSkeletonError(const std::string& message)
    : std::invalid_argument(message), kind_(BvhSkeletonErrorKind::Other) {}
BvhSkeletonError::BvhSkeletonError(const char* message)
    : std::invalid_argument(message), kind_(BvhSkeletonErrorKind::Other) {}
BvhSkeletonError::BvhSkeletonError(const BvhSkeletonError& other) = default;
BvhSkeletonError& BvhSkeletonError::operator=(const BvhSkeletonError& other) = default;
BvhSkeletonError::~BvhSkeletonError() = default;
BvhSkeletonErrorKind BvhSkeletonError::kind() const noexcept { return kind_; }

// Built on std::out_of_range rather than std::invalid_argument, so a handler for one of the two
// error classes does not catch the other.
BvhSkeletonRangeError::BvhSkeletonRangeError(BvhSkeletonErrorKind kind, const std::string& message)
    : std::out_of_range(message), kind_(kind) {}
BvhSkeletonRangeError::BvhSkeletonRangeError(const BvhSkeletonRangeError& other) = default;
BvhSkeletonRangeError& BvhSkeletonRangeError::operator=(const BvhSkeletonRangeError& other) = default;
BvhSkeletonRangeError::~BvhSkeletonRangeError() = default;
BvhSkeletonErrorKind BvhSkeletonRangeError::kind() const noexcept { return kind_; }

// `channelKinds` runs parallel to the record's nodes, by record position and not by id. The first
// broken rule throws, so no half-built skeleton is left.
BvhSkeleton::BvhSkeleton(const Kinetra_DataObjects::BvhData& data,
                         const std::vector<std::vector<BvhToken>>& channelKinds) {
    const std::vector<BvhHierarchyNode>& nodes = data.getNodes();
    if (channelKinds.size() != nodes.size()) {
        fail(BvhSkeletonErrorKind::KindsDoNotMatchNodes, "the channel kinds list " +
                                                             std::to_string(channelKinds.size()) +
                                                             " nodes, the record has " + std::to_string(nodes.size()));
    }
    // Ids number the nodes 1..N in file order; a parent's id is smaller
    // than its children's.
    std::vector<int> recordIndexById(nodes.size() + 1, -1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int id = nodes[i].id;
        // The range is tested first because the id then indexes the table. N unique ids within
        // 1..N fill every slot from 1 to N, so the loop below never meets a -1.
        if (id < 1 || id > static_cast<int>(nodes.size()) || recordIndexById[id] != -1) {
            fail(BvhSkeletonErrorKind::InvalidNodeIds, "node " + std::to_string(i) + " has id " + std::to_string(id) +
                                                           ", not a unique number from 1 to the node count");
        }
        recordIndexById[id] = static_cast<int>(i);
    }

    long long columnTotal = 0;
    joints_.reserve(nodes.size());
    for (std::size_t id = 1; id <= nodes.size(); ++id) {
        const int recordIndex = recordIndexById[id];
        const BvhHierarchyNode& node = nodes[recordIndex];
        BvhJoint joint;
        joint.recordIndex = recordIndex;
        joint.name = nodeName(node);
        if (node.parentId != -1) {
            // The parent must already be in joints_, which also rules out cycles: node 3 may name
            // 1 or 2, but not 3 or 4.
            if (node.parentId < 1 || node.parentId >= static_cast<int>(id)) {
                fail(BvhSkeletonErrorKind::InvalidParentId, "node '" + joint.name + "' has parent id " +
                                                                std::to_string(node.parentId) +
                                                                ", not an earlier node");
            }
            joint.parent = node.parentId - 1;  // joints_ index = id - 1
        }
        for (int axis = 0; axis < 3; ++axis) joint.offset[axis] = node.offset[axis];
        // A node without a parent is never an end site, so a root with channelOffset -1 goes to
        // the other branch and is refused there.
        joint.isEndSite = node.channelOffset == -1 && node.parentId != -1;
        if (joint.isEndSite) {
            if (node.channelCount != 0 || !channelKinds[recordIndex].empty()) {
                fail(BvhSkeletonErrorKind::EndSiteWithChannels,
                     "end site below '" + joints_[joint.parent].name + "' has channels");
            }
            // The label comes from the parent's name: below "Head" it is "Head_End". findJoint
            // looks end sites up by it.
            joint.label = joints_[joint.parent].name + "_End";
        } else {
            if (node.channelOffset < 0 || node.channelCount < 0) {
                fail(BvhSkeletonErrorKind::NoChannelPosition, "node '" + joint.name + "' has no CHANNELS position");
            }
            joint.firstColumn = node.channelOffset;
            joint.columnCount = node.channelCount;
            // Keeps the furthest column reached, not a sum: channels at offset 0 with count 6 and
            // offset 6 with count 3 give 9. The wide type keeps the addition from overflowing an
            // int.
            columnTotal =
                std::max<long long>(columnTotal, static_cast<long long>(node.channelOffset) + node.channelCount);
            joint.label = joint.name;
        }
        for (BvhToken kind : channelKinds[recordIndex]) {
            if (!isChannelKind(kind))
                fail(BvhSkeletonErrorKind::NotAChannelKind,
                     "node '" + joint.name + "' lists a kind that is not a channel");
        }
        joint.channelKinds = channelKinds[recordIndex];
        joints_.push_back(std::move(joint));
    }

    const int stride = data.getMotionDataStride();
    // A frame may be wider than the channels need, but not narrower. A negative stride skips the
    // test, and the width is then taken from the channels.
    if (stride >= 0 && columnTotal > stride) {
        fail(BvhSkeletonErrorKind::ChannelsOutsideFrame,
             "channels reach column " + std::to_string(columnTotal) + " of a frame of " + std::to_string(stride));
    }
    columnCount_ = stride >= 0 ? stride : static_cast<int>(columnTotal);
}

// End sites match by label and other joints by name. With duplicates the lowest index wins; -1
// means no match.
int BvhSkeleton::findJoint(const std::string& name) const {
    for (std::size_t i = 0; i < joints_.size(); ++i) {
        const BvhJoint& joint = joints_[i];
        if (joint.isEndSite ? joint.label == name : joint.name == name) return static_cast<int>(i);
    }
    return -1;
}

std::vector<int> BvhSkeleton::children(int index) const {
    if (index < 0 || index >= jointCount())
        throw BvhSkeletonRangeError(BvhSkeletonErrorKind::NoSuchJoint, "No joint " + std::to_string(index) + ".");
    std::vector<int> result;
    // Starts after the joint itself, since children have higher indices than their parent. Only
    // direct children are collected, in rising order.
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < joints_.size(); ++i) {
        if (joints_[i].parent == index) result.push_back(static_cast<int>(i));
    }
    return result;
}

std::vector<int> BvhSkeleton::roots() const {
    std::vector<int> result;
    for (std::size_t i = 0; i < joints_.size(); ++i) {
        if (joints_[i].parent == -1) result.push_back(static_cast<int>(i));
    }
    return result;
}

}  // namespace Kinetra_Animation
