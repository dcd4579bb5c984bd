// Any bytes as a motion run: every motion-run kernel the CPU runs against
// the one that reads a value at a time. The input's last bytes choose
// whether CR LF is a blank, where the room cuts the values and whether a
// short text is repeated to span several of the block kernels' windows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "motion_kernels_agree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider choices(data, size);
    const bool crLfIsLineFeed = choices.ConsumeBool();
    const auto cut = choices.ConsumeIntegralInRange<std::int64_t>(0, 7);
    const bool repeat = choices.ConsumeBool();
    std::string text = choices.ConsumeRemainingBytesAsString();
    if (repeat && !text.empty()) {
        // Three windows of 16 blocks of 64 bytes and a little more.
        const std::string once = text;
        while (text.size() < 3100) text += once;
    }
    const std::string differs = kinetra_test::compareMotionKernelsAt(text, crLfIsLineFeed, cut);
    kinetra_fuzz::expectAgreement(differs.empty() ? differs : (repeat ? "repeated: " : "") + differs);
    return 0;
}
