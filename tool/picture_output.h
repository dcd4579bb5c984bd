// Where the picture commands write: a file written whole, or standard output.
#ifndef KINETRA_TOOL_PICTURE_OUTPUT_H
#define KINETRA_TOOL_PICTURE_OUTPUT_H

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

namespace kinetra_tool {

// Writes `content` to `path` whole (a temporary file renamed into place) or,
// for "-", to `out`; reports a failure on stderr. Returns the exit status.
int writePicture(const std::string& path, const std::string& content, std::ostream& out);

// FILE and the required -o/--output `outputName` ("OUT.svg") of `what`.
void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURE_OUTPUT_H
