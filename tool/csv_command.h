// kinetra-bvh csv: the motion as CSV, one row per frame.
#ifndef KINETRA_TOOL_CSV_COMMAND_H
#define KINETRA_TOOL_CSV_COMMAND_H

#include <ostream>

#include "command_line.h"
#include "single_file_command.h"

namespace kinetra_tool {

int runCsv(const SingleFileOptions& options, std::ostream& out);

void addCsvCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CSV_COMMAND_H
