/*
 * Adds the csv subcommand and runs it through writeOneFile, with a lambda that prints the record
 * and its report to the command's stream.
 */
#include "csv_command.h"

#include "record_output.h"
#include "single_file_command.h"

namespace kinetra_tool {

int runCsv(const SingleFileOptions& options, std::ostream& out) {
    return writeOneFile(options.file, options.read,
                        [&](const BvhFile& record) { writeCsv(out, record.record(), record.report()); });
}

void addCsvCommand(CLI::App& app, ToolRun& run) {
    addSingleFileCommand(app, run, "csv", "The motion as CSV, one row per frame", runCsv);
}

}  // namespace kinetra_tool
