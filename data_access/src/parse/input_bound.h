// The bound that keeps a declared motion size from the allocator. Internal.
#ifndef KINETRA_DATA_ACCESS_PARSE_INPUT_BOUND_H
#define KINETRA_DATA_ACCESS_PARSE_INPUT_BOUND_H

#include <cstdint>

#include "failure/raise_read_failure.h"

namespace Kinetra_DataAccess {

// How many values the rest of the input can still hold, from the current
// lookahead on (the lookahead included). A file may declare any frame count;
// the motion storage allocates no more than this, so that a hostile count in
// a short file never reaches the allocator.
class BvhInputBound {
public:
    // Float lexemes: the strict format's motion values.
    virtual std::int64_t maxFloatsLeft() const = 0;
    // Numbers of any kind, as the tolerant dialect's motion values may be
    // integers of one digit.
    virtual std::int64_t maxNumbersLeft() const = 0;
    // Where the byte `at` of the text being scanned stands in the file, for
    // a failure the driver raises only once that text has been left (the
    // tolerant dialect's first value beyond the declared ones). Unknown by
    // default.
    virtual BvhTextPlace placeOf(const char* at) const {
        static_cast<void>(at);
        return {};
    }

protected:
    ~BvhInputBound() = default;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_INPUT_BOUND_H
