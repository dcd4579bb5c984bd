// Any bytes, as text mode would load them from a file: every record the
// tolerant dialect reads makes a skeleton and poses on both paths.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "input/text_mode.h"
#include "pose_tolerant_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kinetra_fuzz::poseTolerantRecord(Kinetra_DataAccess::translateTextMode(kinetra_fuzz::bytesOf(data, size)));
    return 0;
}
