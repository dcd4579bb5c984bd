// Raising the reader's failures. Internal.
#ifndef KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H
#define KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "data_access/bvh_read_failure.h"

namespace Kinetra_DataAccess {

// Where a byte of a text stands in the file it was read from, as
// BvhReadFailure gives it: the 1-based column in its line and the raw
// offset, each 0 where it is not known.
struct BvhTextPlace {
    std::int64_t column = 0;
    std::int64_t offset = 0;
};

// A lexing error raised by a scanner or the parse driver, which know the
// byte at fault in the text they scan but not where that text lies in the
// file. The scan pipeline, which knows, replaces it by a BvhReadFailure
// with that place (placedFailure); outside the pipeline (the reference path
// of lexText and parseLexemes) it reaches the caller unplaced.
class BvhUnplacedFailure final : public BvhReadFailure {
public:
    BvhUnplacedFailure(int line, const char* at);
    // The first byte of the lexeme at fault, or the text's end.
    const char* at() const noexcept { return at_; }

private:
    const char* at_;
};

// Throws a new BvhReadFailure of `kind` with `message`, as a
// std::exception*, to be deleted by whoever catches it.
[[noreturn]] void throwFailure(BvhFailureKind kind, const std::string& message);

// Throws "Lexing error at line N." for malformed text and for every syntax
// error of the parser: as a BvhUnplacedFailure when the byte at fault `at`
// is known, as a BvhReadFailure at `place` when its place is, else without
// a place.
[[noreturn]] void throwLexingError(int line, const char* at);
[[noreturn]] void throwLexingError(int line, const BvhTextPlace& place);
[[noreturn]] void throwLexingError(int line);

// Throws "Failed to open file:  '<name>'." with the system's reason.
[[noreturn]] void throwOpenFailure(const std::string& fileName, std::error_code reason);

// `failure` itself, or when it is a BvhUnplacedFailure, a new BvhReadFailure
// like it at the place `placeOf` gives its byte (a callable from const
// char* to BvhTextPlace); the old one is then deleted, also when making the
// new one fails.
template <class PlaceOf>
std::exception* placedFailure(std::exception* failure, const PlaceOf& placeOf) {
    const auto* unplaced = dynamic_cast<const BvhUnplacedFailure*>(failure);
    if (unplaced == nullptr) return failure;
    try {
        const BvhTextPlace place = placeOf(unplaced->at());
        std::exception* placed =
            new BvhReadFailure(unplaced->kind(), unplaced->what(), unplaced->line(), place.column, place.offset);
        delete failure;
        return placed;
    } catch (...) {
        delete failure;
        throw;
    }
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_FAILURE_RAISE_READ_FAILURE_H
