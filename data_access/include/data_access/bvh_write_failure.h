// The failure that BvhWriter reports: which file, why, and for a failure of
// the system, its reason.
#ifndef KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H
#define KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "data_access/kinetra_data_access_export.h"

namespace Kinetra_DataAccess {

// Why a write failed: one kind per cause, so that callers need not match
// message texts. Each kind's name, from bvhWriteFailureKindName, is the one
// given in parentheses.
enum class BvhWriteFailureKind : std::int32_t {
    SystemError,           // "system-error": creating, writing, flushing or renaming failed (see errorCode())
    StreamRefused,         // "stream-refused": the stream took less than it was given, without a system reason
    NoStreamBuffer,        // "no-stream-buffer": the std::ostream written to has no buffer
    InvalidIndent,         // "invalid-indent": the indentation holds more than spaces and tabs
    NoNodes,               // "no-nodes": the record has no nodes
    ChannelKindsDoNotFit,  // "channel-kinds-do-not-fit": not one kind list per node, or a node's
                           // list not as long as its channel count
    NotAChannelKind,       // "not-a-channel-kind": a channel kind that is no channel keyword
    InvalidNodeIds,        // "invalid-node-ids": the ids are not 1 to the node count, once each
    InvalidParentId,       // "invalid-parent-id": a parent id that is no node written before
    IdsNotInFileOrder,     // "ids-not-in-file-order": the ids do not number the nodes in file order
    TreeIndexMismatch,     // "tree-index-mismatch": a node's tree index is not its root's place
    NotInClosingOrder,     // "not-in-closing-order": the nodes are not listed each after those below it
    EndSiteWithChannels,   // "end-site-with-channels": an end site with channels or channel kinds
    ChannelsOutOfPlace,    // "channels-out-of-place": a node's channels do not follow the previous node's
    TooManyChannels,       // "too-many-channels": more than 2147483647 channels
    JointWithoutChildren,  // "joint-without-children": a root or joint without children, no addEndSites
    MotionWithoutValues,   // "motion-without-values": a frame count or stride without motion values
    StrideMismatch,        // "stride-mismatch": the stride is not the channel total
    NoFrames,              // "no-frames": motion values with a frame count below 1
    NoChannels,            // "no-channels": motion values with a stride below 1
    MotionTooLarge,        // "motion-too-large": frames x channels above 2147483647
    NonFiniteValue,        // "non-finite-value": a NaN or infinite offset, frame time or motion value
    NotAnIdentifier,       // "not-an-identifier": a name that is no strict identifier, no sanitizeNames
    Other                  // "other": made by the constructor without a kind and without an error code
};

// The kind's name: "system-error", "non-finite-value", ...; "unknown" for a
// value that is no kind.
KINETRA_DATA_ACCESS_API const char* bvhWriteFailureKindName(BvhWriteFailureKind kind);

// Thrown by value. what() is "Cannot write '<file>': <reason>.".
class KINETRA_DATA_ACCESS_API BvhWriteFailure : public std::exception {
public:
    // Of kind SystemError with an error code, else Other.
    BvhWriteFailure(std::string message, std::string fileName, std::error_code errorCode = {});
    BvhWriteFailure(BvhWriteFailureKind kind, std::string message, std::string fileName,
                    std::error_code errorCode = {});
    // Declared so that these, too, come from the library on every platform.
    BvhWriteFailure(const BvhWriteFailure& other);
    BvhWriteFailure& operator=(const BvhWriteFailure& other);
    ~BvhWriteFailure() override;

    const char* what() const noexcept override;
    // Why the write failed.
    BvhWriteFailureKind kind() const noexcept;
    // The target file, or the stream's name.
    const std::string& fileName() const noexcept;
    // The system's reason (no space left, read-only file system, ...) when
    // creating, writing, flushing or renaming failed; empty (value 0) when
    // the record cannot be written as it is.
    std::error_code errorCode() const noexcept;

private:
    BvhWriteFailureKind kind_;
    std::string message_;
    std::string fileName_;
    std::error_code errorCode_;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_WRITE_FAILURE_H
