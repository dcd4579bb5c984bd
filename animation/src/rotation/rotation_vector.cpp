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

namespace {

// Four rotations' numbers, one register a component.
struct Quaternions {
    __m256d w, x, y, z;
};

// Lanes where every one of `n` components is finite.
__m256d finiteLanes(const __m256d* v, int n) {
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (int c = 0; c < n; ++c) {
        // x - x is 0 for finite x, NaN for NaN and infinities.
        all = _mm256_and_pd(all, _mm256_cmp_pd(_mm256_sub_pd(v[c], v[c]), _mm256_setzero_pd(), _CMP_EQ_OQ));
    }
    return all;
}

__m256d dot3(const __m256d* a, const __m256d* b) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a[0], b[0]), _mm256_mul_pd(a[1], b[1])),
                         _mm256_mul_pd(a[2], b[2]));
}

// As matrixToQuaternion: w from the trace where it is positive, else from
// the largest diagonal element's axis, w >= 0; not normalised.
Quaternions matrixToQuaternionLanes(const __m256d m[3][3]) {
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), quarter = _mm256_set1_pd(0.25);
    const __m256d trace = _mm256_add_pd(_mm256_add_pd(m[0][0], m[1][1]), m[2][2]);
    const __m256d byTrace = _mm256_cmp_pd(trace, zero, _CMP_GT_OQ);
    const __m256d second = _mm256_cmp_pd(m[1][1], m[0][0], _CMP_GT_OQ);
    const __m256d largest = _mm256_blendv_pd(m[0][0], m[1][1], second);
    const __m256d third = _mm256_cmp_pd(m[2][2], largest, _CMP_GT_OQ);
    const __m256d first = _mm256_andnot_pd(_mm256_or_pd(second, third), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
    const __m256d onlySecond = _mm256_andnot_pd(third, second);
    // Per case: the square root's argument, and the numerators of the
    // components other than the case's own (which is s / 4).
    const __m256d argW = _mm256_add_pd(trace, one);
    const __m256d arg0 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[0][0]), m[1][1]), m[2][2]));
    const __m256d arg1 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[1][1]), m[2][2]), m[0][0]));
    const __m256d arg2 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[2][2]), m[0][0]), m[1][1]));
    const __m256d d21 = _mm256_sub_pd(m[2][1], m[1][2]), d02 = _mm256_sub_pd(m[0][2], m[2][0]),
                  d10 = _mm256_sub_pd(m[1][0], m[0][1]);
    const __m256d s10 = _mm256_add_pd(m[1][0], m[0][1]), s20 = _mm256_add_pd(m[2][0], m[0][2]),
                  s21 = _mm256_add_pd(m[2][1], m[1][2]);
    const auto pick = [&](__m256d w, __m256d a0, __m256d a1, __m256d a2) {
        // The case of axis 2 unless another applies.
        __m256d v = _mm256_blendv_pd(a2, a1, onlySecond);
        v = _mm256_blendv_pd(v, a0, first);
        return _mm256_blendv_pd(v, w, byTrace);
    };
    const __m256d argument = pick(argW, arg0, arg1, arg2);
    const __m256d s = _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_sqrt_pd(argument));
    const __m256d own = _mm256_mul_pd(s, quarter);
    // Numerators of w, x, y, z: the case's own component marked by NaN-free
    // placeholders and replaced below.
    const __m256d nw = pick(zero, d21, d02, d10);
    const __m256d nx = pick(d21, zero, s10, s20);
    const __m256d ny = pick(d02, s10, zero, s21);
    const __m256d nz = pick(d10, s20, s21, zero);
    const __m256d positive = _mm256_cmp_pd(s, zero, _CMP_GT_OQ);
    const auto divided = [&](__m256d numerator) { return _mm256_and_pd(positive, _mm256_div_pd(numerator, s)); };
    Quaternions q;
    q.w = _mm256_blendv_pd(divided(nw), own, byTrace);
    q.x = _mm256_blendv_pd(divided(nx), own, _mm256_andnot_pd(byTrace, first));
    q.y = _mm256_blendv_pd(divided(ny), own, _mm256_andnot_pd(byTrace, onlySecond));
    q.z = _mm256_blendv_pd(divided(nz), own,
                           _mm256_andnot_pd(_mm256_or_pd(byTrace, _mm256_or_pd(first, onlySecond)),
                                            _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
    // w >= 0.
    const __m256d flip = _mm256_and_pd(_mm256_cmp_pd(q.w, zero, _CMP_LT_OQ), _mm256_set1_pd(-0.0));
    q.w = _mm256_xor_pd(q.w, flip);
    q.x = _mm256_xor_pd(q.x, flip);
    q.y = _mm256_xor_pd(q.y, flip);
    q.z = _mm256_xor_pd(q.z, flip);
    return q;
}

// Normalises q; `good` loses the lanes shorter than shortestLength.
void normaliseLanes(Quaternions& q, __m256d& good) {
    const __m256d squared = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(q.w, q.w), _mm256_mul_pd(q.x, q.x)), _mm256_mul_pd(q.y, q.y)),
        _mm256_mul_pd(q.z, q.z));
    const __m256d length = _mm256_sqrt_pd(squared);
    good = _mm256_and_pd(good, _mm256_cmp_pd(length, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
    q.w = _mm256_div_pd(q.w, length);
    q.x = _mm256_div_pd(q.x, length);
    q.y = _mm256_div_pd(q.y, length);
    q.z = _mm256_div_pd(q.z, length);
}

// Element (r, c) of a 3x3 matrix in `form`'s order.
std::size_t matrixIndex(const RotationForm& form, int r, int c) {
    return static_cast<std::size_t>(form.matrixOrder == MatrixOrder::ColumnMajor ? c * 3 + r : r * 3 + c);
}

// As decode, four rotations of `size` numbers each; `good` marks the lanes
// decode takes.
template <typename Real>
Quaternions decodeLanes(const Real* in, const RotationForm& form, __m256d& good) {
    const std::size_t size = static_cast<std::size_t>(rotationSize(form.kind));
    __m256d v[9] = {};
    for (std::size_t c = 0; c < size; ++c) v[c] = gather(in + c, size);
    good = finiteLanes(v, static_cast<int>(size));
    // Non-finite lanes made harmless for the arithmetic below.
    for (std::size_t c = 0; c < size; ++c) v[c] = _mm256_and_pd(good, v[c]);
    Quaternions q;
    switch (form.kind) {
    case RotationKind::Quaternion:
        q = {v[0], v[1], v[2], v[3]};
        normaliseLanes(q, good);
        return q;
    case RotationKind::RotationVector: {
        const __m256d angle = _mm256_sqrt_pd(dot3(v, v));
        const Sleef___m256d_2 half = Sleef_sincosd4_u10avx2(_mm256_mul_pd(angle, _mm256_set1_pd(0.5)));
        const __m256d small = _mm256_cmp_pd(angle, _mm256_set1_pd(1e-6), _CMP_LT_OQ);
        const __m256d series =
            _mm256_sub_pd(_mm256_set1_pd(0.5), _mm256_div_pd(_mm256_mul_pd(angle, angle), _mm256_set1_pd(48.0)));
        const __m256d scale = _mm256_blendv_pd(_mm256_div_pd(half.x, angle), series, small);
        q = {half.y, _mm256_mul_pd(v[0], scale), _mm256_mul_pd(v[1], scale), _mm256_mul_pd(v[2], scale)};
        return q;
    }
    case RotationKind::Matrix: {
        __m256d m[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] = v[matrixIndex(form, r, c)];
        }
        q = matrixToQuaternionLanes(m);
        normaliseLanes(q, good);
        return q;
    }
    default: {
        // 6D: the columns made orthonormal, the third their cross product.
        __m256d x[3] = {v[0], v[1], v[2]}, y[3] = {v[3], v[4], v[5]};
        const __m256d xLength = _mm256_sqrt_pd(dot3(x, x));
        good = _mm256_and_pd(good, _mm256_cmp_pd(xLength, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
        for (__m256d& c : x) c = _mm256_div_pd(c, xLength);
        const __m256d along = dot3(x, y);
        for (int n = 0; n < 3; ++n) y[n] = _mm256_sub_pd(y[n], _mm256_mul_pd(along, x[n]));
        const __m256d yLength = _mm256_sqrt_pd(dot3(y, y));
        good = _mm256_and_pd(good, _mm256_cmp_pd(yLength, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
        for (__m256d& c : y) c = _mm256_div_pd(c, yLength);
        __m256d m[3][3];
        for (int r = 0; r < 3; ++r) {
            m[r][0] = x[r];
            m[r][1] = y[r];
        }
        m[0][2] = _mm256_sub_pd(_mm256_mul_pd(x[1], y[2]), _mm256_mul_pd(x[2], y[1]));
        m[1][2] = _mm256_sub_pd(_mm256_mul_pd(x[2], y[0]), _mm256_mul_pd(x[0], y[2]));
        m[2][2] = _mm256_sub_pd(_mm256_mul_pd(x[0], y[1]), _mm256_mul_pd(x[1], y[0]));
        q = matrixToQuaternionLanes(m);
        normaliseLanes(q, good);
        return q;
    }
    }
}

// As encode, four unit quaternions into `form` (not Euler angles).
template <typename Real>
void encodeLanes(const Quaternions& q, const RotationForm& form, Real* out) {
    const std::size_t size = static_cast<std::size_t>(rotationSize(form.kind));
    __m256d v[9] = {};
    if (form.kind == RotationKind::Quaternion) {
        v[0] = q.w;
        v[1] = q.x;
        v[2] = q.y;
        v[3] = q.z;
    } else if (form.kind == RotationKind::RotationVector) {
        const __m256d flip = _mm256_and_pd(_mm256_cmp_pd(q.w, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd(-0.0));
        const __m256d w = _mm256_xor_pd(q.w, flip);
        const __m256d axis[3] = {_mm256_xor_pd(q.x, flip), _mm256_xor_pd(q.y, flip), _mm256_xor_pd(q.z, flip)};
        const __m256d sine = _mm256_sqrt_pd(dot3(axis, axis));
        const __m256d angle = _mm256_mul_pd(_mm256_set1_pd(2.0), Sleef_atan2d4_u10avx2(sine, w));
        const __m256d small = _mm256_cmp_pd(sine, _mm256_set1_pd(1e-9), _CMP_LT_OQ);
        const __m256d scale =
            _mm256_blendv_pd(_mm256_div_pd(angle, sine), _mm256_div_pd(_mm256_set1_pd(2.0), w), small);
        for (int n = 0; n < 3; ++n) v[n] = _mm256_mul_pd(axis[n], scale);
    } else {
        const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
        const __m256d xx = _mm256_mul_pd(q.x, q.x), yy = _mm256_mul_pd(q.y, q.y), zz = _mm256_mul_pd(q.z, q.z);
        const __m256d xy = _mm256_mul_pd(q.x, q.y), xz = _mm256_mul_pd(q.x, q.z), yz = _mm256_mul_pd(q.y, q.z);
        const __m256d wx = _mm256_mul_pd(q.w, q.x), wy = _mm256_mul_pd(q.w, q.y), wz = _mm256_mul_pd(q.w, q.z);
        __m256d m[3][3];
        m[0][0] = _mm256_sub_pd(one, _mm256_mul_pd(two, _mm256_add_pd(yy, zz)));
        m[0][1] = _mm256_mul_pd(two, _mm256_sub_pd(xy, wz));
        m[0][2] = _mm256_mul_pd(two, _mm256_add_pd(xz, wy));
        m[1][0] = _mm256_mul_pd(two, _mm256_add_pd(xy, wz));
        m[1][1] = _mm256_sub_pd(one, _mm256_mul_pd(two, _mm256_add_pd(xx, zz)));
        m[1][2] = _mm256_mul_pd(two, _mm256_sub_pd(yz, wx));
        m[2][0] = _mm256_mul_pd(two, _mm256_sub_pd(xz, wy));
        m[2][1] = _mm256_mul_pd(two, _mm256_add_pd(yz, wx));
        m[2][2] = _mm256_sub_pd(one, _mm256_mul_pd(two, _mm256_add_pd(xx, yy)));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (form.kind == RotationKind::Matrix) {
                    v[matrixIndex(form, r, c)] = m[r][c];
                } else if (c < 2) {
                    v[c * 3 + r] = m[r][c];
                }
            }
        }
    }
    for (std::size_t c = 0; c < size; ++c) scatter(v[c], out + c, size);
}

template <typename Real>
std::size_t convertFormsLanes(const Real* in, const RotationForm& from, Real* out, const RotationForm& to,
                              std::size_t count) {
    const std::size_t inSize = static_cast<std::size_t>(rotationSize(from.kind));
    const std::size_t outSize = static_cast<std::size_t>(rotationSize(to.kind));
    if (from.kind == RotationKind::Euler || to.kind == RotationKind::Euler) return 0;
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        __m256d good;
        const Quaternions q = decodeLanes(in + r * inSize, from, good);
        if (_mm256_movemask_pd(good) != 15) break;
        encodeLanes(q, to, out + r * outSize);
    }
    return r;
}

}  // namespace

std::size_t convertFormsVector(const double* in, const RotationForm& from, double* out, const RotationForm& to,
                               std::size_t count) {
    return convertFormsLanes(in, from, out, to, count);
}
std::size_t convertFormsVector(const float* in, const RotationForm& from, float* out, const RotationForm& to,
                               std::size_t count) {
    return convertFormsLanes(in, from, out, to, count);
}

#else

bool vectorAvailable() { return false; }
void continuityStepsVector(const double*, std::size_t, unsigned char*, double*, std::size_t) {}
void nearestTriplesVector(const double*, const double*, double*, std::size_t) {}
void eulerToQuaternionVector(const double*, const Axes&, double*, std::size_t) {}
void eulerToQuaternionVector(const float*, const Axes&, float*, std::size_t) {}
void quaternionToEulerVector(const double*, const Axes&, double*, double*, std::size_t) {}
std::size_t convertFormsVector(const double*, const RotationForm&, double*, const RotationForm&, std::size_t) {
    return 0;
}
std::size_t quaternionToEulerSteps(const double*, const Axes&, double*, double*, unsigned char*, double*, std::size_t,
                                   std::size_t) {
    return 0;
}
std::size_t quaternionToEulerSteps(const float*, const Axes&, double*, double*, unsigned char*, double*, std::size_t,
                                   std::size_t) {
    return 0;
}
std::size_t convertFormsVector(const float*, const RotationForm&, float*, const RotationForm&, std::size_t) {
    return 0;
}

#endif

}  // namespace rotation
}  // namespace Kinetra_Animation
