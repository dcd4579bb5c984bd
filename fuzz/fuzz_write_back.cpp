// Any bytes, as text mode would load them from a file: whatever the tolerant
// dialect reads is written strict and reads back the same.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "input/text_mode.h"
#include "write_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kinetra_fuzz::checkWriteBack(Kinetra_DataAccess::translateTextMode(kinetra_fuzz::bytesOf(data, size)));
    return 0;
}
