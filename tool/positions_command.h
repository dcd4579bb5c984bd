// kinetra-bvh positions: the world position of every joint, frame by frame.
#ifndef KINETRA_TOOL_POSITIONS_COMMAND_H
#define KINETRA_TOOL_POSITIONS_COMMAND_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace kinetra_tool {

struct PositionsOptions {
    ReadOptions read;
    std::string file;
    std::string output = "-";
    std::string frames;         // the --frames LIST; "" for every frame
    bool addPositions = false;  // position channels added to the OFFSET instead of replacing it
    bool json = false;          // JSON instead of CSV
};

// One item of a frame list: an index, or a range A:B of the frames from A
// up to B exclusive, either end left out or counted from the end when
// negative, as Python slices count.
struct FrameListItem {
    std::optional<long long> first, last;  // a single index has only `first`
    bool range = false;
};

// Parses "0,5,-1,10:20,:3" into its items; throws std::invalid_argument
// with a message naming the item at fault.
std::vector<FrameListItem> parseFrameList(const std::string& list);
// The frame indices the items pick in a file of `frameCount` frames, in
// the order listed; throws std::out_of_range naming an index outside it.
std::vector<int> resolveFrameList(const std::vector<FrameListItem>& items, int frameCount);

// Reads the file and writes the positions of the frames asked for: CSV, one
// row per frame, "time,<label>.x,<label>.y,<label>.z,..."; or JSON,
// {"joints":[labels],"parents":[...],"frames":{"<index>":[[x,y,z],...]}}.
// Values are the positions as floats in their shortest round-trip text.
int runPositions(const PositionsOptions& options, std::ostream& out);

void addPositionsCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_POSITIONS_COMMAND_H
