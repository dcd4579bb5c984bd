/*
 * Throws the reader's failures as heap objects through a base-class pointer, so a handler for
 * BvhFailure* does not match.
 */
#include "data_access/bvh_failure.h"

namespace Kinetra_DataAccess {

void throwFailure(const std::string& message) {
    throw static_cast<std::exception*>(new BvhFailure(message));
}

void throwLexingError(int line) {
    throwFailure("Lexing error at line " + std::to_string(line) + ".");
}

}  // namespace Kinetra_DataAccess
