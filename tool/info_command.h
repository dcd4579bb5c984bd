// kinetra-bvh info: a summary of each file.
#ifndef KINETRA_TOOL_INFO_COMMAND_H
#define KINETRA_TOOL_INFO_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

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

void addInfoCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_INFO_COMMAND_H
