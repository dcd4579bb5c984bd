// Kinetra_Animation: the skeleton of a BVH record, in file order, ready for
// posing (see bvh_pose.h).
//
//   Kinetra_DataAccess::BvhReadReport report;
//   Kinetra_DataAccess::BvhReader::read(&data, "walk.bvh", {}, &report);
//   Kinetra_Animation::BvhSkeleton skeleton(data, report.channelKinds);
//   for (const auto& joint : skeleton.joints()) { /* label, parent, offset, ... */ }
#ifndef KINETRA_ANIMATION_BVH_SKELETON_H
#define KINETRA_ANIMATION_BVH_SKELETON_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/kinetra_animation_export.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_Animation {

// What a BvhSkeletonError or a BvhSkeletonRangeError reports, so that
// callers need not match message texts. Each kind's name, from
// bvhSkeletonErrorKindName, is the one given in parentheses.
enum class BvhSkeletonErrorKind : std::int32_t {
    // BvhSkeleton's constructor: the record and its channel kinds do not
    // make a skeleton.
    KindsDoNotMatchNodes,  // "kinds-do-not-match-nodes": not one channel kind list per node
    InvalidNodeIds,        // "invalid-node-ids": ids are not 1 to the node count, once each
    InvalidParentId,       // "invalid-parent-id": a parent id that is no earlier node's
    EndSiteWithChannels,   // "end-site-with-channels": an end site with channels or kinds
    NoChannelPosition,     // "no-channel-position": a root or joint without a CHANNELS position
    NotAChannelKind,       // "not-a-channel-kind": a listed kind that is no channel keyword
    ChannelsOutsideFrame,  // "channels-outside-frame": channels past the record's stride
    // Posing (bvh_pose.h): what is asked does not fit the skeleton.
    NegativeFrameCount,  // "negative-frame-count"
    NoMotion,            // "no-motion": frames to pose and no motion values
    MotionDoesNotFit,    // "motion-does-not-fit": the record's stride is not the skeleton's
    // BvhSkeletonRangeError: an index outside the skeleton or the record.
    NoSuchJoint,  // "no-such-joint": BvhSkeleton::children of an index that is no joint's
    NoSuchFrame,  // "no-such-frame": worldPositions of a frame the record lacks
    Other         // "other": made by a constructor without a kind
};

// The kind's name: "invalid-node-ids", "no-such-frame", ...; "unknown" for
// a value that is no kind.
KINETRA_ANIMATION_API const char* bvhSkeletonErrorKindName(BvhSkeletonErrorKind kind);

// Thrown, by value, when a record and its channel kinds do not make a
// skeleton, or when what is to be posed does not fit it; what() says why. A
// std::invalid_argument, as it always was.
class KINETRA_ANIMATION_API BvhSkeletonError : public std::invalid_argument {
public:
    BvhSkeletonError(BvhSkeletonErrorKind kind, const std::string& message);
    // Of kind Other.
    explicit BvhSkeletonError(const std::string& message);
    explicit BvhSkeletonError(const char* message);
    BvhSkeletonError(const BvhSkeletonError& other);
    BvhSkeletonError& operator=(const BvhSkeletonError& other);
    ~BvhSkeletonError() override;

    BvhSkeletonErrorKind kind() const noexcept;

private:
    BvhSkeletonErrorKind kind_;
};

// Thrown, by value, for an index outside the skeleton (a joint) or the
// record (a frame). A std::out_of_range, as those errors always were.
class KINETRA_ANIMATION_API BvhSkeletonRangeError : public std::out_of_range {
public:
    BvhSkeletonRangeError(BvhSkeletonErrorKind kind, const std::string& message);
    BvhSkeletonRangeError(const BvhSkeletonRangeError& other);
    BvhSkeletonRangeError& operator=(const BvhSkeletonRangeError& other);
    ~BvhSkeletonRangeError() override;

    BvhSkeletonErrorKind kind() const noexcept;

private:
    BvhSkeletonErrorKind kind_;
};

// One joint of a skeleton: a root, a joint or an end site.
struct BvhJoint {
    // Index of the node in BvhData::getNodes().
    int recordIndex = -1;
    // The node's name; "End_Site" for end sites.
    std::string name;
    // The name for tables: the name, or "<parent name>_End" for an end site.
    std::string label;
    // Index of the parent joint in BvhSkeleton::joints(); -1 for a root.
    int parent = -1;
    // The OFFSET numbers x, y, z.
    double offset[3] = {0.0, 0.0, 0.0};
    // Motion column of the joint's first channel within a frame; -1 for end sites.
    int firstColumn = -1;
    // Number of motion columns the joint owns (its CHANNELS count).
    int columnCount = 0;
    // The channel keywords its CHANNELS line lists, in order (KwXposition ...
    // KwZrotation). Kind i drives column firstColumn + i; kinds beyond
    // columnCount have no column, columns beyond the kinds drive nothing.
    std::vector<Kinetra_DataObjects::BvhToken> channelKinds;
    // True for an end site: no channels, no rotation, its OFFSET only.
    bool isEndSite = false;
};

// The joints of a record in file order (pre-order: each parent before its
// children, roots and siblings in file order).
class BvhSkeleton {
public:
    // Builds the skeleton of `data` from its nodes and `channelKinds`, the
    // kinds a read reports for each node in record order
    // (BvhReadReport::channelKinds). Throws BvhSkeletonError when they do not
    // fit together: a different number of entries, kinds that are not
    // channel keywords, a kind listed for an end site, node ids or parents
    // that do not form a tree, or channels outside the record's frame.
    KINETRA_ANIMATION_API BvhSkeleton(const Kinetra_DataObjects::BvhData& data,
                                      const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds);

    // All joints, end sites included, in file order.
    const std::vector<BvhJoint>& joints() const { return joints_; }
    int jointCount() const { return static_cast<int>(joints_.size()); }
    // Motion values per frame that posing reads: the record's stride (0 for
    // a record without channels).
    int columnCount() const { return columnCount_; }

    // Index of the first joint (file order) whose name is `name`, or -1. End
    // sites are found by their label.
    KINETRA_ANIMATION_API int findJoint(const std::string& name) const;
    // Indices of the children of joint `index`, in file order; throws
    // BvhSkeletonRangeError (a std::out_of_range) for an index that is not
    // a joint's.
    KINETRA_ANIMATION_API std::vector<int> children(int index) const;
    // Indices of the roots, in file order.
    KINETRA_ANIMATION_API std::vector<int> roots() const;

private:
    std::vector<BvhJoint> joints_;
    int columnCount_ = 0;
};

}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_SKELETON_H
