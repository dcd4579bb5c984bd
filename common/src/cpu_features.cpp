#include "common/cpu_features.h"

namespace kinetra_common {
namespace {

CpuFeatures detect() {
    CpuFeatures features;
#if KINETRA_X86_KERNELS
    // libgcc's constructor reads the CPU; __builtin_cpu_init makes sure of
    // it when this runs first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) features.bits |= cpuAvx2;
    if (__builtin_cpu_supports("fma")) features.bits |= cpuFma;
    if (__builtin_cpu_supports("popcnt")) features.bits |= cpuPopcnt;
    if (__builtin_cpu_supports("bmi")) features.bits |= cpuBmi;
#endif
    return features;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}

const char* cpuFeatureName(CpuFeature feature) {
    switch (feature) {
    case cpuAvx2: return "avx2";
    case cpuFma: return "fma";
    case cpuPopcnt: return "popcnt";
    case cpuBmi: return "bmi";
    }
    return "?";
}

}  // namespace kinetra_common
