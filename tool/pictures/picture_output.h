// The picture commands' arguments: the file to read, where to write and
// which way is up.
#ifndef KINETRA_TOOL_PICTURES_PICTURE_OUTPUT_H
#define KINETRA_TOOL_PICTURES_PICTURE_OUTPUT_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace kinetra_tool {

// FILE and the required -o/--output `outputName` ("OUT.svg") of `what`.
void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what);
// The same with one or more FILEs.
void addPictureArguments(CLI::App& command, std::vector<std::string>& files, std::string& output,
                         const char* outputName, const char* what);

// --up AXIS: the file's axis drawn upwards; `up` stays "" for the guess.
void addUpOption(CLI::App& command, std::string& up);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_PICTURE_OUTPUT_H
