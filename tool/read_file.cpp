/*
 * Runs the library's reader and turns its exceptions into returned message text.
 */
#include "read_file.h"

#include <exception>

namespace kinetra_tool {

std::string readFile(const std::string& fileName, LoadedRecord& record, bool tolerant) {
    // Cleared first, so a reused record does not keep the kind of an earlier failure.
    record.failureKind.reset();
    try {
        record.file = Kinetra_DataAccess::readBvhFile(fileName, Kinetra_DataAccess::BvhReadOptions{tolerant});
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        record.failureKind = failure.kind();
        return failure.what();
    } catch (const std::exception& failure) {  // the standard library's own, such as bad_alloc
        return failure.what();
    }
    return "";
}

}  // namespace kinetra_tool
