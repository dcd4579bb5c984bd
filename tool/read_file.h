// Reading one file for the tool: the library's value API, with failures
// turned into messages.
#ifndef KINETRA_TOOL_READ_FILE_H
#define KINETRA_TOOL_READ_FILE_H

#include <optional>
#include <string>

#include "data_access/bvh_file.h"
#include "data_access/bvh_read_failure.h"
#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"

namespace kinetra_tool {

// A read file, with its record and report under the names the output
// functions take, and the kind of a failed read.
struct LoadedRecord {
    Kinetra_DataAccess::BvhFile file;
    // The file's own record and report: they follow the file when
    // readFile replaces it.
    const Kinetra_DataObjects::BvhData& data = file.record();
    const Kinetra_DataAccess::BvhReadReport& report = file.report();
    // Set when the library rejected the file or could not open it.
    std::optional<Kinetra_DataAccess::BvhFailureKind> failureKind;

    LoadedRecord() = default;
    LoadedRecord(const LoadedRecord&) = delete;
    LoadedRecord& operator=(const LoadedRecord&) = delete;
};

// Reads `fileName` into `record`, in the tolerant dialect when `tolerant`.
// Returns "" on success, else the failure's message.
std::string readFile(const std::string& fileName, LoadedRecord& record, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_READ_FILE_H
