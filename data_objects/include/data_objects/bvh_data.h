// The whole of a parsed BVH file: skeleton and motion.
#ifndef KINETRA_DATA_OBJECTS_BVH_DATA_H
#define KINETRA_DATA_OBJECTS_BVH_DATA_H

#include <cstdint>
#include <utility>
#include <vector>

#include "data_objects/bvh_hierarchy_node.h"
#include "data_objects/kinetra_data_objects_export.h"

namespace Kinetra_DataObjects {

// The record that Kinetra_DataAccess::BvhReader::read fills.
//
// Ownership: the record does not own the motion array. After a successful
// read the caller owns the array that getMotionData() returns and releases
// it with delete[]; neither the record, nor a later read into it, nor
// setMotionData releases an earlier array. Copying the record copies the
// pointer, not the array.
//
// A new record holds no nodes, a null motion array, stride -1, frame count
// -1 and frame time 0, which is also what a read of a file without a
// MOTION section stores.
class BvhData {
public:
    // Every node of the file in closing order (post-order): each node after
    // all nodes below it, siblings and root trees in file order.
    KINETRA_RECORD_API const std::vector<BvhHierarchyNode>& getNodes() const;
    // Replaces the node list.
    KINETRA_RECORD_API void setNodes(std::vector<BvhHierarchyNode> newNodes);

    // frameCount x stride floats, frame after frame, each frame in channel
    // order (channel c of frame f is element f * stride + c); null when the
    // file has no motion.
    KINETRA_RECORD_API float* getMotionData() const;
    // Stores the pointer; the array held before is not released.
    KINETRA_RECORD_API void setMotionData(float* newMotionData);

    // Floats per frame: the sum of channelCount over all nodes.
    KINETRA_RECORD_API int getMotionDataStride() const;
    KINETRA_RECORD_API void setMotionDataStride(int newMotionDataStride);

    // frameCount x stride as a 32-bit product: after a successful read of a
    // file with motion, the length of the motion array. A record without
    // motion (both -1) gives 1 while getMotionData() is null.
    KINETRA_RECORD_API int getMotionDataSize() const;

    // The frame count that the MOTION section declares.
    KINETRA_RECORD_API int getFrameCount() const;
    KINETRA_RECORD_API void setFrameCount(int newFrameCount);

    // The frame time in seconds that the MOTION section declares.
    KINETRA_RECORD_API float getFrameTime() const;
    KINETRA_RECORD_API void setFrameTime(float newFrameTime);

private:
    std::vector<BvhHierarchyNode> nodes;
    float* motionData = nullptr;
    std::int32_t motionDataStride = -1;
    std::int32_t frameCount = -1;
    float frameTime = 0.0f;
};

// Defined outside the class, as Windows DLL imports need (see
// bvh_hierarchy_node.h).
inline const std::vector<BvhHierarchyNode>& BvhData::getNodes() const { return nodes; }
inline void BvhData::setNodes(std::vector<BvhHierarchyNode> newNodes) { nodes = std::move(newNodes); }
inline float* BvhData::getMotionData() const { return motionData; }
inline void BvhData::setMotionData(float* newMotionData) { motionData = newMotionData; }
inline int BvhData::getMotionDataStride() const { return motionDataStride; }
inline void BvhData::setMotionDataStride(int newMotionDataStride) { motionDataStride = newMotionDataStride; }
inline int BvhData::getMotionDataSize() const {
    return static_cast<int>(static_cast<std::uint32_t>(frameCount) * static_cast<std::uint32_t>(motionDataStride));
}
inline int BvhData::getFrameCount() const { return frameCount; }
inline void BvhData::setFrameCount(int newFrameCount) { frameCount = newFrameCount; }
inline float BvhData::getFrameTime() const { return frameTime; }
inline void BvhData::setFrameTime(float newFrameTime) { frameTime = newFrameTime; }

}  // namespace Kinetra_DataObjects

#endif  // KINETRA_DATA_OBJECTS_BVH_DATA_H
