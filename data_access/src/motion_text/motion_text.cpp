// The motion text kernels built in, and the one chosen for this CPU.
#include "motion_text/motion_text.h"

namespace Kinetra_DataAccess {
namespace {

constexpr BvhMotionTextKernel motionTextKernels[] = {
#if KINETRA_X86_KERNELS
    {"avx2", cpu_kernels::hasAvx2, writeSpacedFloatsAvx2},
#endif
    {"values", cpu_kernels::always, writeSpacedFloatsOneByOne},
};

}  // namespace

std::size_t motionTextKernelCount() { return sizeof motionTextKernels / sizeof motionTextKernels[0]; }

const BvhMotionTextKernel& motionTextKernel(std::size_t index) { return motionTextKernels[index]; }

char* writeSpacedFloats(char* at, const float* values, std::size_t count) {
    static const BvhMotionTextWrite write = cpu_kernels::fastest(motionTextKernels, &BvhMotionTextKernel::write);
    return write(at, values, count);
}

}  // namespace Kinetra_DataAccess
