// kinetra-bvh tree: the skeleton as an indented tree.
#ifndef KINETRA_TOOL_TREE_COMMAND_H
#define KINETRA_TOOL_TREE_COMMAND_H

#include <ostream>

#include "command_line.h"
#include "single_file_command.h"

namespace kinetra_tool {

int runTree(const SingleFileOptions& options, std::ostream& out);

void addTreeCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_TREE_COMMAND_H
