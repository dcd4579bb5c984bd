// kinetra-bvh render: an SVG sheet of the skeleton in orthographic views, or
// of the roots' paths.
#ifndef KINETRA_TOOL_RENDER_COMMAND_H
#define KINETRA_TOOL_RENDER_COMMAND_H

#include <ostream>
#include <string>

#include "command_line.h"
#include "render_svg.h"

namespace kinetra_tool {

struct RenderOptions {
    ReadOptions read;
    std::string file;
    std::string output;  // "-" for standard output
    SheetOptions sheet;
    bool trajectory = false;
};

// Reads and poses the file, then writes the sheet to `options.output`
// (through a temporary file, so a failure leaves none) or, for "-", to
// `out`. Returns the exit status.
int runRender(const RenderOptions& options, std::ostream& out);

void addRenderCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_RENDER_COMMAND_H
