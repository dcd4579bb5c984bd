/*
 * Registers the tree subcommand with runTree as its handler; runTree takes its exit status from
 * writeOneFile and supplies only the lambda that prints the record.
 */
#include "tree_command.h"

#include "record_output.h"
#include "single_file_command.h"

namespace kinetra_tool {

int runTree(const SingleFileOptions& options, std::ostream& out) {
    return writeOneFile(options.file, options.read,
                        [&](const BvhFile& record) { writeTree(out, record.record(), record.report()); });
}

void addTreeCommand(CLI::App& app, ToolRun& run) {
    addSingleFileCommand(app, run, "tree", "The skeleton as an indented tree with offsets and channels", runTree);
}

}  // namespace kinetra_tool
