/*
 * Checks the preconditions of motion edits and assembles new files from the nodes of an existing
 * one. Channel lists are held per skeleton joint, end sites included, and rebuild lays them out
 * one after another in that order, so the motion handed to it must already have those columns. A
 * failed check throws BvhEditError with `doing` worked into the message.
 */
#include "edit/motion_layout.h"

#include <cmath>
#include <utility>

namespace Kinetra_Animation {
namespace edit {

using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

void requireMotion(const BvhFile& file, const char* doing) {
    // A clip of zero frames passes; only a null motion or a negative count or stride is refused.
    if (!file.motion() || file.frameCount() < 0 || file.stride() < 0)
        throw BvhEditError(std::string("Cannot ") + doing + " a file without a MOTION section");
}

void requireFrameTime(double seconds, const char* doing) {
    if (!(std::isfinite(seconds) && seconds > 0))
        throw BvhEditError(std::string("Cannot ") + doing + ": the frame time must be more than 0 seconds, not " +
                           std::to_string(seconds));
}

void requireKindsFit(const BvhSkeleton& skeleton, const char* doing) {
    for (const BvhJoint& joint : skeleton.joints()) {
        if (!joint.isEndSite && static_cast<int>(joint.channelKinds.size()) != joint.columnCount) {
            throw BvhEditError(std::string("Cannot ") + doing + ": joint '" + joint.name + "' lists " +
                               std::to_string(joint.channelKinds.size()) + " channel kinds for " +
                               std::to_string(joint.columnCount) + " channels");
        }
    }
}

EulerOrder orderOfAxes(const int axes[3]) {
    // Axis numbers become letters by their distance from 'X', so axes 2, 0, 1 give the name "ZXY".
    const char name[4] = {static_cast<char>('X' + axes[0]), static_cast<char>('X' + axes[1]),
                          static_cast<char>('X' + axes[2]), '\0'};
    return eulerOrderFromName(name);
}

std::vector<BvhToken> withRotationKinds(const BvhJoint& joint, EulerOrder order, bool always) {
    int axes[3];
    eulerOrderAxes(order, axes);
    std::vector<BvhToken> kinds;
    bool placed = false;
    for (BvhToken kind : joint.channelKinds) {
        if (!isRotation(kind)) {
            kinds.push_back(kind);
        } else if (!placed) {
            // The first rotation channel brings in all three and later ones are dropped:
            // Xposition, Zrotation, Yrotation with order XYZ becomes Xposition, Xrotation,
            // Yrotation, Zrotation. Adding the axis relies on the three rotation tokens being
            // consecutive.
            for (int axis : axes) kinds.push_back(static_cast<BvhToken>(Kinetra_DataObjects::KwXrotation + axis));
            placed = true;
        }
    }
    if (!placed && always) {
        for (int axis : axes) kinds.push_back(static_cast<BvhToken>(Kinetra_DataObjects::KwXrotation + axis));
    }
    return kinds;
}

int strideOf(const std::vector<std::vector<BvhToken>>& kinds) {
    int stride = 0;
    for (const auto& list : kinds) stride += static_cast<int>(list.size());
    return stride;
}

BvhFile rebuild(const BvhFile& file, const BvhSkeleton& skeleton, const std::vector<std::vector<BvhToken>>& kinds,
                int frameCount, std::unique_ptr<float[]> motion, float frameTime) {
    std::vector<Kinetra_DataObjects::BvhHierarchyNode> nodes = file.nodes();
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds.assign(nodes.size(), {});
    int column = 0;
    for (std::size_t j = 0; j < skeleton.joints().size(); ++j) {
        const BvhJoint& joint = skeleton.joints()[j];
        auto& node = nodes[static_cast<std::size_t>(joint.recordIndex)];
        // The list of an end site is ignored here but counted by strideOf, so it must be empty for
        // the two strides to agree.
        if (joint.isEndSite) continue;
        // Offsets are the running sum of the list sizes: lists of 6, 3 and 3 channels start at
        // columns 0, 6 and 9, and the stride becomes 12.
        node.channelOffset = column;
        node.channelCount = static_cast<int>(kinds[j].size());
        report.channelKinds[static_cast<std::size_t>(joint.recordIndex)] = kinds[j];
        column += node.channelCount;
    }
    Kinetra_DataObjects::BvhData record;
    record.setNodes(std::move(nodes));
    record.setMotionDataStride(column);
    record.setFrameCount(frameCount);
    record.setFrameTime(frameTime);
    record.setMotionData(motion.release());
    return BvhFile(std::move(record), std::move(report));
}

BvhFile withFrames(const BvhFile& file, int frameCount, std::unique_ptr<float[]> motion, float frameTime) {
    Kinetra_DataObjects::BvhData record;
    record.setNodes(file.nodes());
    // Nodes keep their channel offsets, so the new motion must have the input's stride and column
    // order.
    record.setMotionDataStride(file.stride());
    record.setFrameCount(frameCount);
    record.setFrameTime(frameTime);
    record.setMotionData(motion.release());
    Kinetra_DataAccess::BvhReadReport report;
    report.channelKinds = file.report().channelKinds;
    return BvhFile(std::move(record), std::move(report));
}

}  // namespace edit
}  // namespace Kinetra_Animation
