// The motion text kernels built in, and the one chosen for this CPU.
#include "motion_text/motion_text.h"

namespace Kinetra_DataAccess {
namespace {

constexpr BvhMotionTextKernel motionTextKernels[] = {
#if KINETRA_X86_KERNELS
    {"avx2", kinetra_common::cpuAvx2, writeSpacedFloatsAvx2},
#endif
    {"values", 0, writeSpacedFloatsOneByOne},
};

}  // namespace

std::size_t motionTextKernelCount() { return sizeof motionTextKernels / sizeof motionTextKernels[0]; }

const BvhMotionTextKernel& motionTextKernel(std::size_t index) { return motionTextKernels[index]; }

char* writeSpacedFloats(char* at, const float* values, std::size_t count) {
    static const BvhMotionTextWrite write = kinetra_common::chosenKernel("motion-text", motionTextKernels);
    return write(at, values, count);
}

}  // namespace Kinetra_DataAccess
