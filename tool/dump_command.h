// kinetra-bvh dump: the whole record as one JSON document.
#ifndef KINETRA_TOOL_DUMP_COMMAND_H
#define KINETRA_TOOL_DUMP_COMMAND_H

#include <ostream>

#include "command_line.h"
#include "single_file_command.h"

namespace kinetra_tool {

int runDump(const SingleFileOptions& options, std::ostream& out);

void addDumpCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_DUMP_COMMAND_H
