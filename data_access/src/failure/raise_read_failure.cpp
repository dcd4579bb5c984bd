/*
 * Holds the read failure's state and accessors, and the helpers that raise it. The helpers
 * allocate the failure with new and throw it as a std::exception*, so a handler has to catch that
 * pointer type, use dynamic_cast to reach the details, and delete the object or throw it on. A
 * lexing error comes in three forms, depending on whether the caller knows a pointer to the byte,
 * its place in the file, or just the line.
 */
#include "failure/raise_read_failure.h"

#include <utility>

namespace Kinetra_DataAccess {

// Sets neither column_ nor offset_, which keep the defaults of the class declaration.
BvhReadFailure::BvhReadFailure(BvhFailureKind kind, std::string message, int line, std::string fileName,
                               std::error_code errorCode)
    : kind_(kind), message_(std::move(message)), line_(line), fileName_(std::move(fileName)), errorCode_(errorCode) {}

BvhReadFailure::BvhReadFailure(BvhFailureKind kind, std::string message, int line, long long column, long long offset,
                               std::string fileName, std::error_code errorCode)
    : kind_(kind),
      message_(std::move(message)),
      line_(line),
      column_(column),
      offset_(offset),
      fileName_(std::move(fileName)),
      errorCode_(errorCode) {}

BvhReadFailure::BvhReadFailure(const BvhReadFailure& other) = default;
BvhReadFailure& BvhReadFailure::operator=(const BvhReadFailure& other) = default;
BvhReadFailure::~BvhReadFailure() = default;

// The pointer leads into message_, so it is valid only while this object lives and is not assigned
// to.
const char* BvhReadFailure::what() const noexcept { return message_.c_str(); }
BvhFailureKind BvhReadFailure::kind() const noexcept { return kind_; }
int BvhReadFailure::line() const noexcept { return line_; }
std::int64_t BvhReadFailure::column() const noexcept { return column_; }
std::int64_t BvhReadFailure::offset() const noexcept { return offset_; }
const std::string& BvhReadFailure::fileName() const noexcept { return fileName_; }
std::error_code BvhReadFailure::errorCode() const noexcept { return errorCode_; }
// Leaves message_ alone: what() reads the same before and after the name is set.
void BvhReadFailure::setFileName(std::string fileName) { fileName_ = std::move(fileName); }

const char* bvhFailureKindName(BvhFailureKind kind) {
    switch (kind) {
    case BvhFailureKind::OpenFailure: return "open-failure";
    case BvhFailureKind::LexingError: return "lexing-error";
    case BvhFailureKind::InvalidMotionSize: return "invalid-motion-size";
    case BvhFailureKind::MotionNotInitialized: return "motion-not-initialized";
    }
    // Reached by a value cast from an integer that matches no case; the switch has no default, so
    // compilers can warn when a new kind lacks its name.
    return "unknown";
}

namespace {

std::string lexingErrorMessage(int line) { return "Lexing error at line " + std::to_string(line) + "."; }

}  // namespace

// Keeps the bare pointer, not the text: at() is of use only while the scanned buffer is still
// there.
BvhUnplacedFailure::BvhUnplacedFailure(int line, const char* at)
    : BvhReadFailure(BvhFailureKind::LexingError, lexingErrorMessage(line), line), at_(at) {}

void throwFailure(BvhFailureKind kind, const std::string& message) {
    throw static_cast<std::exception*>(new BvhReadFailure(kind, message));
}

void throwLexingError(int line, const char* at) {
    throw static_cast<std::exception*>(new BvhUnplacedFailure(line, at));
}

void throwLexingError(int line, const BvhTextPlace& place) {
    throw static_cast<std::exception*>(
        new BvhReadFailure(BvhFailureKind::LexingError, lexingErrorMessage(line), line, place.column, place.offset));
}

void throwLexingError(int line) {
    throw static_cast<std::exception*>(new BvhReadFailure(BvhFailureKind::LexingError, lexingErrorMessage(line), line));
}

// The line is 0 because no text was read. The system's reason travels in errorCode() alone and is
// not part of the message.
void throwOpenFailure(const std::string& fileName, std::error_code reason) {
    throw static_cast<std::exception*>(new BvhReadFailure(
        BvhFailureKind::OpenFailure, "Failed to open file:  '" + fileName + "'.", 0, fileName, reason));
}

}  // namespace Kinetra_DataAccess
