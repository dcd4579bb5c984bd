// The CPU's instruction sets that the SIMD kernels need, read once for the
// process. Internal.
#ifndef KINETRA_COMMON_CPU_FEATURES_H
#define KINETRA_COMMON_CPU_FEATURES_H

// The x86 kernels need x86-64 and GCC's (or Clang's) target regions and CPU
// checks; other machines and compilers take the portable code.
#if defined(__x86_64__) && defined(__GNUC__)
#define KINETRA_X86_KERNELS 1
#else
#define KINETRA_X86_KERNELS 0
#endif

namespace kinetra_common {

// Instruction sets, as bits of a kernel's needs.
enum CpuFeature : unsigned {
    cpuAvx2 = 1u << 0,
    cpuFma = 1u << 1,
    cpuPopcnt = 1u << 2,
    cpuBmi = 1u << 3,
};

struct CpuFeatures {
    unsigned bits = 0;  // CpuFeature bits this CPU has
    bool has(unsigned needed) const { return (bits & needed) == needed; }
};

// This CPU's features, read the first time asked. Without the x86 kernels
// (another machine, another compiler) none: only kernels
// that need nothing are run there.
const CpuFeatures& cpuFeatures();

// The name of one feature ("avx2"), for messages.
const char* cpuFeatureName(CpuFeature feature);

}  // namespace kinetra_common

#endif  // KINETRA_COMMON_CPU_FEATURES_H
