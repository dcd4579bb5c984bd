// The kernels readMotionRun chooses from, one translation unit each.
// Internal.
#ifndef KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_KERNELS_H
#define KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_KERNELS_H

#include <cstdint>

#include "common/cpu_features.h"
#include "motion_run/motion_run.h"

// Without the SSE2 and AVX2 kernels (KINETRA_X86_KERNELS 0) a run is read a
// value at a time, its digits in 64-bit words.

namespace Kinetra_DataAccess {

// Each has readMotionRun's contract.
#if KINETRA_X86_KERNELS
// What the AVX2 kernel's target region is compiled for.
constexpr unsigned motionRunAvx2Needs = kinetra_common::cpuAvx2 | kinetra_common::cpuPopcnt | kinetra_common::cpuBmi;
BvhMotionRun readMotionRunAvx2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed);
BvhMotionRun readMotionRunSse2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed);
#endif

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_KERNELS_H
