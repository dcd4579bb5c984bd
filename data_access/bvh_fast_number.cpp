#include "data_access/bvh_fast_number.h"

#include <cstdint>
#include <cstring>

#include "data_access/bvh_motion_kernels.h"
#include "data_access/bvh_motion_scan.h"
#include "data_access/bvh_number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

bool always() { return true; }

#if KINETRA_MOTION_X86_KERNELS
bool hasAvx2() {
    // The CPU's features are read once by libgcc's constructor; this makes
    // sure of it whenever the check comes first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

// The run a value at a time, without blocks.
BvhMotionRun readMotionRunValues(const char* text, const char* end, float* out, std::int64_t room,
                                 bool crLfIsLineFeed) {
    const motion_scan::Blanks blanks{crLfIsLineFeed, end};
    BvhMotionRun run{text, 0, 0};
    for (const char* p = text; p != nullptr;) p = motion_scan::readMotionStep(p, blanks, out, room, &run);
    return run;
}

// The fastest first.
constexpr BvhMotionRunKernel kernels[] = {
#if KINETRA_MOTION_X86_KERNELS
    {"avx2", hasAvx2, readMotionRunAvx2},
    {"sse2", always, readMotionRunSse2},
#endif
    {"values", always, readMotionRunValues},
};

BvhMotionRunKernel::Read fastestKernel() {
    for (const BvhMotionRunKernel& kernel : kernels) {
        if (kernel.available()) return kernel.read;
    }
    return readMotionRunValues;
}

}  // namespace

std::size_t motionRunKernelCount() { return sizeof kernels / sizeof kernels[0]; }

const BvhMotionRunKernel& motionRunKernel(std::size_t index) { return kernels[index]; }

BvhMotionRun readMotionRun(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    static const BvhMotionRunKernel::Read read = fastestKernel();
    return read(text, end, out, room, crLfIsLineFeed);
}

}  // namespace Kinetra_DataAccess
