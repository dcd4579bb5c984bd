// What the tool adds to a failed read's message so that the user can act:
// the system's reason an open failed, the offending line with a caret under
// the lexeme at fault, and hints.
#ifndef KINETRA_TOOL_CLI_READ_DIAGNOSIS_H
#define KINETRA_TOOL_CLI_READ_DIAGNOSIS_H

#include <ostream>
#include <string>

#include "cli/read_file.h"

namespace kinetra_tool {

// Writes the diagnosis of `failure`, the failed read of `path`, to `err`:
//   reason: No such file or directory
//      2 | ROOT Left-Arm
//        |      ^~~~~~~~
//   hint: this file reads with --tolerant (unusual-name)
void writeDiagnosis(std::ostream& err, const std::string& path, const ReadFailure& failure, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_READ_DIAGNOSIS_H
