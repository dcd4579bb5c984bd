// kinetra-bvh view: a self-contained HTML page that plays the motion.
#ifndef KINETRA_TOOL_VIEW_COMMAND_H
#define KINETRA_TOOL_VIEW_COMMAND_H

#include <ostream>
#include <string>

#include "command_line.h"

namespace kinetra_tool {

struct ViewOptions {
    ReadOptions read;
    std::string file;
    std::string output;  // "-" for standard output
    bool addPositions = false;
};

// Reads and poses the file, then writes the player to `options.output`
// (through a temporary file, so a failure leaves none) or, for "-", to
// `out`. Returns the exit status.
int runView(const ViewOptions& options, std::ostream& out);

void addViewCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_VIEW_COMMAND_H
