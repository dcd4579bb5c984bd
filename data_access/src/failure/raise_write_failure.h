// Raising the writer's failures. Internal.
#ifndef KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H
#define KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H

#include <string>
#include <system_error>

#include "data_access/bvh_write_failure.h"

namespace Kinetra_DataAccess {

// Throws the BvhWriteFailure of `kind` "Cannot write '<targetName>': " +
// reason + "."
[[noreturn]] void throwWriteFailure(BvhWriteFailureKind kind, const std::string& targetName, const std::string& reason);
// The same with the system's reason, of kind SystemError.
[[noreturn]] void throwSystemWriteFailure(const std::string& targetName, std::error_code reason);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H
