// Reading one file for the tool, with the library's failure protocol handled.
#ifndef KINETRA_TOOL_CLI_READ_FILE_H
#define KINETRA_TOOL_CLI_READ_FILE_H

#include <string>
#include <system_error>

#include "data_access/bvh_file.h"

namespace kinetra_tool {

using Kinetra_DataAccess::BvhFile;

// How a read failed.
struct ReadFailure {
    std::string message;  // the library's message, "" when the read succeeded
    bool openFailed = false;
    int line = 0;                 // the line of the lexeme at fault, else 0
    std::error_code systemError;  // why the file could not be opened
};

// Reads `fileName` into `file`, in the tolerant dialect when `tolerant`,
// its motion on `threads` threads.
ReadFailure readFile(const std::string& fileName, BvhFile& file, bool tolerant, unsigned threads = 1);

// The file to read for a FILE argument: the argument itself, or for "-" a
// copy of standard input, made once and removed when the tool ends.
std::string pathToRead(const std::string& argument);

// Reads the FILE argument `argument` into `file`; on failure prints on
// stderr "kinetra-bvh: FILE: MESSAGE" and what helps the user act on it
// (the system's reason, the offending line, hints) and returns false.
bool loadOrReport(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads = 1);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_READ_FILE_H
