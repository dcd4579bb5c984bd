// The motion lines' float text: kernels that write many values in one call,
// chosen once for the CPU. Internal.
#ifndef KINETRA_DATA_ACCESS_MOTION_TEXT_MOTION_TEXT_H
#define KINETRA_DATA_ACCESS_MOTION_TEXT_MOTION_TEXT_H

#include <cstddef>

#include "common/kernel_table.h"
#include "number/float_text.h"

// Without the AVX2 kernel (KINETRA_X86_KERNELS 0) the lines are written a
// value at a time.

namespace Kinetra_DataAccess {

// Writes the `count` finite values from `values` at `at`, each as
// writeFloatText writes it and followed by a space; returns the end. Stores
// within count x motionTextRoomPerValue bytes from `at`.
using BvhMotionTextWrite = char* (*)(char* at, const float* values, std::size_t count);

// A kernel, what it needs of the CPU and its function.
using BvhMotionTextKernel = kinetra_common::Kernel<BvhMotionTextWrite>;

// The room each value may take: the longest float text and its space.
inline constexpr std::size_t motionTextRoomPerValue = maxFloatTextLength + 1;

// The kernels built in, the fastest first: the family "motion-text" of
// common/kernel_table.h. The last writes a value at a time and runs
// everywhere.
std::size_t motionTextKernelCount();
const BvhMotionTextKernel& motionTextKernel(std::size_t index);

// The fastest kernel this CPU runs.
char* writeSpacedFloats(char* at, const float* values, std::size_t count);

#if KINETRA_X86_KERNELS
char* writeSpacedFloatsAvx2(char* at, const float* values, std::size_t count);
#endif

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_MOTION_TEXT_MOTION_TEXT_H
