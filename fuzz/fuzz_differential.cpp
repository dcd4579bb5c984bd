// Any bytes, as the reader would load them from a file, read every way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/text_mode.h"
#include "motion_kernels_agree.h"
#include "pose_tolerant_record.h"
#include "read_every_way.h"
#include "write_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text =
        Kinetra_DataAccess::translateTextMode(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto outcome = kinetra_test::readEveryWay(text, 1 + size % 61);
    // Then the same file's motion on threads against one thread.
    std::string disagreement =
        outcome.disagreement.empty() ? kinetra_test::compareThreadedReads(text, 1 + size % 61) : outcome.disagreement;
    // And every motion-run kernel, on the text and on the file's bytes.
    if (disagreement.empty()) disagreement = kinetra_test::compareMotionKernels(text);
    if (disagreement.empty()) {
        disagreement = kinetra_test::compareMotionKernels(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    if (!disagreement.empty()) {
        std::fprintf(stderr, "%s\n", disagreement.c_str());
        std::abort();
    }
    kinetra_fuzz::checkWriteBack(text);
    kinetra_fuzz::poseTolerantRecord(text);
    return 0;
}
