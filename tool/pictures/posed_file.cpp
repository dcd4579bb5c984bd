/*
 * Loads a file, turns it upright, builds its joints and computes world positions for the frames
 * into the caller's PosedSkeleton. The order matters: turning replaces the loaded file, so its
 * record and motion are taken only afterwards. On failure the skeleton may already be partly
 * filled, so its contents count only when the result is true.
 */
#include "pictures/posed_file.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "cli/read_file.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

bool loadPosedOrReport(const std::string& argument, bool tolerant, unsigned threads, bool addPositions,
                       PosedSkeleton& skeleton, const std::string& up) {
    BvhFile file;
    if (!loadOrReport(argument, file, tolerant, threads)) return false;
    try {
        const std::optional<Kinetra_Animation::SignedAxis> axis =
            up.empty() ? Kinetra_Animation::guessRestPose(file).upAxis
                       : std::optional<Kinetra_Animation::SignedAxis>(Kinetra_Animation::parseSignedAxis(up));
        // Skipped when the figure already stands along the target axis or when the guess gave
        // none; the file is then posed as it was read.
        if (axis && *axis != Kinetra_Animation::SignedAxis{1, 1})
            file = Kinetra_Animation::withUpAxis(file, Kinetra_Animation::SignedAxis{1, 1}, axis);
    } catch (const std::exception& failure) {
        std::cerr << "kinetra-bvh: " << argument << ": " << (up.empty() ? "" : "--up: ") << failure.what() << "\n";
        return false;
    }
    // Refers into `file`, so it must be taken after the assignment above.
    const Kinetra_DataObjects::BvhData& record = file.record();
    const bool hasMotion = record.getFrameCount() > 0 && file.motion() != nullptr;
    try {
        const Kinetra_Animation::BvhSkeleton bones(record, file.report().channelKinds);
        Kinetra_Animation::BvhPoseOptions options;
        if (addPositions) options.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
        skeleton.frameCount = hasMotion ? record.getFrameCount() : 1;
        // poseFrames writes through a bare pointer, so the room must exist first: three floats per
        // joint and frame, 6000 for 100 frames of 20 joints.
        skeleton.positions.assign(static_cast<std::size_t>(skeleton.frameCount) * bones.joints().size() * 3, 0.0f);
        Kinetra_Animation::BvhPoseOutputs<float> outputs;
        outputs.worldPositions = skeleton.positions.data();
        // The rest pose: every channel at zero.
        const std::vector<float> rest(static_cast<std::size_t>(bones.columnCount()) + 1, 0.0f);
        Kinetra_Animation::poseFrames(bones, hasMotion ? file.motion() : rest.data(), skeleton.frameCount, outputs,
                                      options);
        skeleton.joints.clear();
        // Taken from the same list that sized the positions, so a joint's index finds its own
        // coordinates.
        for (const Kinetra_Animation::BvhJoint& joint : bones.joints()) {
            skeleton.joints.push_back({joint.label, joint.parent, joint.isEndSite});
        }
    } catch (const std::exception& failure) {
        std::cerr << "kinetra-bvh: " << terminalText(argument) << ": " << terminalText(failure.what()) << "\n";
        return false;
    }
    skeleton.frameTime = hasMotion ? record.getFrameTime() : 0.0;
    // Only the last part of the path is kept: "walks/a.bvh" is shown as "a.bvh".
    skeleton.fileName =
        argument == "-" ? std::string("(standard input)") : std::filesystem::path(argument).filename().string();
    return true;
}

}  // namespace kinetra_tool
