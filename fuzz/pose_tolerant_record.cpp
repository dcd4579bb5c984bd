/*
 * Reads a text tolerantly and, if that succeeds, poses its motion vectorized and then scalar. The
 * parse fills both the record and the report, because the skeleton is built from the record
 * together with the report's channel kinds. The poses go to scratch buffers and are not compared
 * with each other.
 */
#include "pose_tolerant_record.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "data_objects/bvh_data.h"
#include "parse/parse_pipeline.h"

namespace kinetra_fuzz {

void poseTolerantRecord(std::string_view text) {
    Kinetra_DataObjects::BvhData record;
    Kinetra_DataAccess::BvhReadReport report;
    try {
        Kinetra_DataAccess::parseText(
            text, &record, Kinetra_DataAccess::BvhTextSettings{Kinetra_DataAccess::BvhDialect::Tolerant, &report});
    } catch (std::exception* failure) {
        // The failure arrives as a pointer this handler must delete; a rejected text is no
        // finding.
        delete failure;
        return;
    }
    const std::unique_ptr<float[]> motion(record.getMotionData());
    // A BvhSkeletonError escapes and ends the run as a finding.
    const Kinetra_Animation::BvhSkeleton skeleton(record, report.channelKinds);
    // 20 joints allow 204 frames, 5000 joints still one; the inner max prevents division by zero,
    // and without motion no frame is posed.
    const int frames =
        motion ? std::min(record.getFrameCount(), std::max(1, 4096 / std::max(1, skeleton.jointCount()))) : 0;
    const std::size_t values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(skeleton.jointCount());
    std::vector<double> positions(values * 3), transforms(values * 16), rotations(values * 9), quaternions(values * 4),
        matrices(values * 9);
    std::vector<float> floats(values * 3);
    const Kinetra_Animation::BvhPoseOutputs<double> out{positions.data(), transforms.data(), rotations.data(),
                                                        quaternions.data(), matrices.data()};
    Kinetra_Animation::BvhPoseOutputs<float> floatOut;
    floatOut.worldPositions = floats.data();
    for (const bool vectorized : {true, false}) {
        Kinetra_Animation::BvhPoseOptions options;
        options.vectorized = vectorized;
        Kinetra_Animation::poseFrames(skeleton, motion.get(), frames, out, options);
        // Set after the double run, which therefore keeps the default mode; the float run asks for
        // world positions alone.
        options.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
        Kinetra_Animation::poseFrames(skeleton, motion.get(), frames, floatOut, options);
    }
}

}  // namespace kinetra_fuzz
