// Writing a whole output file so that a failure leaves nothing behind.
#ifndef KINETRA_TOOL_OUTPUT_FILE_H
#define KINETRA_TOOL_OUTPUT_FILE_H

#include <string>

namespace kinetra_tool {

// Writes `content` to a temporary file beside `path` and renames it to
// `path`, replacing any file there. Returns "" on success, else what went
// wrong; the temporary file is removed then and `path` is left as it was.
std::string writeWholeFile(const std::string& path, const std::string& content);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_OUTPUT_FILE_H
