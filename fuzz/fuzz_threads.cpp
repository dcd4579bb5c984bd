// Any bytes written to a file as they are, its motion read on 2, 3 or 8
// threads in small ranges against the one-thread read, strict and tolerant.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "read_every_way.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kinetra_fuzz::expectAgreement(
        kinetra_test::compareThreadedFileReads(kinetra_fuzz::bytesOf(data, size), kinetra_fuzz::chunkStepFor(size)));
    return 0;
}
