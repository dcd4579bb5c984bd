// The vector path: four frames at once in AVX2 doubles, with SLEEF's
// vectorised sine and cosine (the 3.5-ulp ones: ample for positions, and
// faster than the 1-ulp ones). Built with AVX2 and FMA code generation where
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

// Four frames' values of one quantity, one per lane of an AVX2 vector.
struct Lanes {
    __m256d v;
    Lanes() = default;
    Lanes(double value) : v(_mm256_set1_pd(value)) {}  // NOLINT: broadcasts, as a double would convert
    explicit Lanes(__m256d value) : v(value) {}
};
inline Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm256_add_pd(a.v, b.v)); }
inline Lanes operator-(Lanes a, Lanes b) { return Lanes(_mm256_sub_pd(a.v, b.v)); }
inline Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm256_mul_pd(a.v, b.v)); }

// Sine and cosine, lane by lane.
inline void sinCos(Lanes angle, Lanes& s, Lanes& c) {
    const Sleef___m256d_2 both = Sleef_sincosd4_u35avx2(angle.v);
    s = Lanes(both.x);
    c = Lanes(both.y);
}

constexpr int blockFrames = detail::vectorBlockFrames;
static_assert(blockFrames == 4, "one AVX2 vector of doubles per quantity");

// Lane k of `lanes` to out[k * step], for the four frames.
inline void scatter(Lanes lanes, double* out, std::size_t step) {
    alignas(32) double lane[blockFrames];
    _mm256_store_pd(lane, lanes.v);
    for (std::size_t k = 0; k < blockFrames; ++k) out[k * step] = lane[k];
}

}  // namespace

namespace detail {

const bool vectorPathBuilt = true;

int vectorScratchDoubles(int jointCount, int rotationChannels) {
    return (jointCount * 12 + rotationChannels * 2) * blockFrames + 4;
}

void poseWorldBlock(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                    double* scratch) {
    // Lanes need 32-byte alignment; the scratch has room to shift by up to 3 doubles.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(scratch);
    Lanes* const laneRotations = reinterpret_cast<Lanes*>((address + 31) & ~static_cast<std::uintptr_t>(31));
    Lanes* const laneTranslations = laneRotations + 9 * plan.jointCount;
    Lanes* const sines = laneTranslations + 3 * plan.jointCount;
    Lanes* const cosines = sines + plan.rotationCount;
    const std::size_t stride = static_cast<std::size_t>(plan.stride);
    const float* const f = firstFrame;
    const auto load = [f, stride](int column) {
        const float* const c = f + column;
        return Lanes(_mm256_cvtps_pd(_mm_set_ps(c[3 * stride], c[2 * stride], c[stride], c[0])));
    };
    // Every sine and cosine first, then the matrices: calls into the library
    // clobber the vector registers, and a loop without calls keeps them.
    for (int j = 0; j < plan.jointCount; ++j) {
        const PlanJoint& joint = plan.joints[j];
        if (!joint.needsWorldRotation) continue;
        for (int q = joint.rotationBegin; q < joint.rotationEnd; ++q) {
            sinCos(channelRadians<Lanes>(plan, load, q), sines[q], cosines[q]);
        }
    }
    const auto precomputed = [sines, cosines](int q, Lanes& s, Lanes& c) {
        s = sines[q];
        c = cosines[q];
    };
    poseWorld<Lanes>(plan, load, precomputed, laneRotations, laneTranslations);

    const std::size_t joints = static_cast<std::size_t>(plan.jointCount);
    for (std::size_t e = 0; rotations != nullptr && e < joints * 9; ++e)
        scatter(laneRotations[e], rotations + e, joints * 9);
    for (std::size_t e = 0; e < joints * 3; ++e) scatter(laneTranslations[e], translations + e, joints * 3);
}

}  // namespace detail
}  // namespace Kinetra_Animation

#else

namespace Kinetra_Animation {
namespace detail {

const bool vectorPathBuilt = false;
int vectorScratchDoubles(int, int) { return 0; }
void poseWorldBlock(const PlanView&, const float*, double*, double*, double*) {}

}  // namespace detail
}  // namespace Kinetra_Animation

#endif
