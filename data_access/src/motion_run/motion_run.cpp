/*
 * Chooses one kernel from a table on the first read and sends every later read through it, while
 * the table can also be walked by index.
 */
#include "motion_run/motion_run.h"

#include <cstdint>
#include <cstring>

#include "motion_run/motion_run_kernels.h"
#include "motion_run/motion_scan.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

// The run a value at a time, without blocks.
BvhMotionRun readMotionRunValues(const char* text, const char* end, float* out, std::int64_t room,
                                 bool crLfIsLineFeed) {
    const motion_scan::Blanks blanks{crLfIsLineFeed, end};
    BvhMotionRun run{text, 0, 0};
    // A step that takes no value returns null but has already moved run.stop past the blanks: "1.5
    // x" gives one value and stop at the x.
    for (const char* p = text; p != nullptr;) p = motion_scan::readMotionStep(p, blanks, out, room, &run);
    return run;
}

// The fastest first.
constexpr BvhMotionRunKernel kernels[] = {
#if KINETRA_X86_KERNELS
    {"avx2", motionRunAvx2Needs, readMotionRunAvx2},
    {"sse2", 0, readMotionRunSse2},
#endif
    {"values", 0, readMotionRunValues},
};

}  // namespace

std::size_t motionRunKernelCount() { return sizeof kernels / sizeof kernels[0]; }

// The index is not checked: it must be below motionRunKernelCount(), which is 1 without the x86
// kernels.
const BvhMotionRunKernel& motionRunKernel(std::size_t index) { return kernels[index]; }

BvhMotionRun readMotionRun(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    // Initialized once, even when threads make the first call together.
    static const BvhMotionRunRead read = kinetra_common::chosenKernel("motion-run", kernels);
    return read(text, end, out, room, crLfIsLineFeed);
}

}  // namespace Kinetra_DataAccess
