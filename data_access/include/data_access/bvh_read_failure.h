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
// match message texts. Each kind's name, from bvhFailureKindName, is the one
// the tool and the Python module give.
enum class BvhFailureKind : std::int32_t {
    OpenFailure,          // "open-failure": "Failed to open file:  '<name>'."
    LexingError,          // "lexing-error": "Lexing error at line <n>.": malformed text or a syntax error
    InvalidMotionSize,    // "invalid-motion-size": "Invalid motion data size."
    MotionNotInitialized  // "motion-not-initialized": "Motion data not initialized."
};

// The kind's name: "open-failure", "lexing-error", ...; "unknown" for a
// value that is no kind.
KINETRA_DATA_ACCESS_API const char* bvhFailureKindName(BvhFailureKind kind);

// The object behind every failure the reader reports. BvhReader::read
// throws it as a std::exception* (delete it after use); readBvhFile throws
// it by value. Its what() is the message that BvhReader::read documents.
class KINETRA_DATA_ACCESS_API BvhReadFailure : public std::exception {
public:
    BvhReadFailure(BvhFailureKind kind, std::string message, int line = 0, std::string fileName = {},
                   std::error_code errorCode = {});
    // The same with the place of the byte at fault (see column and offset;
    // long long rather than std::int64_t so that the exported name is one
    // on every platform).
    BvhReadFailure(BvhFailureKind kind, std::string message, int line, long long column, long long offset,
                   std::string fileName = {}, std::error_code errorCode = {});
    // Declared so that these, too, come from the library on every platform.
    BvhReadFailure(const BvhReadFailure& other);
    BvhReadFailure& operator=(const BvhReadFailure& other);
    ~BvhReadFailure() override;

    const char* what() const noexcept override;
    BvhFailureKind kind() const noexcept;
    // The line of the lexeme at fault for lexing errors; 0 for the others.
    int line() const noexcept;
    // Where on that line the fault lies: the 1-based byte column of the
    // lexeme at fault (of its first byte; for a failure at the end of the
    // text, the column just past its last byte). 0 where the reader does not
    // know it, and for the kinds other than LexingError.
    std::int64_t column() const noexcept;
    // The 0-based byte offset of that place in the file's raw bytes, as
    // they are before text mode turns CR LF into LF: seek there to show the
    // line. 0 where column() is 0, and where the reader knows the column but
    // not where the line lies in the bytes (a pipe whose text had some, but
    // not all, of its line ends in CR LF); a place the reader knows at
    // offset 0 is line 1, column 1.
    std::int64_t offset() const noexcept;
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
    std::int64_t column_ = 0;
    std::int64_t offset_ = 0;
    std::string fileName_;
    std::error_code errorCode_;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_READ_FAILURE_H
