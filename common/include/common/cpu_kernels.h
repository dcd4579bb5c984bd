// What the reader's and the writer's SIMD kernels share: whether this build
// has them, the CPU checks that choose among them, and the choice itself.
// Internal.
#ifndef KINETRA_COMMON_CPU_KERNELS_H
#define KINETRA_COMMON_CPU_KERNELS_H

#include <cstddef>

// The x86 kernels need x86-64 and GCC's (or Clang's) target pragmas and CPU
// checks; other machines and compilers take the portable code.
#if defined(__x86_64__) && defined(__GNUC__)
#define KINETRA_X86_KERNELS 1
#else
#define KINETRA_X86_KERNELS 0
#endif

namespace Kinetra_DataAccess {
namespace cpu_kernels {

inline bool always() { return true; }

#if KINETRA_X86_KERNELS
// The CPU's features are read once by libgcc's constructor;
// __builtin_cpu_init makes sure of it whenever a check comes first.
inline bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
inline bool hasAvx2PopcntBmi() {
    return hasAvx2() && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

// The `function` of the first of `kernels` (the fastest first, each with
// `available`) that this CPU runs; the last one runs everywhere.
template <class Kernel, std::size_t count, class Function>
Function fastest(const Kernel (&kernels)[count], Function Kernel::*function) {
    for (const Kernel& kernel : kernels) {
        if (kernel.available()) return kernel.*function;
    }
    return kernels[count - 1].*function;
}

}  // namespace cpu_kernels
}  // namespace Kinetra_DataAccess

#endif  // KINETRA_COMMON_CPU_KERNELS_H
