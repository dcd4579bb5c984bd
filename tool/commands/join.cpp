// kinetra-bvh join: clips of one skeleton one after another, written in the
// strict format.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "cli/read_file.h"
#include "commands/commands.h"
#include "data_access/bvh_writer.h"
#include "output/record_output.h"

namespace kinetra_tool {

namespace {

// `output` has no default here, unlike in the commands that write to a stream: the option that
// fills it is required.
struct JoinOptions {
    ReadOptions read;
    std::vector<std::string> inputs;
    std::string output;
    bool continueRoot = false;
};

// Loads every clip before joining and stops at the first that fails, so no output is written from
// an incomplete set.
int runJoin(const JoinOptions& options) {
    // Sized once and not grown afterwards, which keeps the pointers collected in `clips` valid.
    std::vector<BvhFile> files(options.inputs.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!loadOrReport(options.inputs[i], files[i], options.read.tolerant, options.read.threads)) return 1;
        writeWarnings(std::cerr, files[i].report());
    }
    std::vector<const BvhFile*> clips;
    for (const BvhFile& file : files) clips.push_back(&file);
    BvhFile joined;
    try {
        joined = Kinetra_Animation::concatenate(clips, options.continueRoot);
    } catch (const std::invalid_argument& problem) {
        // The clips are listed with their numbers from 1, as in "(clips: 1 a.bvh 2 b.bvh)", so
        // that a message speaking of a clip by position can be matched to its file.
        std::cerr << "kinetra-bvh: join: " << problem.what() << " (clips:";
        for (std::size_t i = 0; i < options.inputs.size(); ++i) std::cerr << " " << i + 1 << " " << options.inputs[i];
        std::cerr << ")\n";
        return 1;
    }
    Kinetra_DataAccess::BvhWriteOptions writeOptions;
    writeOptions.addEndSites = true;
    writeOptions.threads = options.read.threads;
    try {
        Kinetra_DataAccess::BvhWriter::write(joined, options.output, writeOptions);
    } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
        std::cerr << "kinetra-bvh: " << failure.what() << "\n";
        return 1;
    }
    // The frame count of each clip is read from `files`, which has to live until here; the total
    // is asked of the joined motion, not summed.
    std::cerr << options.output << ": joined " << files.size() << " files (";
    for (std::size_t i = 0; i < files.size(); ++i) std::cerr << (i ? " + " : "") << files[i].frameCount();
    std::cerr << " frames" << (options.continueRoot ? ", the root continued" : "") << "): " << joined.frameCount()
              << " frames\n";
    return 0;
}

}  // namespace

void addJoinCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<JoinOptions>();
    CLI::App* command =
        app.add_subcommand("join", "Write clips of one skeleton and frame time one after another as one file");
    addFileArguments(*command, options->inputs, "The BVH files, in the order to join them");
    command->add_option("-o,--output", options->output, "The file to write, replaced at once when complete")
        ->option_text("OUT")
        ->required();
    addReadOptions(*command, options->read);
    command->add_flag("--continue-root", options->continueRoot,
                      "Move each clip's root so that its first frame stands where the previous clip ended");
    // Passed by address, so it is static and outlives this function. The callback ignores its
    // stream because runJoin writes the file named by -o itself.
    static const std::string standardOutput = "-";
    run.choose(command, &standardOutput, [options](std::ostream&) { return runJoin(*options); });
}

}  // namespace kinetra_tool
