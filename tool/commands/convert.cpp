// kinetra-bvh convert: reads a file (tolerant on request), keeps some
// frames, and writes it in the strict format.
#include "commands/commands.h"
#include "commands/gltf_input.h"

#include <ostream>
#include <string>
#include "cli/command_line.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cli/frame_list.h"
#include "cli/read_file.h"
#include "commands/skeleton_edit_options.h"
#include "commands/time_rotation_edits.h"
#include "data_access/bvh_writer.h"
#include "output/record_output.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

struct ConvertOptions {
    ReadOptions read;
    std::string input;
    std::string output;  // "-" for standard output
    std::string frames;  // a frame list; "" keeps every frame
    bool crlf = false;
    bool sanitizeNames = false;
    SkeletonEditOptions edits;
    TimeRotationEdits timeRotation;  // --start/--end, --fps/--frame-time, --rotation-order
    std::string animation;           // --animation of a glTF input
};

// Writes the converted file to `out`, the tool's output for
// `options.output` (a file or "-"); tells on stderr what was tolerated,
// renamed or added. Returns the exit status.
int runConvert(const ConvertOptions& options, std::ostream& out);

namespace {

// Keeps the frames `list` names, in its order; false (with the reason on
// stderr) when it does not fit the file.
bool keepFrames(BvhFile& file, const std::string& list, const std::string& input) {
    if (file.motion() == nullptr) {
        std::cerr << "kinetra-bvh: " << terminalText(input) << ": --frames: the file has no MOTION section\n";
        return false;
    }
    std::vector<int> frames;
    try {
        frames = parseFrameList(list, file.frameCount());
    } catch (const std::invalid_argument& problem) {
        std::cerr << "kinetra-bvh: " << terminalText(input) << ": --frames: " << problem.what() << "\n";
        return false;
    }
    const auto stride = static_cast<std::size_t>(file.stride());
    auto kept = std::make_unique<float[]>(frames.size() * stride);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::memcpy(&kept[i * stride], file.motion() + static_cast<std::size_t>(frames[i]) * stride,
                    stride * sizeof(float));
    }
    Kinetra_DataObjects::BvhData record = file.record();
    record.setMotionData(kept.release());
    record.setFrameCount(static_cast<int>(frames.size()));
    file = BvhFile(std::move(record), file.report());
    return true;
}

// A strict read keeps the first 80 bytes of a longer name without a word;
// where a name has that length, a tolerant read of the same text tells
// whether it was cut, and where.
void tellCutNames(const std::string& input, const BvhFile& file) {
    const auto& nodes = file.record().getNodes();
    const bool anyAtTheLimit = std::any_of(nodes.begin(), nodes.end(), [](const auto& node) {
        return std::strlen(node.name) == static_cast<std::size_t>(Kinetra_DataObjects::BvhHierarchyNode::maxNameLength);
    });
    if (!anyAtTheLimit) return;
    BvhFile tolerant;
    if (!readFile(input, tolerant, true).message.empty()) return;
    for (const auto& warning : tolerant.report().warnings) {
        if (warning.kind != Kinetra_DataAccess::BvhWarningKind::NameCut) continue;
        std::cerr << terminalText(input) << ": names longer than 80 bytes cut to 80 (first at line " << warning.line
                  << ", " << warning.count << (warning.count == 1 ? " time" : " times") << ")\n";
    }
}

void tellChanges(const std::string& output, const Kinetra_DataAccess::BvhWriteReport& report,
                 const Kinetra_DataObjects::BvhData& data) {
    for (const auto& rename : report.renames) {
        std::cerr << terminalText(output) << ": renamed '" << terminalText(rename.from) << "' to '" << rename.to
                  << "'\n";
    }
    for (const std::size_t node : report.addedEndSites) {
        std::cerr << terminalText(output) << ": added an end site below '" << terminalText(data.getNodes()[node].name)
                  << "'\n";
    }
}

}  // namespace

int runConvert(const ConvertOptions& options, std::ostream& out) {
    BvhFile file;
    TimeRotationEdits timeRotation = options.timeRotation;
    if (isGltfInput(options.input)) {
        // The import samples at the rate and writes the rotation order asked
        // for; the cut and the other edits follow as for a BVH input.
        if (!loadGltf(options.input, {options.animation, options.sanitizeNames}, options.timeRotation, file)) return 1;
        timeRotation.hasRate = false;
        timeRotation.rotationOrder.clear();
    } else {
        if (!options.animation.empty()) {
            std::cerr << "kinetra-bvh: " << terminalText(options.input)
                      << ": --animation chooses the animation of a .glb or .gltf input\n";
            return 1;
        }
        if (!loadOrReport(options.input, file, options.read.tolerant, options.read.threads)) return 1;
        writeWarnings(std::cerr, file.report());
        if (!options.read.tolerant) tellCutNames(options.input, file);
    }
    if (!options.frames.empty() && !keepFrames(file, options.frames, options.input)) return 1;
    SkeletonEditOptions skeletonEdits = options.edits;
    skeletonEdits.threads = options.read.threads;
    if (!applySkeletonEdits(file, skeletonEdits, options.input)) return 1;
    timeRotation.threads = options.read.threads;
    if (!applyTimeRotationEdits(file, timeRotation, options.input, options.output)) return 1;

    Kinetra_DataAccess::BvhWriteOptions writeOptions;
    writeOptions.lineEnd = options.crlf ? Kinetra_DataAccess::BvhLineEnd::CrLf : Kinetra_DataAccess::BvhLineEnd::Lf;
    writeOptions.sanitizeNames = options.sanitizeNames;
    // The strict format cannot hold a joint without children: convert gives
    // it an end site and says so.
    writeOptions.addEndSites = true;
    writeOptions.threads = options.read.threads;
    Kinetra_DataAccess::BvhWriteReport report;
    try {
        // `out` is the output file, replaced at once as every command's -o
        // is, or standard output.
        Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, out, options.output,
                                             writeOptions, &report);
    } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
        // The output refusing the text is a write error of the tool's own
        // output, which the tool reports once, as for every command.
        if (failure.errorCode()) return 1;
        std::cerr << "kinetra-bvh: " << terminalText(failure.what()) << "\n";
        if (!failure.errorCode() && !options.sanitizeNames && std::strstr(failure.what(), "sanitizeNames")) {
            std::cerr << "  --sanitize-names writes such names as identifiers\n";
        }
        return 1;
    }
    tellChanges(options.output, report, file.record());
    return 0;
}

void addConvertCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand("convert", "Write a file in the strict format, optionally only some frames");
    command
        ->add_option("IN", options->input,
                     "The BVH file to read (- for standard input), or a glTF animation (.glb or .gltf) to write as "
                     "BVH")
        ->required();
    command
        ->add_option("-o,--output", options->output,
                     "The file to write, replaced at once when complete "
                     "(- for standard output)")
        ->option_text("OUT")
        ->required();
    addReadOptions(*command, options->read);
    command->get_option("--threads")
        ->description(
            "Threads that read the file's motion, pose it for the skeleton edits, resample it and format the written "
            "motion lines: 1 (the default) or more for large files, 0 for one per core; the output is the same");
    command
        ->add_option("--frames", options->frames,
                     "Keep only these frames: indices and ranges A:B (B excluded), comma-separated; "
                     "negative ones count from the end")
        ->option_text("LIST");
    command->add_flag("--crlf", options->crlf, "End lines with CR LF instead of LF");
    command->add_flag("--sanitize-names", options->sanitizeNames,
                      "Write names that are no identifiers with '_' for the bytes at fault, and list the renames");
    command
        ->add_option("--animation", options->animation,
                     "A glTF input's animation to write: its index or its name (the first by default)")
        ->option_text("N|NAME");
    addSkeletonEditOptions(*command, options->edits);
    addTimeRotationOptions(*command, options->timeRotation);
    run.choose(command, &options->output, [options](std::ostream& out) { return runConvert(*options, out); });
}

}  // namespace kinetra_tool
