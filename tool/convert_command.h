// kinetra-bvh convert: reads a file (tolerant on request), keeps some
// frames, and writes it in the strict format.
#ifndef KINETRA_TOOL_CONVERT_COMMAND_H
#define KINETRA_TOOL_CONVERT_COMMAND_H

#include <ostream>
#include <string>

#include "command_line.h"

namespace kinetra_tool {

struct ConvertOptions {
    ReadOptions read;
    std::string input;
    std::string output;  // "-" for standard output
    std::string frames;  // a frame list; "" keeps every frame
    bool crlf = false;
    bool sanitizeNames = false;
};

// Writes the converted file to `output`, or for "-" to `out`; tells on
// stderr what was tolerated, renamed or added. Returns the exit status.
int runConvert(const ConvertOptions& options, std::ostream& out);

void addConvertCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CONVERT_COMMAND_H
