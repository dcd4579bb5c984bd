// The options of kinetra-bvh convert that edit the motion in time and in
// rotation order, and their work: --start/--end (seconds), --fps or
// --frame-time, and --rotation-order, each reported on stderr in a line.
#ifndef KINETRA_TOOL_COMMANDS_TIME_ROTATION_EDITS_H
#define KINETRA_TOOL_COMMANDS_TIME_ROTATION_EDITS_H

#include <string>

#include "cli/command_line.h"
#include "cli/read_file.h"

namespace kinetra_tool {

struct TimeRotationEdits {
    std::string rotationOrder;  // "" keeps each joint's order
    double fps = 0, frameTime = 0;
    bool hasRate = false;      // --fps or --frame-time given
    bool byFrameTime = false;  // --frame-time given
    double start = 0, end = 0;
    bool hasStart = false, hasEnd = false;
    unsigned threads = 1;  // that resample (0: one per core), the convert command's --threads
};

// Adds --start, --end, --fps, --frame-time and --rotation-order to `command`.
void addTimeRotationOptions(CLI::App& command, TimeRotationEdits& edits);

// Applies the edits asked for to `file` in that order (the cut, the new
// rate, the rotation order), each told on stderr as "<output>: ...". False,
// with the reason on stderr, when one does not fit the file.
bool applyTimeRotationEdits(BvhFile& file, const TimeRotationEdits& edits, const std::string& input,
                            const std::string& output);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_COMMANDS_TIME_ROTATION_EDITS_H
