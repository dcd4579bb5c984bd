// --frames LIST: which frames of a take a command keeps.
#ifndef KINETRA_TOOL_CLI_FRAME_LIST_H
#define KINETRA_TOOL_CLI_FRAME_LIST_H

#include <string>
#include <vector>

namespace kinetra_tool {

// LIST is comma-separated items, each a frame index or a range A:B of the
// frames from A up to but not including B (as Python slices count; A or B
// may be left out for the first or past the last frame). A negative index
// or bound counts from the end: -1 is the last frame. A bound beyond either
// end stands for that end, as in a slice; an index beyond is an error. Returns the frame
// indices in the order LIST gives them, repeats kept. Throws
// std::invalid_argument with a message for a malformed LIST, an index
// outside the `frameCount` frames, or a LIST that selects no frame.
std::vector<int> parseFrameList(const std::string& list, int frameCount);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_FRAME_LIST_H
