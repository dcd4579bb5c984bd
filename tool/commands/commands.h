// The commands of kinetra-bvh, each in a file of its own in this folder:
// what main needs of them, the function that adds each subcommand, with its
// options, to the command line.
#ifndef KINETRA_TOOL_COMMANDS_COMMANDS_H
#define KINETRA_TOOL_COMMANDS_COMMANDS_H

#include "cli/command_line.h"

namespace kinetra_tool {

// kinetra-bvh check: reads every .bvh file under some paths on all cores.
void addCheckCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh convert: reads a file (tolerant on request), keeps some
// frames, and writes it in the strict format.
void addConvertCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh csv: the motion as CSV, one row per frame.
void addCsvCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh dump: the whole record as one JSON document.
void addDumpCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh gltf: the motion exported as glTF 2.0 (.glb or .gltf).
void addGltfCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh join: clips of one skeleton one after another.
void addJoinCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh info: a summary of each file.
void addInfoCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh positions: the world position of every joint, frame by frame.
void addPositionsCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh render: an SVG sheet of the skeleton in orthographic views, or
// of the roots' paths.
void addRenderCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh tree: the skeleton as an indented tree.
void addTreeCommand(CLI::App& app, ToolRun& run);

// kinetra-bvh view: a self-contained HTML page that plays the motion.
void addViewCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_COMMANDS_COMMANDS_H
