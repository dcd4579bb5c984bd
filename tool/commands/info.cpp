// kinetra-bvh info: a summary of each file.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include <vector>
#include "cli/command_line.h"

#include <memory>
#include <sstream>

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
