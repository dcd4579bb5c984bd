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

// Reads `fileName` into `record`, in the tolerant dialect when `tolerant`.
// Returns "" on success, else the failure's message (the failure object is
// deleted).
std::string readFile(const std::string& fileName, LoadedRecord& record, bool tolerant);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_READ_FILE_H
