// kinetra-bvh check: reads every .bvh file under some paths on all cores.
#ifndef KINETRA_TOOL_CHECK_COMMAND_H
#define KINETRA_TOOL_CHECK_COMMAND_H

#include <string>
#include <vector>

namespace kinetra_tool {

// Prints each rejected file on stderr and a summary on stdout; returns the
// exit status (1 when any file was rejected or could not be listed). Tolerant
// checks count the files that needed each tolerance; strict ones tell how
// many of the rejected files a tolerant read would accept.
int runCheck(const std::vector<std::string>& paths, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CHECK_COMMAND_H
