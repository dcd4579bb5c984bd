// The vector path: four frames at once in AVX2 doubles, with SLEEF's
// vectorised sine and cosine. Built with AVX2 and FMA code generation where
// the compiler and SLEEF allow (KINETRA_ANIMATION_AVX2); used only where
// the processor has both. Elsewhere (the MinGW build, other processors) the
// scalar code poses every frame.
#include <cstddef>
#include <cstdint>

#include "animation/bvh_pose_kernel.h"

#if defined(KINETRA_ANIMATION_AVX2)
#include <immintrin.h>
#include <sleef.h>

namespace Kinetra_Animation {
namespace {

struct Lanes {
    __m256d v;
    Lanes() = default;
    Lanes(double value) : v(_mm256_set1_pd(value)) {}  // NOLINT: broadcasts, as a double would convert
    explicit Lanes(__m256d value) : v(value) {}
};
inline Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm256_add_pd(a.v, b.v)); }
inline Lanes operator-(Lanes a, Lanes b) { return Lanes(_mm256_sub_pd(a.v, b.v)); }
inline Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm256_mul_pd(a.v, b.v)); }

struct VectorSinCos {
    void operator()(Lanes angle, Lanes& s, Lanes& c) const {
        const Sleef___m256d_2 both = Sleef_sincosd4_u10avx2(angle.v);
        s = Lanes(both.x);
        c = Lanes(both.y);
    }
};

}  // namespace

namespace detail {

bool vectorPathAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

int vectorScratchDoubles(int jointCount) { return jointCount * 12 * 4 + 4; }

void poseWorldFourFrames(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                         double* scratch) {
    // Lanes need 32-byte alignment; the scratch has room to shift by up to 3 doubles.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(scratch);
    Lanes* const laneRotations = reinterpret_cast<Lanes*>((address + 31) & ~static_cast<std::uintptr_t>(31));
    Lanes* const laneTranslations = laneRotations + 9 * plan.jointCount;
    const std::size_t stride = static_cast<std::size_t>(plan.stride);
    const float* const f0 = firstFrame;
    const float* const f1 = f0 + stride;
    const float* const f2 = f1 + stride;
    const float* const f3 = f2 + stride;
    const auto load = [=](int column) {
        return Lanes(_mm256_cvtps_pd(_mm_set_ps(f3[column], f2[column], f1[column], f0[column])));
    };
    poseWorld<Lanes>(plan, load, VectorSinCos{}, laneRotations, laneTranslations);

    const std::size_t joints = static_cast<std::size_t>(plan.jointCount);
    alignas(32) double lane[4];
    for (std::size_t e = 0; e < joints * 9; ++e) {
        _mm256_store_pd(lane, laneRotations[e].v);
        for (std::size_t k = 0; k < 4; ++k) rotations[k * joints * 9 + e] = lane[k];
    }
    for (std::size_t e = 0; e < joints * 3; ++e) {
        _mm256_store_pd(lane, laneTranslations[e].v);
        for (std::size_t k = 0; k < 4; ++k) translations[k * joints * 3 + e] = lane[k];
    }
}

}  // namespace detail
}  // namespace Kinetra_Animation

#else

namespace Kinetra_Animation {
namespace detail {

bool vectorPathAvailable() { return false; }
int vectorScratchDoubles(int) { return 0; }
void poseWorldFourFrames(const PlanView&, const float*, double*, double*, double*) {}

}  // namespace detail
}  // namespace Kinetra_Animation

#endif
