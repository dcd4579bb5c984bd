// kinetra-bvh positions: the world position of every joint, frame by frame.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include "cli/command_line.h"

#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "cli/frame_list.h"
#include "cli/read_file.h"
#include "output/record_output.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

// Filled while the command line is parsed and read by runPositions afterwards; the defaults give
// every frame as CSV on standard output.
struct PositionsOptions {
    ReadOptions read;
    std::string file;
    std::string output = "-";
    std::string frames;         // a frame list (see frame_list.h); "" for every frame
    bool addPositions = false;  // position channels added to the OFFSET instead of replacing it
    bool json = false;          // JSON instead of CSV
};

// Reads the file and writes the positions of the frames asked for: CSV, one
// row per frame, "time,<label>.x,<label>.y,<label>.z,..."; or JSON,
// {"joints":[labels],"parents":[...],"frames":{"<index>":[[x,y,z],...]}}.
// Values are the positions as floats in their shortest round-trip text.
int runPositions(const PositionsOptions& options, std::ostream& out);

namespace {

// Column names for CSV: labels that several joints share get "#" and the
// joint's index in file order.
std::vector<std::string> uniqueLabels(const Kinetra_Animation::BvhSkeleton& skeleton) {
    // Counts the labels first, since the first of several equal labels needs its suffix too. Hips,
    // Leg, Leg become Hips, Leg#1, Leg#2: the number is the joint's index among all joints, not a
    // count of repeats.
    std::map<std::string, int> uses;
    for (const auto& joint : skeleton.joints()) ++uses[joint.label];
    std::vector<std::string> labels;
    for (std::size_t j = 0; j < skeleton.joints().size(); ++j) {
        const std::string& label = skeleton.joints()[j].label;
        labels.push_back(uses[label] > 1 ? label + "#" + std::to_string(j) : label);
    }
    return labels;
}

// `positions` holds one block per entry of `frames`, in the same order, each with x, y and z for
// every joint in skeleton order. The header follows that joint order too, so the columns line up.
void writePositionsCsv(std::ostream& out, const Kinetra_Animation::BvhSkeleton& skeleton, float frameTime,
                       const std::vector<int>& frames, const std::vector<float>& positions) {
    std::string line = "time";
    for (const std::string& label : uniqueLabels(skeleton)) {
        // The axis is appended before csvField is called, so any quoting takes in the whole column
        // name and not just the label.
        for (const char* axis : {".x", ".y", ".z"}) line += "," + csvField(label + axis);
    }
    out << line << "\n";
    const std::size_t perFrame = static_cast<std::size_t>(skeleton.jointCount()) * 3;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // The time belongs to the frame's index in the file, not to the row: frame 6 at 0.25 s is
        // written as 1.5 even when it is the only row. The product is taken in double and rounded
        // to float once.
        line = shortestText(static_cast<float>(frames[f] * static_cast<double>(frameTime)));
        for (std::size_t v = 0; v < perFrame; ++v) line += "," + shortestText(positions[f * perFrame + v]);
        out << line << "\n";
    }
}

// Takes the same layout of `positions` as the CSV writer. Parents are joint indices into the
// "joints" array, so both arrays have to be written in skeleton order.
void writePositionsJson(std::ostream& out, const Kinetra_Animation::BvhSkeleton& skeleton,
                        const std::vector<int>& frames, const std::vector<float>& positions) {
    out << "{\"joints\":[";
    for (std::size_t j = 0; j < skeleton.joints().size(); ++j) {
        out << (j ? "," : "") << jsonString(skeleton.joints()[j].label.c_str());
    }
    out << "],\"parents\":[";
    for (std::size_t j = 0; j < skeleton.joints().size(); ++j) out << (j ? "," : "") << skeleton.joints()[j].parent;
    out << "],\"frames\":{";
    const std::size_t joints = static_cast<std::size_t>(skeleton.jointCount());
    // The frame index is a key of a JSON object here, and a repeated key would be ambiguous to a
    // reader; the CSV form repeats the row instead.
    std::map<int, bool> written;  // a frame listed twice is written once
    bool first = true;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (written[frames[f]]) continue;
        written[frames[f]] = true;
        out << (first ? "" : ",") << "\"" << frames[f] << "\":[";
        first = false;
        for (std::size_t j = 0; j < joints; ++j) {
            // With 20 joints, joint 5 of the third listed frame (f = 2) starts at (2 * 20 + 5) * 3
            // = 135.
            const float* p = &positions[(f * joints + j) * 3];
            out << (j ? ",[" : "[") << jsonNumber(p[0]) << "," << jsonNumber(p[1]) << "," << jsonNumber(p[2]) << "]";
        }
        out << "]";
    }
    out << "}}\n";
}

}  // namespace

// Turns the frame list into indices, copies those frames together, poses them and writes the
// result. Nothing goes to `out` before the posing has succeeded, so a refused skeleton or frame
// list leaves no partial output.
int runPositions(const PositionsOptions& options, std::ostream& out) {
    BvhFile file;
    if (!loadOrReport(options.file, file, options.read.tolerant, options.read.threads)) return 1;
    const Kinetra_DataObjects::BvhData& data = file.record();
    try {
        const Kinetra_Animation::BvhSkeleton skeleton(data, file.report().channelKinds);
        // Without motion data the count is 0, and a run without --frames then writes just the CSV
        // header, or the joints with an empty "frames" object.
        const int frameCount = data.getMotionData() ? data.getFrameCount() : 0;
        std::vector<int> frames;
        if (options.frames.empty()) {
            for (int f = 0; f < frameCount; ++f) frames.push_back(f);
        } else if (frameCount == 0) {
            // Asking for particular frames of a file without motion is an error, not an empty
            // result.
            throw std::invalid_argument("--frames: the file has no MOTION section");
        } else {
            // Caught and thrown again only to name the option; the outer catch puts the path in
            // front, giving "kinetra-bvh: walk.bvh: --frames: ...".
            try {
                frames = parseFrameList(options.frames, frameCount);
            } catch (const std::invalid_argument& problem) {
                throw std::invalid_argument(std::string("--frames: ") + problem.what());
            }
        }
        // The frames asked for, side by side, posed in one call.
        const std::size_t stride = static_cast<std::size_t>(skeleton.columnCount());
        // One row per requested frame, in the order asked for and with repeats kept, so row f here
        // matches frames[f] and block f of `positions`.
        std::vector<float> picked(frames.size() * stride);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // Frames lie one after another, `stride` values each. The index is widened before it
            // is multiplied, so a long clip with many channels does not overflow int.
            const float* values = data.getMotionData() + static_cast<std::size_t>(frames[f]) * stride;
            std::copy(values, values + stride, picked.begin() + static_cast<std::ptrdiff_t>(f * stride));
        }
        // poseFrames writes through the raw pointer set below, so the buffer needs its full size
        // first: 10 frames of 20 joints take 600 floats.
        std::vector<float> positions(frames.size() * static_cast<std::size_t>(skeleton.jointCount()) * 3);
        Kinetra_Animation::BvhPoseOutputs<float> outputs;
        outputs.worldPositions = positions.data();
        Kinetra_Animation::BvhPoseOptions poseOptions;
        if (options.addPositions) poseOptions.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
        Kinetra_Animation::poseFrames(skeleton, picked.data(), static_cast<int>(frames.size()), outputs, poseOptions);
        if (options.json) writePositionsJson(out, skeleton, frames, positions);
        else writePositionsCsv(out, skeleton, data.getFrameTime(), frames, positions);
    } catch (const std::logic_error& problem) {  // a skeleton that does not fit, a frame list that does not
        std::cerr << "kinetra-bvh: " << terminalText(options.file) << ": " << terminalText(problem.what()) << "\n";
        return 1;
    }
    return 0;
}

void addPositionsCommand(CLI::App& app, ToolRun& run) {
    // Shared with the callback given to run.choose, which keeps the variables the parser writes to
    // alive after this function returns.
    auto options = std::make_shared<PositionsOptions>();
    CLI::App* command =
        app.add_subcommand("positions", "The world position of every joint, frame by frame (CSV, or JSON with --json)");
    command->add_option("FILE", options->file, "The BVH file (- for standard input)")->required();
    command
        ->add_option("--frames", options->frames,
                     "Frames to pose: comma-separated indices (negative counts from the end) and ranges A:B "
                     "(A up to B exclusive, as Python slices); all frames by default")
        ->option_text("LIST");
    command->add_flag("--add-positions", options->addPositions,
                      "Add position channels to the OFFSET instead of replacing its components");
    // Bound to no variable: CSV is what a false `json` gives. The flag lets the default be spelled
    // out and makes --csv together with --json a usage error.
    CLI::Option* csv =
        command->add_flag("--csv", "One row per frame: time,<label>.x,<label>.y,<label>.z,... (the default)");
    CLI::Option* json = command->add_flag(
        "--json", options->json, "{\"joints\":[...],\"parents\":[...],\"frames\":{\"<index>\":[[x,y,z],...]}}");
    csv->excludes(json);
    addReadOptions(*command, options->read);
    addOutputOption(*command, options->output);
    run.choose(command, &options->output, [options](std::ostream& out) { return runPositions(*options, out); });
}

}  // namespace kinetra_tool
