// Reading one file for the tool, with the library's failure protocol handled.
#ifndef KINETRA_TOOL_READ_FILE_H
#define KINETRA_TOOL_READ_FILE_H

#include <string>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"

namespace kinetra_tool {

// A record that owns its motion array, with the read's report.
struct LoadedRecord {
    Kinetra_DataObjects::BvhData data;
    Kinetra_DataAccess::BvhReadReport report;
    LoadedRecord() = default;
    LoadedRecord(const LoadedRecord&) = delete;
    LoadedRecord& operator=(const LoadedRecord&) = delete;
    ~LoadedRecord() { delete[] data.getMotionData(); }
};

// How a read failed.
struct ReadFailure {
    std::string message;  // the library's message, "" when the read succeeded
    bool openFailed = false;
    int line = 0;  // the line a lexing or syntax error names, else 0
};

// Reads `fileName` into `record`, in the tolerant dialect when `tolerant`.
ReadFailure readFile(const std::string& fileName, LoadedRecord& record, bool tolerant);

// The file to read for a FILE argument: the argument itself, or for "-" a
// copy of standard input, made once and removed when the tool ends.
std::string pathToRead(const std::string& argument);

// Reads the FILE argument `argument` into `record`; on failure prints on
// stderr "kinetra-bvh: FILE: MESSAGE" and what helps the user act on it
// (the system's reason, the offending line, hints) and returns false.
bool loadOrReport(const std::string& argument, LoadedRecord& record, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_READ_FILE_H
