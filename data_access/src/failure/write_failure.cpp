#include "data_access/bvh_write_failure.h"

#include <utility>

namespace Kinetra_DataAccess {

BvhWriteFailure::BvhWriteFailure(std::string message, std::string fileName, std::error_code errorCode)
    : message_(std::move(message)), fileName_(std::move(fileName)), errorCode_(errorCode) {}

BvhWriteFailure::BvhWriteFailure(const BvhWriteFailure& other) = default;
BvhWriteFailure& BvhWriteFailure::operator=(const BvhWriteFailure& other) = default;
BvhWriteFailure::~BvhWriteFailure() = default;

const char* BvhWriteFailure::what() const noexcept { return message_.c_str(); }
const std::string& BvhWriteFailure::fileName() const noexcept { return fileName_; }
std::error_code BvhWriteFailure::errorCode() const noexcept { return errorCode_; }

}  // namespace Kinetra_DataAccess
