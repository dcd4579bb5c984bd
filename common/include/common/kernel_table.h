// The SIMD kernels' tables: each family of kernels (the reader's motion
// runs, the writer's motion text, the poses) lists its kernels, the fastest
// first, each with the instruction sets it needs; the last needs none and
// runs everywhere. The family's kernel is chosen once, the first one this
// CPU runs, unless the environment variable KINETRA_KERNEL names one:
//
//   KINETRA_KERNEL=motion-run:sse2,motion-text:values   (family:name, comma-separated)
//
// forces those kernels, for benchmarks and tests. A name the family does not
// have, or a kernel this CPU cannot run, is not taken: the fastest one the
// CPU runs is, and a line on stderr says why. Internal.
#ifndef KINETRA_COMMON_KERNEL_TABLE_H
#define KINETRA_COMMON_KERNEL_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

#include "common/cpu_features.h"

namespace kinetra_common {

// One kernel: its name in the family, the CpuFeature bits it needs, and
// the function.
template <class Function>
struct Kernel {
    const char* name;
    unsigned needs;
    Function function;
    // Whether this CPU runs it.
    bool available() const { return cpuFeatures().has(needs); }
};

// A kernel's name and needs, for the choice.
struct KernelNeeds {
    const char* name;
    unsigned needs;
};

// The index of the kernel of `family` to run on a CPU with `features`:
// the one `override` (KINETRA_KERNEL's text, or null) names for the family
// if the CPU runs it, else the first the CPU runs (the last when none is).
// `*message` receives the reason a named kernel was not taken, or "".
std::size_t chooseKernel(const char* family, const std::vector<KernelNeeds>& kernels, const CpuFeatures& features,
                         const char* override, std::string* message);

// chooseKernel for this CPU and KINETRA_KERNEL, telling stderr why a named
// kernel was not taken.
std::size_t chooseKernelHere(const char* family, const std::vector<KernelNeeds>& kernels);

// The index in `kernels` of the kernel chosen for `family`.
template <class Function, std::size_t count>
std::size_t chosenKernelIndex(const char* family, const Kernel<Function> (&kernels)[count]) {
    std::vector<KernelNeeds> needs;
    for (const Kernel<Function>& kernel : kernels) needs.push_back(KernelNeeds{kernel.name, kernel.needs});
    return chooseKernelHere(family, needs);
}

// The function of the kernel chosen for `family`.
template <class Function, std::size_t count>
Function chosenKernel(const char* family, const Kernel<Function> (&kernels)[count]) {
    return kernels[chosenKernelIndex(family, kernels)].function;
}

}  // namespace kinetra_common

#endif  // KINETRA_COMMON_KERNEL_TABLE_H
