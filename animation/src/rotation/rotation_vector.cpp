#include "rotation/rotation_vector.h"

#include <algorithm>
#include <cfloat>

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

// Four quaternions from one register a component back to w, x, y, z of
// each rotation (the transposition is its own inverse).
void storeQuaternions(__m256d w, __m256d x, __m256d y, __m256d z, double* q) {
    __m256d r0, r1, r2, r3;
    transposeQuaternions(w, x, y, z, r0, r1, r2, r3);
    _mm256_storeu_pd(q, r0);
    _mm256_storeu_pd(q + 4, r1);
    _mm256_storeu_pd(q + 8, r2);
    _mm256_storeu_pd(q + 12, r3);
}
void storeQuaternions(__m256d w, __m256d x, __m256d y, __m256d z, float* q) {
    __m256d r0, r1, r2, r3;
    transposeQuaternions(w, x, y, z, r0, r1, r2, r3);
    _mm256_storeu_ps(q, _mm256_set_m128(_mm256_cvtpd_ps(r1), _mm256_cvtpd_ps(r0)));
    _mm256_storeu_ps(q + 8, _mm256_set_m128(_mm256_cvtpd_ps(r3), _mm256_cvtpd_ps(r2)));
}

// Four rotations' three numbers each, stored one rotation after another
// (a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3), as one register an angle, and
// back: a's lanes taken in the order 0 3 2 1, b's 1 0 3 2 and c's 2 1 0 3
// put each number where one blend picks it.
void splitTriples(__m256d v0, __m256d v1, __m256d v2, __m256d& a, __m256d& b, __m256d& c) {
    a = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x4), v2, 0x2), _MM_SHUFFLE(1, 2, 3, 0));
    b = _mm256_permute_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x9), v2, 0x4), 0x5);
    c = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x2), v2, 0x9), _MM_SHUFFLE(3, 0, 1, 2));
}
void joinTriples(__m256d a, __m256d b, __m256d c, __m256d& v0, __m256d& v1, __m256d& v2) {
    const __m256d pa = _mm256_permute4x64_pd(a, _MM_SHUFFLE(1, 2, 3, 0));
    const __m256d pb = _mm256_permute_pd(b, 0x5);
    const __m256d pc = _mm256_permute4x64_pd(c, _MM_SHUFFLE(3, 0, 1, 2));
    v0 = _mm256_blend_pd(_mm256_blend_pd(pa, pb, 0x2), pc, 0x4);
    v1 = _mm256_blend_pd(_mm256_blend_pd(pa, pb, 0x9), pc, 0x2);
    v2 = _mm256_blend_pd(_mm256_blend_pd(pa, pb, 0x4), pc, 0x9);
}

void loadTriples(const double* in, __m256d& a, __m256d& b, __m256d& c) {
    splitTriples(_mm256_loadu_pd(in), _mm256_loadu_pd(in + 4), _mm256_loadu_pd(in + 8), a, b, c);
}
void loadTriples(const float* in, __m256d& a, __m256d& b, __m256d& c) {
    const __m128 v0 = _mm_loadu_ps(in), v1 = _mm_loadu_ps(in + 4), v2 = _mm_loadu_ps(in + 8);
    const __m128 pa = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x4), v2, 0x2);
    const __m128 pb = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x9), v2, 0x4);
    const __m128 pc = _mm_blend_ps(_mm_blend_ps(v0, v1, 0x2), v2, 0x9);
    a = _mm256_cvtps_pd(_mm_permute_ps(pa, _MM_SHUFFLE(1, 2, 3, 0)));
    b = _mm256_cvtps_pd(_mm_permute_ps(pb, _MM_SHUFFLE(2, 3, 0, 1)));
    c = _mm256_cvtps_pd(_mm_permute_ps(pc, _MM_SHUFFLE(3, 0, 1, 2)));
}
void storeTriples(__m256d a, __m256d b, __m256d c, double* out) {
    __m256d v0, v1, v2;
    joinTriples(a, b, c, v0, v1, v2);
    _mm256_storeu_pd(out, v0);
    _mm256_storeu_pd(out + 4, v1);
    _mm256_storeu_pd(out + 8, v2);
}
void storeTriples(__m256d a, __m256d b, __m256d c, float* out) {
    const __m128 pa = _mm_permute_ps(_mm256_cvtpd_ps(a), _MM_SHUFFLE(1, 2, 3, 0));
    const __m128 pb = _mm_permute_ps(_mm256_cvtpd_ps(b), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 pc = _mm_permute_ps(_mm256_cvtpd_ps(c), _MM_SHUFFLE(3, 0, 1, 2));
    _mm_storeu_ps(out, _mm_blend_ps(_mm_blend_ps(pa, pb, 0x2), pc, 0x4));
    _mm_storeu_ps(out + 4, _mm_blend_ps(_mm_blend_ps(pa, pb, 0x9), pc, 0x2));
    _mm_storeu_ps(out + 8, _mm_blend_ps(_mm_blend_ps(pa, pb, 0x4), pc, 0x9));
}

template <typename Real>
void eulerToQuaternionLanes(const Real* angles, const Axes& axes, Real* q, std::size_t count) {
    const __m256d half = _mm256_set1_pd(radians / 2);
    const __m256d parity = _mm256_set1_pd(axes.parity);
    for (std::size_t r = 0; r < count; r += 4) {
        __m256d a, b, c;
        loadTriples(angles + 3 * r, a, b, c);
        // Within 3.5 ulp: a few units of the last place of each component.
        const Sleef___m256d_2 first = Sleef_sincosd4_u35avx2(_mm256_mul_pd(a, half));
        const Sleef___m256d_2 second = Sleef_sincosd4_u35avx2(_mm256_mul_pd(b, half));
        const Sleef___m256d_2 third = Sleef_sincosd4_u35avx2(_mm256_mul_pd(c, half));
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
        storeQuaternions(v[0], v[1], v[2], v[3], q + 4 * r);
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

namespace {

// As nearestTurns: t / (2 pi) rounded half away from zero, by truncation.
__m256d nearestTurnsLanes(__m256d angle) {
    const __m256d turns = _mm256_mul_pd(angle, _mm256_set1_pd(1 / (2 * pi)));
    const __m256d half = _mm256_blendv_pd(_mm256_set1_pd(0.5), _mm256_set1_pd(-0.5),
                                          _mm256_cmp_pd(turns, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_round_pd(_mm256_add_pd(turns, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// The whole turns nearest `angle`, a half turn rounded to the even number:
// where the continuity's steps use it, either whole turn of a half turn
// is as near.
__m256d nearestTurnsEvenLanes(__m256d angle) {
    return _mm256_round_pd(_mm256_mul_pd(angle, _mm256_set1_pd(1 / (2 * pi))),
                           _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

}  // namespace

namespace {

// The polynomials of 6 and 12 coefficients (the highest power first) at s,
// by Estrin's scheme: pairs of terms, then pairs of pairs, so that fewer
// steps wait on each other than in Horner's.
__m256d pairLanes(__m256d s, const double* c, std::size_t lowest) {
    return _mm256_fmadd_pd(_mm256_set1_pd(c[lowest - 1]), s, _mm256_set1_pd(c[lowest]));
}
__m256d polynomialLanes(__m256d s, const double (&c)[6]) {
    const __m256d s2 = _mm256_mul_pd(s, s), s4 = _mm256_mul_pd(s2, s2);
    return _mm256_fmadd_pd(pairLanes(s, c, 1), s4, _mm256_fmadd_pd(pairLanes(s, c, 3), s2, pairLanes(s, c, 5)));
}
__m256d polynomialLanes(__m256d s, const double (&c)[12]) {
    const __m256d s2 = _mm256_mul_pd(s, s), s4 = _mm256_mul_pd(s2, s2), s8 = _mm256_mul_pd(s4, s4);
    const __m256d low = _mm256_fmadd_pd(pairLanes(s, c, 9), s2, pairLanes(s, c, 11));
    const __m256d middle = _mm256_fmadd_pd(pairLanes(s, c, 5), s2, pairLanes(s, c, 7));
    const __m256d high = _mm256_fmadd_pd(pairLanes(s, c, 1), s2, pairLanes(s, c, 3));
    return _mm256_fmadd_pd(high, s8, _mm256_fmadd_pd(middle, s4, low));
}

// atan2(y, x) for finite numbers: the ratio of the smaller to the larger
// magnitude brought within tan(pi / 8) of 0 (past it, (t - 1) / (t + 1)
// and pi / 4 added), there atan(u) / u as a polynomial in u^2 (`terms`
// coefficients, the highest power first, fitted to it on that range), then
// the octant put back. One division and no branch.
template <std::size_t terms>
inline __attribute__((always_inline)) __m256d atan2Reduced(__m256d y, __m256d x, const double (&coefficients)[terms]) {
    const __m256d signs = _mm256_set1_pd(-0.0);
    const __m256d ay = _mm256_andnot_pd(signs, y), ax = _mm256_andnot_pd(signs, x);
    const __m256d swap = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    const __m256d small = _mm256_blendv_pd(ay, ax, swap), large = _mm256_blendv_pd(ax, ay, swap);
    const __m256d beyond = _mm256_cmp_pd(small, _mm256_mul_pd(large, _mm256_set1_pd(0.41421356237309503)), _CMP_GT_OQ);
    const __m256d numerator = _mm256_blendv_pd(small, _mm256_sub_pd(small, large), beyond);
    const __m256d denominator = _mm256_blendv_pd(large, _mm256_add_pd(small, large), beyond);
    // 0 / 0 (both numbers 0) is taken as 0: the denominator is 0 only
    // there, the numerator too.
    const __m256d u = _mm256_div_pd(numerator, _mm256_max_pd(denominator, _mm256_set1_pd(DBL_MIN)));
    const __m256d s = _mm256_mul_pd(u, u);
    const __m256d p = polynomialLanes(s, coefficients);
    __m256d r = _mm256_fmadd_pd(u, p, _mm256_and_pd(beyond, _mm256_set1_pd(pi / 4)));
    r = _mm256_blendv_pd(r, _mm256_sub_pd(_mm256_set1_pd(pi / 2), r), swap);
    // x of negative sign: the other side; then y's sign.
    r = _mm256_blendv_pd(r, _mm256_sub_pd(_mm256_set1_pd(pi), r), x);
    return _mm256_xor_pd(r, _mm256_and_pd(signs, y));
}

// For double results: atan(u) / u within 4e-18 on the range, so that the
// angle is within about an ulp of pi of the exact one.
constexpr double atanDouble[] = {-0.017805397205419446, 0.03796525745386593, -0.05035102456601552, 0.05846878297330872,
                                 -0.06662951813629191,  0.07692045330902225, -0.09090896809064027, 0.11111110744919658,
                                 -0.14285714279250245,  0.19999999999940893, -0.3333333333333312,  1.0};
// For float results: within 3e-10 radians, below a float's precision.
constexpr double atanFloat[] = {-0.06040511515134268, 0.1057594627178704,  -0.1424045626343193,
                                0.19998240150994115,  -0.3333330814028367, 0.9999999994172373};

inline __attribute__((always_inline)) __m256d atan2Lanes(__m256d y, __m256d x, double) {
    return atan2Reduced(y, x, atanDouble);
}
inline __attribute__((always_inline)) __m256d atan2Lanes(__m256d y, __m256d x, float) {
    return atan2Reduced(y, x, atanFloat);
}

// The principal angles (radians) of the four quaternions at `q`, from
// |q|^2 times the five matrix elements they need (so without the length's
// square root and division: each arc tangent takes a ratio), |q|^2 times
// the cosine of the middle angle, and |q|^2 (returned). The order's axes i,
// j (and k = 3 - i - j) are fixed at compile time, so that every element
// is picked in registers.
template <int i, int j, typename Real>
inline __attribute__((always_inline)) __m256d principalLanes(const Real* q, __m256d angles[3], __m256d& cosine) {
    __m256d w, x, y, z;
    loadQuaternions(q, w, x, y, z);
    const __m256d squared = _mm256_fmadd_pd(w, w, _mm256_fmadd_pd(x, x, _mm256_fmadd_pd(y, y, _mm256_mul_pd(z, z))));
    constexpr int k = 3 - i - j;
    const __m256d parity = _mm256_set1_pd(j == (i + 1) % 3 ? 1.0 : -1.0), two = _mm256_set1_pd(2.0);
    const __m256d v[3] = {x, y, z};
    const auto square = [&](int a) { return _mm256_mul_pd(v[a], v[a]); };
    // As quaternionToMatrix, times |q|^2: m[a][a] = |q|^2 - 2 (b^2 + c^2)
    // for the other two axes b < c, and m[a][b] = 2 (v_a v_b -+ w v_c),
    // minus where b follows a cyclically.
    const auto diagonal = [&](int a) {
        const int b = a == 0 ? 1 : 0, c = a == 2 ? 1 : 2;
        return _mm256_fnmadd_pd(two, _mm256_add_pd(square(b), square(c)), squared);
    };
    const auto offDiagonal = [&](int a, int b) {
        const int c = 3 - a - b;
        const __m256d product = _mm256_mul_pd(v[std::min(a, b)], v[std::max(a, b)]);
        const __m256d wc = _mm256_mul_pd(w, v[c]);
        return _mm256_mul_pd(two, b == (a + 1) % 3 ? _mm256_sub_pd(product, wc) : _mm256_add_pd(product, wc));
    };
    const __m256d mii = diagonal(i), mkk = diagonal(k);
    const __m256d mij = offDiagonal(i, j), mjk = offDiagonal(j, k), mik = offDiagonal(i, k);
    cosine = _mm256_sqrt_pd(_mm256_fmadd_pd(mii, mii, _mm256_mul_pd(mij, mij)));
    // -parity, as an exclusive or of its sign.
    const __m256d negated = _mm256_xor_pd(parity, _mm256_set1_pd(-0.0));
    angles[0] = atan2Lanes(_mm256_mul_pd(negated, mjk), mkk, Real());
    angles[1] = atan2Lanes(_mm256_mul_pd(parity, mik), cosine, Real());
    angles[2] = atan2Lanes(_mm256_mul_pd(negated, mij), mii, Real());
    return squared;
}

// Lanes whose bit of `bits` (lane n, bit n) is set.
__m256d laneMask(unsigned bits) {
    const __m256i lanes = _mm256_set_epi64x(8, 4, 2, 1);
    return _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(bits)), lanes), lanes));
}

// (0, x0, x1, x2) and (0, 0, x0, x1).
__m256d shiftOne(__m256d x) { return _mm256_blend_pd(_mm256_permute4x64_pd(x, 0x90), _mm256_setzero_pd(), 1); }
__m256d shiftTwo(__m256d x) { return _mm256_permute2f128_pd(x, x, 0x08); }

__m256d broadcastLast(__m256d x) { return _mm256_permute4x64_pd(x, 0xFF); }

// The choices of four rotations in a row, from the choice before them and
// each one's choice after either choice of the rotation before it (bit n
// of `afterPrincipal` and `afterTwin`): table[before][afterPrincipal][afterTwin],
// bit n the choice of rotation n.
struct ChoiceTable {
    unsigned char bits[2][16][16];
};
constexpr ChoiceTable makeChoiceTable() {
    ChoiceTable table{};
    for (unsigned before = 0; before < 2; ++before) {
        for (unsigned principal = 0; principal < 16; ++principal) {
            for (unsigned twin = 0; twin < 16; ++twin) {
                unsigned choice = before, bits = 0;
                for (unsigned n = 0; n < 4; ++n) {
                    choice = ((choice ? twin : principal) >> n) & 1;
                    bits |= choice << n;
                }
                table.bits[before][principal][twin] = static_cast<unsigned char>(bits);
            }
        }
    }
    return table;
}
constexpr ChoiceTable choiceTable = makeChoiceTable();

template <typename Real, int i, int j>
std::size_t quaternionToEulerDegreesLanes(const Real* q, Real* degreesOut, std::size_t count,
                                          EulerContinuity* continuity) {
    const __m256d halfTurn = _mm256_set1_pd(pi), fullTurn = _mm256_set1_pd(2 * pi);
    const __m256d toDegrees = _mm256_set1_pd(degrees);
    const __m256d shortest = _mm256_set1_pd(shortestLength * shortestLength), lock = _mm256_set1_pd(lockCosine);
    const __m256d oneTurn = _mm256_set1_pd(1.0), negate = _mm256_set1_pd(-0.0), eighthTurn = _mm256_set1_pd(pi / 4);
    // The chain from the rotation before: its principal triple and whole
    // turns in every lane, and its choice.
    __m256d last[3] = {}, turns[3] = {}, out[3] = {};
    unsigned choice = 0;
    if (continuity) {
        for (int a = 0; a < 3; ++a) {
            last[a] = _mm256_set1_pd(continuity->principal[a]);
            turns[a] = _mm256_set1_pd(continuity->turns[a]);
        }
        choice = static_cast<unsigned>(continuity->choice);
    }
    // Blocks of four in chunks: first what does not wait on the rotation
    // before (the angles, and for either choice before each rotation its
    // choice and whole turns), then the short pass that carries the choice
    // and the whole turns along, so that the processor overlaps the blocks
    // of each pass.
    constexpr std::size_t chunk = 32;
    struct Block {
        __m256d now[3], fromPrincipal[3], fromTwin[3];
    };
    Block blocks[chunk];
    unsigned char masks[chunk];
    bool steady[chunk];
    std::size_t r = 0;
    bool stopped = false;
    while (!stopped && r + 4 <= count) {
        std::size_t n = 0;
        for (; n < chunk && r + 4 * (n + 1) <= count; ++n) {
            const std::size_t at = r + 4 * n;
            __m256d now[3], cosine;
            const __m256d squared = principalLanes<i, j>(q + 4 * at, now, cosine);
            // A NaN or infinite number makes the squared length no finite
            // number; at gimbal lock the first angle is the scalar code's.
            const __m256d good = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(squared, shortest, _CMP_GE_OQ),
                              _mm256_cmp_pd(_mm256_sub_pd(squared, squared), _mm256_setzero_pd(), _CMP_EQ_OQ)),
                _mm256_cmp_pd(cosine, _mm256_mul_pd(lock, squared), _CMP_GT_OQ));
            if (_mm256_movemask_pd(good) != 15) {
                stopped = true;
                break;
            }
            if (!continuity) {
                storeTriples(_mm256_mul_pd(now[0], toDegrees), _mm256_mul_pd(now[1], toDegrees),
                             _mm256_mul_pd(now[2], toDegrees), degreesOut + 3 * at);
                continue;
            }
            // Each lane against the rotation before it: the steps from its
            // principal triple to this principal triple and to this twin
            // (a + pi, pi - b, c + pi), their whole turns and what is left.
            // From the twin before, the steps to this twin are those from
            // the principal triple before to this principal triple (the
            // middle one negated), and the steps to this principal triple
            // those to this twin less a half turn (the middle one negated),
            // so the costs are the same two swapped.
            Block& block = blocks[n];
            __m256d before[3], toPrincipal[3], near = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            for (int a = 0; a < 3; ++a) {
                block.now[a] = now[a];
                before[a] = _mm256_blend_pd(_mm256_permute4x64_pd(now[a], 0x90), last[a], 1);
                last[a] = broadcastLast(now[a]);
                toPrincipal[a] = _mm256_sub_pd(now[a], before[a]);
                near = _mm256_and_pd(near,
                                     _mm256_cmp_pd(_mm256_andnot_pd(negate, toPrincipal[a]), eighthTurn, _CMP_LT_OQ));
            }
            // Most often every angle steps by less than an eighth of a turn
            // from the rotation before: then each rotation keeps the choice
            // before it (the twin's first and last angles are more than
            // three eighths of a turn away, so it costs more than the
            // steps), no angle passes a whole turn, and the block only
            // carries on.
            steady[n] = _mm256_movemask_pd(near) == 15;
            if (steady[n]) continue;
            const __m256d twinNow[3] = {_mm256_add_pd(now[0], halfTurn), _mm256_sub_pd(halfTurn, now[1]),
                                        _mm256_add_pd(now[2], halfTurn)};
            __m256d cost[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()}, whole[2][3];
            for (int a = 0; a < 3; ++a) {
                const __m256d step[2] = {toPrincipal[a], _mm256_sub_pd(twinNow[a], before[a])};
                for (int c = 0; c < 2; ++c) {
                    whole[c][a] = nearestTurnsEvenLanes(step[c]);
                    const __m256d rest = _mm256_fnmadd_pd(fullTurn, whole[c][a], step[c]);
                    cost[c] = _mm256_fmadd_pd(rest, rest, cost[c]);
                }
            }
            const __m256d afterPrincipal = _mm256_cmp_pd(cost[1], cost[0], _CMP_LT_OQ);
            const __m256d afterTwin = _mm256_cmp_pd(cost[0], cost[1], _CMP_LT_OQ);
            for (int a = 0; a < 3; ++a) {
                // The whole turns taken off from the principal triple
                // before, and from its twin (one turn less for the first and
                // last angle, the middle one negated, as above).
                block.fromPrincipal[a] = _mm256_blendv_pd(whole[0][a], whole[1][a], afterPrincipal);
                block.fromTwin[a] = a == 1
                                        ? _mm256_xor_pd(_mm256_blendv_pd(whole[1][a], whole[0][a], afterTwin), negate)
                                        : _mm256_blendv_pd(_mm256_sub_pd(whole[1][a], oneTurn), whole[0][a], afterTwin);
            }
            masks[n] =
                static_cast<unsigned char>(_mm256_movemask_pd(afterPrincipal) | (_mm256_movemask_pd(afterTwin) << 4));
        }
        if (continuity) {
            for (std::size_t b = 0; b < n; ++b) {
                const Block& block = blocks[b];
                if (steady[b]) {
                    const __m256d chosen = choice ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : _mm256_setzero_pd();
                    for (int a = 0; a < 3; ++a) {
                        const __m256d twin =
                            a == 1 ? _mm256_sub_pd(halfTurn, block.now[a]) : _mm256_add_pd(block.now[a], halfTurn);
                        out[a] = _mm256_fmadd_pd(fullTurn, turns[a], _mm256_blendv_pd(block.now[a], twin, chosen));
                    }
                    storeTriples(_mm256_mul_pd(out[0], toDegrees), _mm256_mul_pd(out[1], toDegrees),
                                 _mm256_mul_pd(out[2], toDegrees), degreesOut + 3 * (r + 4 * b));
                    continue;
                }
                // The choices along the four, and the choice before each.
                const unsigned bits = choiceTable.bits[choice][masks[b] & 15][masks[b] >> 4];
                const __m256d chosen = laneMask(bits), chosenBefore = laneMask(((bits << 1) | choice) & 15);
                choice = bits >> 3;
                for (int a = 0; a < 3; ++a) {
                    // Summed along the four: each lane's whole turns.
                    __m256d taken = _mm256_blendv_pd(block.fromPrincipal[a], block.fromTwin[a], chosenBefore);
                    taken = _mm256_add_pd(taken, shiftOne(taken));
                    taken = _mm256_add_pd(taken, shiftTwo(taken));
                    const __m256d lane = _mm256_sub_pd(turns[a], taken);
                    turns[a] = broadcastLast(lane);
                    const __m256d twin =
                        a == 1 ? _mm256_sub_pd(halfTurn, block.now[a]) : _mm256_add_pd(block.now[a], halfTurn);
                    out[a] = _mm256_fmadd_pd(fullTurn, lane, _mm256_blendv_pd(block.now[a], twin, chosen));
                }
                storeTriples(_mm256_mul_pd(out[0], toDegrees), _mm256_mul_pd(out[1], toDegrees),
                             _mm256_mul_pd(out[2], toDegrees), degreesOut + 3 * (r + 4 * b));
            }
        }
        r += 4 * n;
    }
    if (continuity && r > 0) {
        alignas(32) double lanes[4];
        for (int a = 0; a < 3; ++a) {
            _mm256_store_pd(lanes, last[a]);
            continuity->principal[a] = lanes[3];
            _mm256_store_pd(lanes, turns[a]);
            continuity->turns[a] = lanes[3];
            _mm256_store_pd(lanes, out[a]);
            continuity->angles[a] = lanes[3];
        }
        continuity->choice = static_cast<int>(choice);
    }
    return r;
}

template <int i, int j>
void quaternionToEulerLanes(const double* q, double* angles, double* cosines, std::size_t count) {
    for (std::size_t r = 0; r < count; r += 4) {
        __m256d now[3], cosine;
        const __m256d squared = principalLanes<i, j>(q + 4 * r, now, cosine);
        storeTriples(now[0], now[1], now[2], angles + 3 * r);
        _mm256_storeu_pd(cosines + r, _mm256_div_pd(cosine, squared));
    }
}

template <typename Real>
std::size_t quaternionToEulerDegreesOf(const Real* q, const Axes& axes, Real* degrees, std::size_t count,
                                       EulerContinuity* continuity) {
    switch (axes.first * 3 + axes.second) {
    case 1: return quaternionToEulerDegreesLanes<Real, 0, 1>(q, degrees, count, continuity);
    case 2: return quaternionToEulerDegreesLanes<Real, 0, 2>(q, degrees, count, continuity);
    case 3: return quaternionToEulerDegreesLanes<Real, 1, 0>(q, degrees, count, continuity);
    case 5: return quaternionToEulerDegreesLanes<Real, 1, 2>(q, degrees, count, continuity);
    case 6: return quaternionToEulerDegreesLanes<Real, 2, 0>(q, degrees, count, continuity);
    default: return quaternionToEulerDegreesLanes<Real, 2, 1>(q, degrees, count, continuity);
    }
}

}  // namespace

void quaternionToEulerVector(const double* q, const Axes& axes, double* angles, double* cosines, std::size_t count) {
    switch (axes.first * 3 + axes.second) {
    case 1: return quaternionToEulerLanes<0, 1>(q, angles, cosines, count);
    case 2: return quaternionToEulerLanes<0, 2>(q, angles, cosines, count);
    case 3: return quaternionToEulerLanes<1, 0>(q, angles, cosines, count);
    case 5: return quaternionToEulerLanes<1, 2>(q, angles, cosines, count);
    case 6: return quaternionToEulerLanes<2, 0>(q, angles, cosines, count);
    default: return quaternionToEulerLanes<2, 1>(q, angles, cosines, count);
    }
}

std::size_t quaternionToEulerDegrees(const double* q, const Axes& axes, double* degrees, std::size_t count,
                                     EulerContinuity* continuity) {
    return quaternionToEulerDegreesOf(q, axes, degrees, count, continuity);
}
std::size_t quaternionToEulerDegrees(const float* q, const Axes& axes, float* degrees, std::size_t count,
                                     EulerContinuity* continuity) {
    return quaternionToEulerDegreesOf(q, axes, degrees, count, continuity);
}

void slerpVector(const double* quaternions, const std::size_t* from, const double* parts, double* out,
                 std::size_t count) {
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), signs = _mm256_set1_pd(-0.0);
    for (std::size_t r = 0; r < count; r += 4) {
        __m256d a[4], b[4];
        const double* at[4] = {quaternions + 4 * from[r], quaternions + 4 * from[r + 1], quaternions + 4 * from[r + 2],
                               quaternions + 4 * from[r + 3]};
        transposeQuaternions(_mm256_loadu_pd(at[0]), _mm256_loadu_pd(at[1]), _mm256_loadu_pd(at[2]),
                             _mm256_loadu_pd(at[3]), a[0], a[1], a[2], a[3]);
        transposeQuaternions(_mm256_loadu_pd(at[0] + 4), _mm256_loadu_pd(at[1] + 4), _mm256_loadu_pd(at[2] + 4),
                             _mm256_loadu_pd(at[3] + 4), b[0], b[1], b[2], b[3]);
        const __m256d t = _mm256_loadu_pd(parts + r);
        __m256d dot = _mm256_mul_pd(a[0], b[0]);
        for (int n = 1; n < 4; ++n) dot = _mm256_fmadd_pd(a[n], b[n], dot);
        // The shorter arc: b negated where the dot product is negative.
        const __m256d flip = _mm256_and_pd(_mm256_cmp_pd(dot, _mm256_setzero_pd(), _CMP_LT_OQ), signs);
        dot = _mm256_xor_pd(dot, flip);
        const __m256d halfWay = _mm256_cmp_pd(t, half, _CMP_EQ_OQ);
        const __m256d close = _mm256_cmp_pd(dot, _mm256_set1_pd(0.9999999), _CMP_GT_OQ);
        // Half way both weights 1; close, the linear weights; else the arc's.
        __m256d wa = _mm256_blendv_pd(_mm256_sub_pd(one, t), one, halfWay);
        __m256d wb = _mm256_blendv_pd(t, one, halfWay);
        const __m256d arc = _mm256_andnot_pd(_mm256_or_pd(halfWay, close), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        if (_mm256_movemask_pd(arc) != 0) {
            const __m256d angle = Sleef_acosd4_u35avx2(_mm256_min_pd(one, dot));
            const __m256d sine = Sleef_sind4_u35avx2(angle);
            const __m256d sa = Sleef_sind4_u35avx2(_mm256_mul_pd(_mm256_sub_pd(one, t), angle));
            const __m256d sb = Sleef_sind4_u35avx2(_mm256_mul_pd(t, angle));
            wa = _mm256_blendv_pd(wa, _mm256_div_pd(sa, sine), arc);
            wb = _mm256_blendv_pd(wb, _mm256_div_pd(sb, sine), arc);
        }
        wb = _mm256_xor_pd(wb, flip);
        __m256d q[4];
        __m256d squared = _mm256_setzero_pd();
        for (int n = 0; n < 4; ++n) {
            q[n] = _mm256_fmadd_pd(wa, a[n], _mm256_mul_pd(wb, b[n]));
            squared = _mm256_fmadd_pd(q[n], q[n], squared);
        }
        const __m256d length = _mm256_sqrt_pd(squared);
        for (__m256d& c : q) c = _mm256_div_pd(c, length);
        storeQuaternions(q[0], q[1], q[2], q[3], out + 4 * r);
    }
}

void nearestTriplesVector(const double* principal, const double* references, double* angles, std::size_t count) {
    const __m256d halfTurn = _mm256_set1_pd(pi), fullTurn = _mm256_set1_pd(2 * pi);
    for (std::size_t r = 0; r < count; r += 4) {
        __m256d candidates[2][3], reference[3];
        loadTriples(principal + 3 * r, candidates[0][0], candidates[0][1], candidates[0][2]);
        loadTriples(references + 3 * r, reference[0], reference[1], reference[2]);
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
        storeTriples(_mm256_blendv_pd(moved[0][0], moved[1][0], twin), _mm256_blendv_pd(moved[0][1], moved[1][1], twin),
                     _mm256_blendv_pd(moved[0][2], moved[1][2], twin), angles + 3 * r);
    }
}

#else

bool vectorAvailable() { return false; }
void nearestTriplesVector(const double*, const double*, double*, std::size_t) {}
void slerpVector(const double*, const std::size_t*, const double*, double*, std::size_t) {}
void eulerToQuaternionVector(const double*, const Axes&, double*, std::size_t) {}
void eulerToQuaternionVector(const float*, const Axes&, float*, std::size_t) {}
void quaternionToEulerVector(const double*, const Axes&, double*, double*, std::size_t) {}
std::size_t quaternionToEulerDegrees(const double*, const Axes&, double*, std::size_t, EulerContinuity*) { return 0; }
std::size_t quaternionToEulerDegrees(const float*, const Axes&, float*, std::size_t, EulerContinuity*) { return 0; }

#endif

}  // namespace rotation
}  // namespace Kinetra_Animation
