/*
 * Puts target name and reason into one message and throws by value, so a handler has nothing to
 * delete.
 */
#include "failure/raise_write_failure.h"

namespace Kinetra_DataAccess {

void throwWriteFailure(BvhWriteFailureKind kind, const std::string& targetName, const std::string& reason) {
    throw BvhWriteFailure(kind, "Cannot write '" + targetName + "': " + reason + ".", targetName);
}

// Keeps the code beside its text, for callers that test errorCode().
void throwSystemWriteFailure(const std::string& targetName, std::error_code reason) {
    throw BvhWriteFailure(BvhWriteFailureKind::SystemError,
                          "Cannot write '" + targetName + "': " + reason.message() + ".", targetName, reason);
}

}  // namespace Kinetra_DataAccess
