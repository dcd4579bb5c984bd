// kinetra-bvh csv: the motion as CSV, one row per frame.
#include "commands/commands.h"

#include <ostream>
#include "cli/command_line.h"

#include "commands/single_file_command.h"
#include "output/record_output.h"

namespace kinetra_tool {

// Connects the csv subcommand to the shared single-file helpers: addCsvCommand registers runCsv as
// the handler, and runCsv gives writeOneFile a callback that passes the record and its read report
// to writeCsv.
int runCsv(const SingleFileOptions& options, std::ostream& out);

int runCsv(const SingleFileOptions& options, std::ostream& out) {
    return writeOneFile(options.file, options.read,
                        [&](const BvhFile& record) { writeCsv(out, record.record(), record.report()); });
}

void addCsvCommand(CLI::App& app, ToolRun& run) {
    addSingleFileCommand(app, run, "csv", "The motion as CSV, one row per frame", runCsv);
}

}  // namespace kinetra_tool
