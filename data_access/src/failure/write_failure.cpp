/*
 * Implements the exception that the writer throws by value, and the table from kinds to their
 * names. The object owns copies of its texts, so it stays valid after the writer's own strings are
 * gone.
 */
#include "data_access/bvh_write_failure.h"

#include <utility>

namespace Kinetra_DataAccess {

// An error_code tests true when its value is not 0, so the default argument yields Other and a
// real system error yields SystemError.
BvhWriteFailure::BvhWriteFailure(std::string message, std::string fileName, std::error_code errorCode)
    : BvhWriteFailure(errorCode ? BvhWriteFailureKind::SystemError : BvhWriteFailureKind::Other, std::move(message),
                      std::move(fileName), errorCode) {}

// Kind and code are stored as given, without a check that they agree: a caller passing SystemError
// has to supply the code as well.
BvhWriteFailure::BvhWriteFailure(BvhWriteFailureKind kind, std::string message, std::string fileName,
                                 std::error_code errorCode)
    : kind_(kind), message_(std::move(message)), fileName_(std::move(fileName)), errorCode_(errorCode) {}

// Declaring the copy operations suppresses the implicit moves, so even an rvalue is copied, both
// strings included.
BvhWriteFailure::BvhWriteFailure(const BvhWriteFailure& other) = default;
BvhWriteFailure& BvhWriteFailure::operator=(const BvhWriteFailure& other) = default;
// As the first virtual member defined outside the class, it makes compilers with the Itanium ABI
// emit the vtable and type information here, once.
BvhWriteFailure::~BvhWriteFailure() = default;

const char* BvhWriteFailure::what() const noexcept { return message_.c_str(); }
BvhWriteFailureKind BvhWriteFailure::kind() const noexcept { return kind_; }
const std::string& BvhWriteFailure::fileName() const noexcept { return fileName_; }
std::error_code BvhWriteFailure::errorCode() const noexcept { return errorCode_; }

// Returns string literals, which callers may keep without copying. A new kind needs its case here,
// or it is reported as "unknown".
const char* bvhWriteFailureKindName(BvhWriteFailureKind kind) {
    switch (kind) {
    case BvhWriteFailureKind::SystemError: return "system-error";
    case BvhWriteFailureKind::StreamRefused: return "stream-refused";
    case BvhWriteFailureKind::NoStreamBuffer: return "no-stream-buffer";
    case BvhWriteFailureKind::InvalidIndent: return "invalid-indent";
    case BvhWriteFailureKind::NoNodes: return "no-nodes";
    case BvhWriteFailureKind::ChannelKindsDoNotFit: return "channel-kinds-do-not-fit";
    case BvhWriteFailureKind::NotAChannelKind: return "not-a-channel-kind";
    case BvhWriteFailureKind::InvalidNodeIds: return "invalid-node-ids";
    case BvhWriteFailureKind::InvalidParentId: return "invalid-parent-id";
    case BvhWriteFailureKind::IdsNotInFileOrder: return "ids-not-in-file-order";
    case BvhWriteFailureKind::TreeIndexMismatch: return "tree-index-mismatch";
    case BvhWriteFailureKind::NotInClosingOrder: return "not-in-closing-order";
    case BvhWriteFailureKind::EndSiteWithChannels: return "end-site-with-channels";
    case BvhWriteFailureKind::ChannelsOutOfPlace: return "channels-out-of-place";
    case BvhWriteFailureKind::TooManyChannels: return "too-many-channels";
    case BvhWriteFailureKind::JointWithoutChildren: return "joint-without-children";
    case BvhWriteFailureKind::MotionWithoutValues: return "motion-without-values";
    case BvhWriteFailureKind::StrideMismatch: return "stride-mismatch";
    case BvhWriteFailureKind::NoFrames: return "no-frames";
    case BvhWriteFailureKind::NoChannels: return "no-channels";
    case BvhWriteFailureKind::MotionTooLarge: return "motion-too-large";
    case BvhWriteFailureKind::NonFiniteValue: return "non-finite-value";
    case BvhWriteFailureKind::NotAnIdentifier: return "not-an-identifier";
    case BvhWriteFailureKind::Other: return "other";
    }
    // The enum's underlying type is fixed, so a cast can hold a number outside the kinds, 0 to 23;
    // 99, for example, ends here.
    return "unknown";
}

}  // namespace Kinetra_DataAccess
