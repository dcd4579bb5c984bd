// kinetra-bvh check: reads every .bvh file under some paths on all cores.
#ifndef KINETRA_TOOL_CHECK_COMMAND_H
#define KINETRA_TOOL_CHECK_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace kinetra_tool {

struct CheckOptions {
    ReadOptions read;
    std::vector<std::string> paths;  // files and folders; "-" for standard input
    std::string output = "-";
    bool json = false;      // one JSON object per file instead of the summary
    bool quiet = false;     // no summary and no progress: the exit status and stderr only
    bool list = false;      // a line for every file, the accepted ones too
    bool noTiming = false;  // the summary without times and rates
};

// Prints each rejected file on stderr and a summary on `out`; returns the
// exit status: 1 when any file was rejected or could not be listed, 2 when
// a path does not exist or a folder holds no .bvh file. Tolerant checks
// count the files that needed each tolerance; strict ones tell how many of
// the rejected files a tolerant read would accept.
int runCheck(const CheckOptions& options, std::ostream& out);

void addCheckCommand(CLI::App& app, ToolRun& run);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CHECK_COMMAND_H
