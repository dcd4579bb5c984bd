// Reads into a record that a BvhFile then owns, with failures thrown by
// value: the one place where the pointer protocol of BvhReader::read is
// turned into values. Internal; the tests, benchmarks and fuzz targets use
// it for the internal reading paths too.
#ifndef KINETRA_DATA_ACCESS_INPUT_OWNED_READ_H
#define KINETRA_DATA_ACCESS_INPUT_OWNED_READ_H

#include <exception>
#include <utility>

#include "data_access/bvh_file.h"
#include "data_objects/bvh_data.h"

namespace Kinetra_DataAccess {

// Takes `failure`, thrown as a pointer, over and throws it by value as a
// BvhReadFailure (of kind LexingError if it is some other exception).
[[noreturn]] void throwByValue(std::exception* failure);

// Runs `read(BvhData*, BvhReadReport*)` on a fresh record and report and
// returns them as a file. A failure thrown as a pointer is thrown by value.
template <class Read>
BvhFile readOwned(Read&& read) {
    Kinetra_DataObjects::BvhData record;
    BvhReadReport report;
    try {
        std::forward<Read>(read)(&record, &report);
    } catch (std::exception* failure) {
        throwByValue(failure);
    }
    return BvhFile(std::move(record), std::move(report));
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_INPUT_OWNED_READ_H
