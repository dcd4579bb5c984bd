// The vector path: four frames at once in AVX2 doubles, with SLEEF's
// vectorised sine and cosine (the 3.5-ulp ones: ample for positions, and
// faster than the 1-ulp ones): the kernel "avx2" of the family "pose".
// Built with AVX2 and FMA code generation where the compiler and SLEEF
// allow (KINETRA_ANIMATION_AVX2): the whole file, by compiler flags rather
// than a target region, since sleef.h declares its AVX2 functions only
// where __AVX2__ is defined. Run only where the processor has both.
// Elsewhere (the MinGW build, other processors) the scalar code poses every
// frame.
#include <cstddef>
#include <cstdint>

#include "pose/pose_kernel.h"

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

// Lanes of `count` quantities to frame k's run out + k * step: four
// quantities at a time by a 4x4 transpose, so that every store is a whole
// vector, and the rest lane by lane.
void scatterAll(const Lanes* lanes, std::size_t count, double* out, std::size_t step) {
    std::size_t e = 0;
    for (; e + 4 <= count; e += 4) {
        const __m256d low01 = _mm256_unpacklo_pd(lanes[e].v, lanes[e + 1].v);   // a0 b0 a2 b2
        const __m256d high01 = _mm256_unpackhi_pd(lanes[e].v, lanes[e + 1].v);  // a1 b1 a3 b3
        const __m256d low23 = _mm256_unpacklo_pd(lanes[e + 2].v, lanes[e + 3].v);
        const __m256d high23 = _mm256_unpackhi_pd(lanes[e + 2].v, lanes[e + 3].v);
        _mm256_storeu_pd(out + e, _mm256_permute2f128_pd(low01, low23, 0x20));
        _mm256_storeu_pd(out + step + e, _mm256_permute2f128_pd(high01, high23, 0x20));
        _mm256_storeu_pd(out + 2 * step + e, _mm256_permute2f128_pd(low01, low23, 0x31));
        _mm256_storeu_pd(out + 3 * step + e, _mm256_permute2f128_pd(high01, high23, 0x31));
    }
    for (; e < count; ++e) scatter(lanes[e], out + e, step);
}

// The four frames' values of every column as lanes, converted to double
// once: four columns at a time by a 4x4 transpose of whole-row loads, the
// rest one by one.
void transposeFrames(const float* f, std::size_t stride, Lanes* columns) {
    std::size_t c = 0;
    for (; c + 4 <= stride; c += 4) {
        __m128 r0 = _mm_loadu_ps(f + c);
        __m128 r1 = _mm_loadu_ps(f + stride + c);
        __m128 r2 = _mm_loadu_ps(f + 2 * stride + c);
        __m128 r3 = _mm_loadu_ps(f + 3 * stride + c);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        columns[c] = Lanes(_mm256_cvtps_pd(r0));
        columns[c + 1] = Lanes(_mm256_cvtps_pd(r1));
        columns[c + 2] = Lanes(_mm256_cvtps_pd(r2));
        columns[c + 3] = Lanes(_mm256_cvtps_pd(r3));
    }
    for (; c < stride; ++c) {
        const float* const v = f + c;
        columns[c] = Lanes(_mm256_cvtps_pd(_mm_set_ps(v[3 * stride], v[2 * stride], v[stride], v[0])));
    }
}

}  // namespace

namespace detail {

int vectorScratchDoubles(int jointCount, int rotationChannels, int stride) {
    return (jointCount * 12 + rotationChannels * 2 + stride) * blockFrames + 4;
}

void poseWorldBlockAvx2(const PlanView& plan, const float* firstFrame, double* rotations, double* translations,
                        double* scratch) {
    // Lanes need 32-byte alignment; the scratch has room to shift by up to 3 doubles.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(scratch);
    Lanes* const laneRotations = reinterpret_cast<Lanes*>((address + 31) & ~static_cast<std::uintptr_t>(31));
    Lanes* const laneTranslations = laneRotations + 9 * plan.jointCount;
    Lanes* const sines = laneTranslations + 3 * plan.jointCount;
    Lanes* const cosines = sines + plan.rotationCount;
    Lanes* const columns = cosines + plan.rotationCount;
    transposeFrames(firstFrame, static_cast<std::size_t>(plan.stride), columns);
    const auto load = [columns](int column) { return columns[column]; };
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
    if (rotations != nullptr) scatterAll(laneRotations, joints * 9, rotations, joints * 9);
    scatterAll(laneTranslations, joints * 3, translations, joints * 3);
}

}  // namespace detail
}  // namespace Kinetra_Animation

#endif
