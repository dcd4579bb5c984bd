// One node of a skeleton: a root, a joint or an end site.
#ifndef KINETRA_DATA_OBJECTS_BVH_HIERARCHY_NODE_H
#define KINETRA_DATA_OBJECTS_BVH_HIERARCHY_NODE_H

#include <cstdint>
#include <cstring>

#include "data_objects/kinetra_data_objects_export.h"

namespace Kinetra_DataObjects {

struct BvhHierarchyNode {
    // Longest name a node keeps; longer names are cut to this many bytes.
    static constexpr int maxNameLength = 80;

    // 0-based ordinal of the ROOT block whose tree holds the node.
    std::int32_t treeIndex;
    // Serial number from 1 in file order (pre-order) across all roots;
    // -1 until the node is named.
    std::int32_t id;
    // NUL-terminated name of at most 80 bytes; "End_Site" for end sites.
    char name[maxNameLength + 1];
    // `id` of the enclosing node; -1 for a root.
    std::int32_t parentId;
    // Position of the node's first channel within one frame of motion data;
    // -1 when the node has no CHANNELS line (end sites).
    std::int32_t channelOffset;
    // Number of channels of the node; 0 by default.
    std::int32_t channelCount;
    // The OFFSET numbers x, y, z.
    float offset[3];

    // A node of tree `treeIndex` below the node with id `parentId`, not yet
    // named: id -1, name "<None>", no channels, offset 0, 0, 0.
    KINETRA_RECORD_API BvhHierarchyNode(int treeIndex, int parentId);
    BvhHierarchyNode(const BvhHierarchyNode&) = default;

    // True exactly for roots (no parent).
    KINETRA_RECORD_API bool isRootNode() const;
    // Copies every field, all of `name` included.
    KINETRA_RECORD_API BvhHierarchyNode& operator=(const BvhHierarchyNode& other);
};

// The inline members are defined outside the class: a compiler for Windows
// does not take a member defined in its class as imported from a DLL.
inline BvhHierarchyNode::BvhHierarchyNode(int treeIndex, int parentId)
    : treeIndex(treeIndex),
      id(-1),
      name(),
      parentId(parentId),
      channelOffset(-1),
      channelCount(0),
      offset{0.0f, 0.0f, 0.0f} {
    std::strncpy(name, "<None>", maxNameLength);
}

inline bool BvhHierarchyNode::isRootNode() const { return parentId == -1; }

inline BvhHierarchyNode& BvhHierarchyNode::operator=(const BvhHierarchyNode& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof(BvhHierarchyNode));
    return *this;
}

}  // namespace Kinetra_DataObjects

#endif  // KINETRA_DATA_OBJECTS_BVH_HIERARCHY_NODE_H
