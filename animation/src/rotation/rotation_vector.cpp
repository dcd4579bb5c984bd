#include "rotation/rotation_vector.h"

#if defined(KINETRA_ANIMATION_AVX2)
#include <immintrin.h>
#include <sleef.h>
#endif

namespace Kinetra_Animation {
namespace rotation {

#if defined(KINETRA_ANIMATION_AVX2)

namespace {

// Four numbers of one component, `stride` apart.
template <typename Real>
__m256d gather(const Real* values, std::size_t stride) {
    return _mm256_set_pd(static_cast<double>(values[3 * stride]), static_cast<double>(values[2 * stride]),
                         static_cast<double>(values[stride]), static_cast<double>(values[0]));
}

template <typename Real>
void scatter(__m256d four, Real* values, std::size_t stride) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, four);
    for (std::size_t n = 0; n < 4; ++n) values[n * stride] = static_cast<Real>(lanes[n]);
}

template <typename Real>
void eulerToQuaternionLanes(const Real* angles, const Axes& axes, Real* q, std::size_t count) {
    const __m256d half = _mm256_set1_pd(radians / 2);
    const __m256d parity = _mm256_set1_pd(axes.parity);
    for (std::size_t r = 0; r < count; r += 4) {
        const Real* in = angles + 3 * r;
        const Sleef___m256d_2 first = Sleef_sincosd4_u10avx2(_mm256_mul_pd(gather(in, 3), half));
        const Sleef___m256d_2 second = Sleef_sincosd4_u10avx2(_mm256_mul_pd(gather(in + 1, 3), half));
        const Sleef___m256d_2 third = Sleef_sincosd4_u10avx2(_mm256_mul_pd(gather(in + 2, 3), half));
        const __m256d s0 = first.x, c0 = first.y, s1 = second.x, c1 = second.y, s2 = third.x, c2 = third.y;
        // As eulerToQuaternion: (c0 + s0 e_i)(c1 + s1 e_j)(c2 + s2 e_k).
        const __m256d c0c1 = _mm256_mul_pd(c0, c1), s0s1 = _mm256_mul_pd(s0, s1);
        const __m256d s0c1 = _mm256_mul_pd(s0, c1), c0s1 = _mm256_mul_pd(c0, s1);
        const __m256d ps2 = _mm256_mul_pd(parity, s2), pc2 = _mm256_mul_pd(parity, c2);
        __m256d v[4];
        v[0] = _mm256_fnmadd_pd(s0s1, ps2, _mm256_mul_pd(c0c1, c2));
        v[1 + axes.first] = _mm256_fmadd_pd(c0s1, ps2, _mm256_mul_pd(s0c1, c2));
        v[1 + axes.second] = _mm256_fnmadd_pd(s0c1, ps2, _mm256_mul_pd(c0s1, c2));
        v[1 + axes.third] = _mm256_fmadd_pd(s0s1, pc2, _mm256_mul_pd(c0c1, s2));
        for (int n = 0; n < 4; ++n) scatter(v[n], q + 4 * r + n, 4);
    }
}

}  // namespace

bool vectorAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

void eulerToQuaternionVector(const double* angles, const Axes& axes, double* q, std::size_t count) {
    eulerToQuaternionLanes(angles, axes, q, count);
}
void eulerToQuaternionVector(const float* angles, const Axes& axes, float* q, std::size_t count) {
    eulerToQuaternionLanes(angles, axes, q, count);
}

void quaternionToEulerVector(const double* q, const Axes& axes, double* angles, double* cosines, std::size_t count) {
    const int i = axes.first, j = axes.second, k = axes.third;
    const __m256d parity = _mm256_set1_pd(axes.parity);
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    for (std::size_t r = 0; r < count; r += 4) {
        const double* in = q + 4 * r;
        __m256d w = gather(in, 4), x = gather(in + 1, 4), y = gather(in + 2, 4), z = gather(in + 3, 4);
        // Normalised here: the caller has checked the lengths.
        const __m256d squared =
            _mm256_fmadd_pd(w, w, _mm256_fmadd_pd(x, x, _mm256_fmadd_pd(y, y, _mm256_mul_pd(z, z))));
        const __m256d inverse = _mm256_div_pd(one, _mm256_sqrt_pd(squared));
        w = _mm256_mul_pd(w, inverse);
        x = _mm256_mul_pd(x, inverse);
        y = _mm256_mul_pd(y, inverse);
        z = _mm256_mul_pd(z, inverse);
        // The matrix, as quaternionToMatrix.
        const __m256d xx = _mm256_mul_pd(x, x), yy = _mm256_mul_pd(y, y), zz = _mm256_mul_pd(z, z);
        const __m256d xy = _mm256_mul_pd(x, y), xz = _mm256_mul_pd(x, z), yz = _mm256_mul_pd(y, z);
        const __m256d wx = _mm256_mul_pd(w, x), wy = _mm256_mul_pd(w, y), wz = _mm256_mul_pd(w, z);
        __m256d m[3][3];
        m[0][0] = _mm256_fnmadd_pd(two, _mm256_add_pd(yy, zz), one);
        m[0][1] = _mm256_mul_pd(two, _mm256_sub_pd(xy, wz));
        m[0][2] = _mm256_mul_pd(two, _mm256_add_pd(xz, wy));
        m[1][0] = _mm256_mul_pd(two, _mm256_add_pd(xy, wz));
        m[1][1] = _mm256_fnmadd_pd(two, _mm256_add_pd(xx, zz), one);
        m[1][2] = _mm256_mul_pd(two, _mm256_sub_pd(yz, wx));
        m[2][0] = _mm256_mul_pd(two, _mm256_sub_pd(xz, wy));
        m[2][1] = _mm256_mul_pd(two, _mm256_add_pd(yz, wx));
        m[2][2] = _mm256_fnmadd_pd(two, _mm256_add_pd(xx, yy), one);
        const __m256d cosine = _mm256_sqrt_pd(_mm256_fmadd_pd(m[i][i], m[i][i], _mm256_mul_pd(m[i][j], m[i][j])));
        const __m256d a =
            Sleef_atan2d4_u35avx2(_mm256_mul_pd(parity, _mm256_sub_pd(_mm256_setzero_pd(), m[j][k])), m[k][k]);
        const __m256d b = Sleef_atan2d4_u35avx2(_mm256_mul_pd(parity, m[i][k]), cosine);
        const __m256d c =
            Sleef_atan2d4_u35avx2(_mm256_mul_pd(parity, _mm256_sub_pd(_mm256_setzero_pd(), m[i][j])), m[i][i]);
        scatter(a, angles + 3 * r, 3);
        scatter(b, angles + 3 * r + 1, 3);
        scatter(c, angles + 3 * r + 2, 3);
        _mm256_storeu_pd(cosines + r, cosine);
    }
}

namespace {

// As nearestTurns: t / (2 pi) rounded half away from zero, by truncation.
__m256d nearestTurnsLanes(__m256d angle) {
    const __m256d turns = _mm256_mul_pd(angle, _mm256_set1_pd(1 / (2 * pi)));
    const __m256d half = _mm256_blendv_pd(_mm256_set1_pd(0.5), _mm256_set1_pd(-0.5),
                                          _mm256_cmp_pd(turns, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_round_pd(_mm256_add_pd(turns, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

}  // namespace

void continuityStepsVector(const double* principal, std::size_t count, unsigned char* choices, double* turns,
                           std::size_t stride) {
    const __m256d halfTurn = _mm256_set1_pd(pi), fullTurn = _mm256_set1_pd(2 * pi);
    for (std::size_t r = 1; r + 4 <= count; r += 4) {
        __m256d now[2][3], before[2][3];
        for (int k = 0; k < 3; ++k) {
            now[0][k] = gather(principal + 3 * r + k, 3);
            before[0][k] = gather(principal + 3 * (r - 1) + k, 3);
        }
        // The twin (a + pi, pi - b, c + pi).
        now[1][0] = _mm256_add_pd(now[0][0], halfTurn);
        now[1][1] = _mm256_sub_pd(halfTurn, now[0][1]);
        now[1][2] = _mm256_add_pd(now[0][2], halfTurn);
        before[1][0] = _mm256_add_pd(before[0][0], halfTurn);
        before[1][1] = _mm256_sub_pd(halfTurn, before[0][1]);
        before[1][2] = _mm256_add_pd(before[0][2], halfTurn);
        for (int p = 0; p < 2; ++p) {
            __m256d cost[2], whole[2][3];
            for (int c = 0; c < 2; ++c) {
                cost[c] = _mm256_setzero_pd();
                for (int k = 0; k < 3; ++k) {
                    const __m256d step = _mm256_sub_pd(now[c][k], before[p][k]);
                    whole[c][k] = nearestTurnsLanes(step);
                    const __m256d rest = _mm256_sub_pd(step, _mm256_mul_pd(fullTurn, whole[c][k]));
                    cost[c] = _mm256_add_pd(cost[c], _mm256_mul_pd(rest, rest));
                }
            }
            const __m256d twin = _mm256_cmp_pd(cost[1], cost[0], _CMP_LT_OQ);
            const int mask = _mm256_movemask_pd(twin);
            for (std::size_t n = 0; n < 4; ++n)
                choices[p * stride + r + n] = static_cast<unsigned char>((mask >> n) & 1);
            for (int k = 0; k < 3; ++k)
                _mm256_storeu_pd(turns + (3 * p + k) * stride + r, _mm256_blendv_pd(whole[0][k], whole[1][k], twin));
        }
    }
}

void nearestTriplesVector(const double* principal, const double* references, double* angles, std::size_t count) {
    const __m256d halfTurn = _mm256_set1_pd(pi), fullTurn = _mm256_set1_pd(2 * pi);
    for (std::size_t r = 0; r < count; r += 4) {
        __m256d candidates[2][3], reference[3];
        for (int k = 0; k < 3; ++k) {
            candidates[0][k] = gather(principal + 3 * r + k, 3);
            reference[k] = gather(references + 3 * r + k, 3);
        }
        candidates[1][0] = _mm256_add_pd(candidates[0][0], halfTurn);
        candidates[1][1] = _mm256_sub_pd(halfTurn, candidates[0][1]);
        candidates[1][2] = _mm256_add_pd(candidates[0][2], halfTurn);
        __m256d cost[2], moved[2][3];
        for (int c = 0; c < 2; ++c) {
            cost[c] = _mm256_setzero_pd();
            for (int k = 0; k < 3; ++k) {
                // As wrapNear: the angle plus the whole turns nearest the
                // reference's distance from it.
                const __m256d whole = nearestTurnsLanes(_mm256_sub_pd(reference[k], candidates[c][k]));
                moved[c][k] = _mm256_add_pd(candidates[c][k], _mm256_mul_pd(fullTurn, whole));
                const __m256d off = _mm256_sub_pd(moved[c][k], reference[k]);
                cost[c] = _mm256_add_pd(cost[c], _mm256_mul_pd(off, off));
            }
        }
        const __m256d twin = _mm256_cmp_pd(cost[1], cost[0], _CMP_LT_OQ);
        for (int k = 0; k < 3; ++k) scatter(_mm256_blendv_pd(moved[0][k], moved[1][k], twin), angles + 3 * r + k, 3);
    }
}

#else

bool vectorAvailable() { return false; }
void continuityStepsVector(const double*, std::size_t, unsigned char*, double*, std::size_t) {}
void nearestTriplesVector(const double*, const double*, double*, std::size_t) {}
void eulerToQuaternionVector(const double*, const Axes&, double*, std::size_t) {}
void eulerToQuaternionVector(const float*, const Axes&, float*, std::size_t) {}
void quaternionToEulerVector(const double*, const Axes&, double*, double*, std::size_t) {}

#endif

}  // namespace rotation
}  // namespace Kinetra_Animation
