#include "rotation/rotation_vector.h"

#include <algorithm>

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

namespace {

// atan2(y, x) within 3e-10 radians, for angles written as floats: the
// ratio of the smaller to the larger magnitude brought within tan(pi / 8)
// of 0 (past it, (t - 1) / (t + 1) and pi / 4 added), there atan(u) / u as
// a polynomial in u^2 (fitted to it on that range), then the octant put
// back. Finite numbers only.
__m256d atan2FloatLanes(__m256d y, __m256d x) {
    const __m256d signs = _mm256_set1_pd(-0.0);
    const __m256d ay = _mm256_andnot_pd(signs, y), ax = _mm256_andnot_pd(signs, x);
    const __m256d swap = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    const __m256d small = _mm256_blendv_pd(ay, ax, swap), large = _mm256_blendv_pd(ax, ay, swap);
    const __m256d beyond = _mm256_cmp_pd(small, _mm256_mul_pd(large, _mm256_set1_pd(0.41421356237309503)), _CMP_GT_OQ);
    const __m256d numerator = _mm256_blendv_pd(small, _mm256_sub_pd(small, large), beyond);
    const __m256d denominator = _mm256_blendv_pd(large, _mm256_add_pd(small, large), beyond);
    // 0 / 0 (both numbers 0) is taken as 0.
    const __m256d u = _mm256_and_pd(_mm256_cmp_pd(denominator, _mm256_setzero_pd(), _CMP_NEQ_OQ),
                                    _mm256_div_pd(numerator, denominator));
    const __m256d s = _mm256_mul_pd(u, u);
    __m256d p = _mm256_set1_pd(-0.06040511515134268);
    p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(0.1057594627178704));
    p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(-0.1424045626343193));
    p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(0.19998240150994115));
    p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(-0.3333330814028367));
    p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(0.9999999994172373));
    __m256d r = _mm256_fmadd_pd(u, p, _mm256_and_pd(beyond, _mm256_set1_pd(pi / 4)));
    r = _mm256_blendv_pd(r, _mm256_sub_pd(_mm256_set1_pd(pi / 2), r), swap);
    // x of negative sign: the other side; then y's sign.
    r = _mm256_blendv_pd(r, _mm256_sub_pd(_mm256_set1_pd(pi), r), x);
    return _mm256_xor_pd(r, _mm256_and_pd(signs, y));
}

// The arc tangent for `Real` results: SLEEF's within 3.5 ulp for double,
// the polynomial above for float.
__m256d atan2Lanes(__m256d y, __m256d x, double) { return Sleef_atan2d4_u35avx2(y, x); }
__m256d atan2Lanes(__m256d y, __m256d x, float) { return atan2FloatLanes(y, x); }

// Four quaternions, one register a component: w, x, y, z of rotations r
// .. r + 3, read four numbers at a time (rows r0 .. r3) and transposed.
void transposeQuaternions(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d& w, __m256d& x, __m256d& y,
                          __m256d& z) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    w = _mm256_permute2f128_pd(t0, t2, 0x20);
    y = _mm256_permute2f128_pd(t0, t2, 0x31);
    x = _mm256_permute2f128_pd(t1, t3, 0x20);
    z = _mm256_permute2f128_pd(t1, t3, 0x31);
}
void loadQuaternions(const double* q, __m256d& w, __m256d& x, __m256d& y, __m256d& z) {
    transposeQuaternions(_mm256_loadu_pd(q), _mm256_loadu_pd(q + 4), _mm256_loadu_pd(q + 8), _mm256_loadu_pd(q + 12), w,
                         x, y, z);
}
void loadQuaternions(const float* q, __m256d& w, __m256d& x, __m256d& y, __m256d& z) {
    const __m256 r01 = _mm256_loadu_ps(q), r23 = _mm256_loadu_ps(q + 8);
    transposeQuaternions(_mm256_cvtps_pd(_mm256_castps256_ps128(r01)), _mm256_cvtps_pd(_mm256_extractf128_ps(r01, 1)),
                         _mm256_cvtps_pd(_mm256_castps256_ps128(r23)), _mm256_cvtps_pd(_mm256_extractf128_ps(r23, 1)),
                         w, x, y, z);
}

template <typename Real>
std::size_t quaternionToEulerStepsLanes(const Real* q, const Axes& axes, double* principal, double* cosines,
                                        unsigned char* choices, double* turns, std::size_t stride, std::size_t count) {
    const int i = axes.first, j = axes.second, k = axes.third;
    const __m256d parity = _mm256_set1_pd(axes.parity);
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d halfTurn = _mm256_set1_pd(pi), fullTurn = _mm256_set1_pd(2 * pi);
    const __m256d shortest = _mm256_set1_pd(shortestLength * shortestLength);
    // Without choices, the principal angles alone.
    const bool steps = choices != nullptr;
    // The rotation before each lane's: the last lane of the block before.
    __m256d last[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        __m256d w, x, y, z;
        loadQuaternions(q + 4 * r, w, x, y, z);
        const __m256d squared =
            _mm256_fmadd_pd(w, w, _mm256_fmadd_pd(x, x, _mm256_fmadd_pd(y, y, _mm256_mul_pd(z, z))));
        // A NaN or infinite number makes the squared length no finite number.
        const __m256d good =
            _mm256_and_pd(_mm256_cmp_pd(squared, shortest, _CMP_GE_OQ),
                          _mm256_cmp_pd(_mm256_sub_pd(squared, squared), _mm256_setzero_pd(), _CMP_EQ_OQ));
        if (_mm256_movemask_pd(good) != 15) break;
        const __m256d inverse = _mm256_div_pd(one, _mm256_sqrt_pd(squared));
        w = _mm256_mul_pd(w, inverse);
        x = _mm256_mul_pd(x, inverse);
        y = _mm256_mul_pd(y, inverse);
        z = _mm256_mul_pd(z, inverse);
        // The five matrix elements the angles need, as quaternionToEulerVector.
        const __m256d v[3] = {x, y, z};
        const auto square = [&](int a) { return _mm256_mul_pd(v[a], v[a]); };
        // As quaternionToMatrix: m[a][a] = 1 - 2 (b^2 + c^2) for the other
        // two axes b < c, and m[a][b] = 2 (v_a v_b -+ w v_c), minus where b
        // follows a cyclically.
        const auto diagonal = [&](int a) {
            const int b = a == 0 ? 1 : 0, c = a == 2 ? 1 : 2;
            return _mm256_fnmadd_pd(two, _mm256_add_pd(square(b), square(c)), one);
        };
        const auto offDiagonal = [&](int a, int b) {
            const int c = 3 - a - b;
            const __m256d product = _mm256_mul_pd(v[std::min(a, b)], v[std::max(a, b)]);
            const __m256d wc = _mm256_mul_pd(w, v[c]);
            return _mm256_mul_pd(two, b == (a + 1) % 3 ? _mm256_sub_pd(product, wc) : _mm256_add_pd(product, wc));
        };
        const __m256d mii = diagonal(i), mkk = diagonal(k);
        const __m256d mij = offDiagonal(i, j), mjk = offDiagonal(j, k), mik = offDiagonal(i, k);
        const __m256d cosine = _mm256_sqrt_pd(_mm256_fmadd_pd(mii, mii, _mm256_mul_pd(mij, mij)));
        __m256d now[3];
        now[0] = atan2Lanes(_mm256_mul_pd(parity, _mm256_sub_pd(_mm256_setzero_pd(), mjk)), mkk, Real());
        now[1] = atan2Lanes(_mm256_mul_pd(parity, mik), cosine, Real());
        now[2] = atan2Lanes(_mm256_mul_pd(parity, _mm256_sub_pd(_mm256_setzero_pd(), mij)), mii, Real());
        for (int a = 0; a < 3; ++a) _mm256_storeu_pd(principal + a * stride + r, now[a]);
        _mm256_storeu_pd(cosines + r, cosine);
        if (!steps) continue;
        // As continuityStepsVector, against each lane's rotation before,
        // with half the work: from the twin before, the steps to this
        // rotation's twin are those from the principal triple before to
        // this principal triple (the middle one negated), and the steps to
        // this principal triple those to this twin less a half turn (the
        // middle one negated), so the costs are the same two swapped.
        __m256d before[3];
        for (int a = 0; a < 3; ++a) {
            // (last[3], now[0], now[1], now[2]) of this angle.
            const __m256d shifted = _mm256_permute4x64_pd(now[a], 0x90);  // (n0, n0, n1, n2)
            before[a] = _mm256_blend_pd(shifted, _mm256_permute4x64_pd(last[a], 0xFF), 1);
            last[a] = now[a];
        }
        const __m256d toPrincipal[3] = {_mm256_sub_pd(now[0], before[0]), _mm256_sub_pd(now[1], before[1]),
                                        _mm256_sub_pd(now[2], before[2])};
        const __m256d toTwin[3] = {_mm256_sub_pd(_mm256_add_pd(now[0], halfTurn), before[0]),
                                   _mm256_sub_pd(_mm256_sub_pd(halfTurn, now[1]), before[1]),
                                   _mm256_sub_pd(_mm256_add_pd(now[2], halfTurn), before[2])};
        __m256d cost[2], whole[2][3];
        for (int c = 0; c < 2; ++c) {
            const __m256d* step = c == 0 ? toPrincipal : toTwin;
            cost[c] = _mm256_setzero_pd();
            for (int a = 0; a < 3; ++a) {
                whole[c][a] = nearestTurnsLanes(step[a]);
                const __m256d rest = _mm256_fnmadd_pd(fullTurn, whole[c][a], step[a]);
                cost[c] = _mm256_fmadd_pd(rest, rest, cost[c]);
            }
        }
        const __m256d twin[2] = {_mm256_cmp_pd(cost[1], cost[0], _CMP_LT_OQ),
                                 _mm256_cmp_pd(cost[0], cost[1], _CMP_LT_OQ)};
        const __m256d oneTurn = _mm256_set1_pd(1.0), negate = _mm256_set1_pd(-0.0);
        // From the twin before: to this principal triple, and to this twin.
        const __m256d fromTwin[2][3] = {{_mm256_sub_pd(whole[1][0], oneTurn), _mm256_xor_pd(whole[1][1], negate),
                                         _mm256_sub_pd(whole[1][2], oneTurn)},
                                        {whole[0][0], _mm256_xor_pd(whole[0][1], negate), whole[0][2]}};
        for (int p = 0; p < 2; ++p) {
            const int mask = _mm256_movemask_pd(twin[p]);
            for (std::size_t n = 0; n < 4; ++n)
                choices[p * stride + r + n] = static_cast<unsigned char>((mask >> n) & 1);
            for (int a = 0; a < 3; ++a) {
                const __m256d chosen = p == 0 ? _mm256_blendv_pd(whole[0][a], whole[1][a], twin[0])
                                              : _mm256_blendv_pd(fromTwin[0][a], fromTwin[1][a], twin[1]);
                _mm256_storeu_pd(turns + (3 * p + a) * stride + r, chosen);
            }
        }
    }
    return r;
}

}  // namespace

std::size_t quaternionToEulerSteps(const double* q, const Axes& axes, double* principal, double* cosines,
                                   unsigned char* choices, double* turns, std::size_t stride, std::size_t count) {
    return quaternionToEulerStepsLanes(q, axes, principal, cosines, choices, turns, stride, count);
}
std::size_t quaternionToEulerSteps(const float* q, const Axes& axes, double* principal, double* cosines,
                                   unsigned char* choices, double* turns, std::size_t stride, std::size_t count) {
    return quaternionToEulerStepsLanes(q, axes, principal, cosines, choices, turns, stride, count);
}

#else

bool vectorAvailable() { return false; }
void continuityStepsVector(const double*, std::size_t, unsigned char*, double*, std::size_t) {}
void nearestTriplesVector(const double*, const double*, double*, std::size_t) {}
void eulerToQuaternionVector(const double*, const Axes&, double*, std::size_t) {}
void eulerToQuaternionVector(const float*, const Axes&, float*, std::size_t) {}
void quaternionToEulerVector(const double*, const Axes&, double*, double*, std::size_t) {}
std::size_t quaternionToEulerSteps(const double*, const Axes&, double*, double*, unsigned char*, double*, std::size_t,
                                   std::size_t) {
    return 0;
}
std::size_t quaternionToEulerSteps(const float*, const Axes&, double*, double*, unsigned char*, double*, std::size_t,
                                   std::size_t) {
    return 0;
}

#endif

}  // namespace rotation
}  // namespace Kinetra_Animation
