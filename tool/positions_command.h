// kinetra-bvh positions: the world position of every joint, frame by frame.
#ifndef KINETRA_TOOL_POSITIONS_COMMAND_H
#define KINETRA_TOOL_POSITIONS_COMMAND_H

#include <ostream>
#include <string>

#include "command_line.h"

namespace kinetra_tool {

struct PositionsOptions {
    ReadOptions read;
    std::string file;
    std::string output = "-";
    std::string frames;         // a frame list (see frame_list.h); "" for every frame
    bool addPositions = false;  // position channels added to the OFFSET instead of replacing it
    bool json = false;          // JSON instead of CSV
};

// Reads the file and writes the positions of the frames asked for: CSV, one
// row per frame, "time,<label>.x,<label>.y,<label>.z,..."; or JSON,
// {"joints":[labels],"parents":[...],"frames":{"<index>":[[x,y,z],...]}}.
// Values are the positions as floats in their shortest round-trip text.
int runPositions(const PositionsOptions& options, std::ostream& out);

void addPositionsCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_POSITIONS_COMMAND_H
