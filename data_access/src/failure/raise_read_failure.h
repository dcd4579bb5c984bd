// Raising the reader's failures. Internal.
#ifndef KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H
#define KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H

#include <string>
#include <system_error>

#include "data_access/bvh_read_failure.h"

namespace Kinetra_DataAccess {

// Throws a new BvhReadFailure of `kind` with `message`, as a
// std::exception*, to be deleted by whoever catches it.
[[noreturn]] void throwFailure(BvhFailureKind kind, const std::string& message);

// Throws "Lexing error at line N." for malformed text and for every syntax
// error of the parser.
[[noreturn]] void throwLexingError(int line);

// Throws "Failed to open file:  '<name>'." with the system's reason.
[[noreturn]] void throwOpenFailure(const std::string& fileName, std::error_code reason);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H
