// Raising the writer's failures. Internal.
#ifndef KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H
#define KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H

#include <string>
#include <system_error>

namespace Kinetra_DataAccess {

// Throws the BvhWriteFailure "Cannot write '<targetName>': " + reason + "."
[[noreturn]] void throwWriteFailure(const std::string& targetName, const std::string& reason);
// The same with the system's reason.
[[noreturn]] void throwSystemWriteFailure(const std::string& targetName, std::error_code reason);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_FAILURE_RAISE_WRITE_FAILURE_H
