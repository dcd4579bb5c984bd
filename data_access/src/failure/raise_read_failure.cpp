#include "failure/raise_read_failure.h"

#include <utility>

namespace Kinetra_DataAccess {

BvhReadFailure::BvhReadFailure(BvhFailureKind kind, std::string message, int line, std::string fileName,
                               std::error_code errorCode)
    : kind_(kind), message_(std::move(message)), line_(line), fileName_(std::move(fileName)), errorCode_(errorCode) {}

BvhReadFailure::BvhReadFailure(const BvhReadFailure& other) = default;
BvhReadFailure& BvhReadFailure::operator=(const BvhReadFailure& other) = default;
BvhReadFailure::~BvhReadFailure() = default;

const char* BvhReadFailure::what() const noexcept { return message_.c_str(); }
BvhFailureKind BvhReadFailure::kind() const noexcept { return kind_; }
int BvhReadFailure::line() const noexcept { return line_; }
const std::string& BvhReadFailure::fileName() const noexcept { return fileName_; }
std::error_code BvhReadFailure::errorCode() const noexcept { return errorCode_; }
void BvhReadFailure::setFileName(std::string fileName) { fileName_ = std::move(fileName); }

void throwFailure(BvhFailureKind kind, const std::string& message) {
    throw static_cast<std::exception*>(new BvhReadFailure(kind, message));
}

void throwLexingError(int line) {
    throw static_cast<std::exception*>(
        new BvhReadFailure(BvhFailureKind::LexingError, "Lexing error at line " + std::to_string(line) + ".", line));
}

void throwOpenFailure(const std::string& fileName, std::error_code reason) {
    throw static_cast<std::exception*>(new BvhReadFailure(
        BvhFailureKind::OpenFailure, "Failed to open file:  '" + fileName + "'.", 0, fileName, reason));
}

}  // namespace Kinetra_DataAccess
