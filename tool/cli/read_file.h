// Reading one file for the tool, with the library's failure protocol handled.
#ifndef KINETRA_TOOL_CLI_READ_FILE_H
#define KINETRA_TOOL_CLI_READ_FILE_H

#include <cstddef>
#include <cstdint>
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
    std::int64_t column = 0;      // its 1-based column on that line, 0 where not known
    std::int64_t offset = 0;      // its raw byte offset in the file (valid with the column)
    std::error_code systemError;  // why the file could not be opened
};

// Reads the FILE argument `argument` into `file`, in the tolerant dialect
// when `tolerant`, its motion on `threads` threads. "-" is standard input,
// read into memory once (see standardInput) and read with readBvhText.
ReadFailure readFile(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads = 1);

// The bytes of standard input, read on first use, once, whichever thread
// asks first. A stream is read to its end or its first byte 0x1A, but only
// as far as its first byte that is not a blank when that byte cannot begin
// a BVH file (anything but the H of HIERARCHY, in any case, or a byte-order
// mark): an endless stream of anything else then fails at once, on that
// byte's line, as the reader fails a device or a pipe it is given by name.
const std::string& standardInput();

// Up to `size` raw bytes of the FILE argument `argument` from `offset` on,
// into `into`; how many (0 at the end or when it cannot be read).
std::size_t readBytesAt(const std::string& argument, std::uint64_t offset, char* into, std::size_t size);

// The size of what the FILE argument names, 0 when it has none.
std::uintmax_t inputSize(const std::string& argument);

// Reads the FILE argument `argument` into `file`; on failure prints on
// stderr "kinetra-bvh: FILE: MESSAGE" and what helps the user act on it
// (the system's reason, the offending line, hints) and returns false.
bool loadOrReport(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads = 1);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_READ_FILE_H
