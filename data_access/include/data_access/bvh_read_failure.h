// The failure that the reader reports: what went wrong, where, and for a
// file that cannot be opened, the system's reason.
#ifndef KINETRA_DATA_ACCESS_BVH_READ_FAILURE_H
#define KINETRA_DATA_ACCESS_BVH_READ_FAILURE_H

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "data_access/kinetra_data_access_export.h"

namespace Kinetra_DataAccess {

// What kind of failure a BvhReadFailure reports, so that callers need not
// match message texts.
enum class BvhFailureKind : std::int32_t {
    OpenFailure,          // "Failed to open file:  '<name>'."
    LexingError,          // "Lexing error at line <n>.": malformed text or a syntax error
    InvalidMotionSize,    // "Invalid motion data size."
    MotionNotInitialized  // "Motion data not initialized."
};

// The object behind every failure the reader reports. BvhReader::read
// throws it as a std::exception* (delete it after use); readBvhFile throws
// it by value. Its what() is the message that BvhReader::read documents.
class KINETRA_DATA_ACCESS_API BvhReadFailure : public std::exception {
public:
    BvhReadFailure(BvhFailureKind kind, std::string message, int line = 0, std::string fileName = {},
                   std::error_code errorCode = {});
    // Declared so that these, too, come from the library on every platform.
    BvhReadFailure(const BvhReadFailure& other);
    BvhReadFailure& operator=(const BvhReadFailure& other);
    ~BvhReadFailure() override;

    const char* what() const noexcept override;
    BvhFailureKind kind() const noexcept;
    // The line of the lexeme at fault for lexing errors; 0 for the others.
    int line() const noexcept;
    // The name of the file read: as given, or for a name with an embedded
    // NUL, the part before the NUL.
    const std::string& fileName() const noexcept;
    // Open failures: the system's reason, from errno (no such file, is a
    // directory, permission denied, invalid argument for a name with a NUL).
    // Empty (value 0) for the other kinds.
    std::error_code errorCode() const noexcept;

    // Sets the file name of a failure raised before the name was known.
    void setFileName(std::string fileName);

private:
    BvhFailureKind kind_;
    std::string message_;
    int line_;
    std::string fileName_;
    std::error_code errorCode_;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_READ_FAILURE_H
