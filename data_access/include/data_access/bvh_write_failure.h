// The failure that BvhWriter reports: which file, why, and for a failure of
// the system, its reason.
#ifndef KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H
#define KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H

#include <exception>
#include <string>
#include <system_error>

#include "data_access/kinetra_data_access_export.h"

namespace Kinetra_DataAccess {

// Thrown by value. what() is "Cannot write '<file>': <reason>.".
class KINETRA_DATA_ACCESS_API BvhWriteFailure : public std::exception {
public:
    BvhWriteFailure(std::string message, std::string fileName, std::error_code errorCode = {});
    // Declared so that these, too, come from the library on every platform.
    BvhWriteFailure(const BvhWriteFailure& other);
    BvhWriteFailure& operator=(const BvhWriteFailure& other);
    ~BvhWriteFailure() override;

    const char* what() const noexcept override;
    // The target file, or the stream's name.
    const std::string& fileName() const noexcept;
    // The system's reason (no space left, read-only file system, ...) when
    // creating, writing, flushing or renaming failed; empty (value 0) when
    // the record cannot be written as it is.
    std::error_code errorCode() const noexcept;

private:
    std::string message_;
    std::string fileName_;
    std::error_code errorCode_;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H
