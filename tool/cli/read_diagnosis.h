// What the tool adds to a failed read's message so that the user can act:
// the system's reason an open failed, the offending line with a caret under
// the lexeme at fault, and hints.
#ifndef KINETRA_TOOL_CLI_READ_DIAGNOSIS_H
#define KINETRA_TOOL_CLI_READ_DIAGNOSIS_H

#include <ostream>
#include <string>

#include "cli/read_file.h"

namespace kinetra_tool {

// Writes the diagnosis of `failure`, the failed read of the FILE argument
// `argument`, to `err`:
//   reason: No such file or directory
//      2 | ROOT Left-Arm
//        |      ^~~~~~~~
//   hint: this file reads with --tolerant (unusual-name)
// The line is read from the failure's offset on, not the whole file again,
// and shown as a window of about 100 bytes around the column, "..." where
// the line is cut.
void writeDiagnosis(std::ostream& err, const std::string& argument, const ReadFailure& failure, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_READ_DIAGNOSIS_H
