// The kernels readMotionRun chooses from, one translation unit each.
// Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_MOTION_KERNELS_H
#define KINETRA_DATA_ACCESS_BVH_MOTION_KERNELS_H

#include <cstdint>

#include "data_access/bvh_fast_number.h"

// The SSE2 and AVX2 kernels need x86-64 and GCC's (or Clang's) target
// pragmas and CPU checks; other machines and compilers read a value at a
// time, its digits in 64-bit words.
#if defined(__x86_64__) && defined(__GNUC__)
#define KINETRA_MOTION_X86_KERNELS 1
#else
#define KINETRA_MOTION_X86_KERNELS 0
#endif

namespace Kinetra_DataAccess {

// Each has readMotionRun's contract.
#if KINETRA_MOTION_X86_KERNELS
BvhMotionRun readMotionRunAvx2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed);
BvhMotionRun readMotionRunSse2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed);
#endif

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_MOTION_KERNELS_H
