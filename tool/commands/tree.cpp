// kinetra-bvh tree: the skeleton as an indented tree.
#include "commands/commands.h"

#include <ostream>
#include "cli/command_line.h"

#include "commands/single_file_command.h"
#include "output/record_output.h"

namespace kinetra_tool {

int runTree(const SingleFileOptions& options, std::ostream& out);

// The lambda only formats the record it is handed; reading goes through writeOneFile, whose result
// is the exit status.
int runTree(const SingleFileOptions& options, std::ostream& out) {
    return writeOneFile(options.file, options.read,
                        [&](const BvhFile& record) { writeTree(out, record.record(), record.report()); });
}

// runTree is passed on as a function, to run later with the options parsed.
void addTreeCommand(CLI::App& app, ToolRun& run) {
    addSingleFileCommand(app, run, "tree", "The skeleton as an indented tree with offsets and channels", runTree);
}

}  // namespace kinetra_tool
