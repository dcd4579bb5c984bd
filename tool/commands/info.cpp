// kinetra-bvh info: a summary of each file.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include <vector>
#include "cli/command_line.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

#include "animation/bvh_skeleton_edits.h"
#include "cli/read_file.h"
#include "output/record_output.h"

namespace kinetra_tool {

struct InfoOptions {
    ReadOptions read;
    std::vector<std::string> files;
    std::string output = "-";
};

// Writes each file's summary (and, tolerant, what was tolerated); a file
// that fails is reported on stderr and the others are still read. Returns 1
// when any file failed.
int runInfo(const InfoOptions& options, std::ostream& out);

namespace {

// "  up axis: y (guess), rest-pose height: 172.3, units: cm (guess)"; where
// the skeleton cannot be built, nothing (the summary has said what it can).
void writeRestPoseGuess(std::ostream& out, const BvhFile& file) {
    Kinetra_Animation::BvhRestPoseGuess guess;
    try {
        guess = Kinetra_Animation::guessRestPose(file);
    } catch (const std::exception&) {
        return;
    }
    char height[64];
    std::snprintf(height, sizeof height, "%.6g", guess.height);
    out << "  up axis: " << Kinetra_Animation::guessName(guess.upAxis) << (guess.upAxis ? " (guess)" : "")
        << ", rest-pose height: " << height << ", units: " << Kinetra_Animation::guessName(guess.units)
        << (guess.units ? " (guess)" : "") << "\n";
}

}  // namespace

int runInfo(const InfoOptions& options, std::ostream& out) {
    // Written out once every file is read: -o may name one of them.
    std::ostringstream summaries;
    int status = 0;
    for (const std::string& file : options.files) {
        BvhFile record;
        if (!loadOrReport(file, record, options.read.tolerant, options.read.threads)) {
            status = 1;
            continue;
        }
        writeSummary(summaries, file, record.record());
        writeRestPoseGuess(summaries, record);
        writeWarnings(summaries, record.report());
    }
    out << summaries.str();
    return status;
}

void addInfoCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Summary of each file: nodes, channels, frames, timing");
    addFileArguments(*command, options->files, "BVH files to describe");
    addReadOptions(*command, options->read);
    addOutputOption(*command, options->output);
    run.choose(command, &options->output, [options](std::ostream& out) { return runInfo(*options, out); });
}

}  // namespace kinetra_tool
