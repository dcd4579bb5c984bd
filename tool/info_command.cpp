/*
 * Describes several BVH files in one run, gathering the text in memory and sending it to the
 * output after the last file. A file that fails to load adds nothing to that text but turns the
 * exit status to 1.
 */
#include "info_command.h"

#include <memory>
#include <sstream>

#include "read_file.h"
#include "record_output.h"

namespace kinetra_tool {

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
    // Shared because parsing fills these fields and the callback reads them after this function
    // has returned; the lambda's copy keeps them alive.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "Summary of each file: nodes, channels, frames, timing");
    addFileArguments(*command, options->files, "BVH files to describe");
    addReadOptions(*command, options->read);
    addOutputOption(*command, options->output);
    run.choose(command, &options->output, [options](std::ostream& out) { return runInfo(*options, out); });
}

}  // namespace kinetra_tool
