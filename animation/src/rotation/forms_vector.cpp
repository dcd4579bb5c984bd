/*
 * Converts rotations between quaternions, rotation vectors, 6D rotations and matrices, four at a
 * time with AVX2 and Sleef, or converts none and returns 0 when built without
 * KINETRA_ANIMATION_AVX2. convertFormsVector maps the two run-time forms to one compiled kernel,
 * an instance of convertLanes. The kernel loads each block of four into one register per
 * component, checks it, decodes it to unit quaternions, encodes those and stores them. It stops
 * before the first block that fails a check and returns how many rotations are done, so the caller
 * must convert the rest itself. The arithmetic is in double for float arrays too.
 */
#include "rotation/forms_vector.h"

#if defined(KINETRA_ANIMATION_AVX2)
#include <immintrin.h>
#include <sleef.h>

#include "common/always_inline.h"
#endif

namespace Kinetra_Animation {
namespace rotation {

#if defined(KINETRA_ANIMATION_AVX2)

namespace {

// The forms as the kernels take them: a matrix's order is part of its form.
enum class Form { Quaternion, RotationVector, SixD, RowMatrix, ColumnMatrix, None };

// constexpr because the sizes become array bounds and template arguments. The final 9 stands for
// both matrix orders; None also lands there, but no kernel is built for it.
constexpr std::size_t sizeOf(Form form) {
    return form == Form::Quaternion ? 4 : form == Form::RotationVector ? 3 : form == Form::SixD ? 6 : 9;
}

// Euler angles have no kernel here and become None, for which convertFormsLanes reports 0
// rotations done.
Form formOf(const RotationForm& form) {
    switch (form.kind) {
    case RotationKind::Quaternion: return Form::Quaternion;
    case RotationKind::RotationVector: return Form::RotationVector;
    case RotationKind::SixD: return Form::SixD;
    case RotationKind::Matrix:
        return form.matrixOrder == MatrixOrder::ColumnMajor ? Form::ColumnMatrix : Form::RowMatrix;
    case RotationKind::Euler: break;
    }
    return Form::None;
}

// Four (two) consecutive numbers as doubles, and back.
KINETRA_ALWAYS_INLINE __m256d load4(const double* p) { return _mm256_loadu_pd(p); }
// Reads exactly four floats, 16 bytes, and widens them.
KINETRA_ALWAYS_INLINE __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
KINETRA_ALWAYS_INLINE __m128d load2(const double* p) { return _mm_loadu_pd(p); }
// Loads only 8 bytes. A full 16-byte load would read two floats too many, which for the last
// rotation lie past the end of the array.
KINETRA_ALWAYS_INLINE __m128d load2(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
KINETRA_ALWAYS_INLINE void store4(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
KINETRA_ALWAYS_INLINE void store4(float* p, __m256d v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
KINETRA_ALWAYS_INLINE void store2(double* p, __m128d v) { _mm_storeu_pd(p, v); }
// Writes only 8 bytes, so the numbers after the pair keep their values.
KINETRA_ALWAYS_INLINE void store2(float* p, __m128d v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}

// Rows r[0..3] of four numbers into columns c[0..3]; its own inverse.
KINETRA_ALWAYS_INLINE void transpose4(const __m256d r[4], __m256d c[4]) {
    // The unpacks work inside each 128-bit half: t0 is r0[0] r1[0] | r0[2] r1[2]. The permutes
    // then join halves, 0x20 the two low ones and 0x31 the two high ones, so c[0] is r0[0] r1[0]
    // r2[0] r3[0].
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The cast leaves the upper half undefined; the insert fills it.
KINETRA_ALWAYS_INLINE __m256d pair(__m128d low, __m128d high) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// Four rotations of Size numbers each, one after another from `in`, as
// Size registers: number c of rotation n in lane n of v[c]. Contiguous
// loads and shuffles, no gathers; nothing read past the four rotations.
template <std::size_t Size, typename Real>
KINETRA_ALWAYS_INLINE void loadRotations(const Real* in, __m256d v[Size]) {
    if constexpr (Size == 3) {
        // a = (x0 y0 | z0 x1), b = (y1 z1 | x2 y2), c = (z2 x3 | y3 z3).
        const __m256d a = load4(in), b = load4(in + 4), c = load4(in + 8);
        const __m256d xy02 = _mm256_permute2f128_pd(a, b, 0x30);  // x0 y0 x2 y2
        const __m256d zx13 = _mm256_permute2f128_pd(a, c, 0x21);  // z0 x1 z2 x3
        const __m256d yz13 = _mm256_permute2f128_pd(b, c, 0x30);  // y1 z1 y3 z3
        // The mask 0b1010 takes lanes 1 and 3 from the second register, giving x0 x1 x2 x3.
        v[0] = _mm256_blend_pd(xy02, zx13, 0b1010);
        // y is the second of each pair in xy02 but the first in yz13, so a shuffle is needed where
        // x and z manage with a blend.
        v[1] = _mm256_shuffle_pd(xy02, yz13, 0b0101);
        v[2] = _mm256_blend_pd(zx13, yz13, 0b1010);
    } else if constexpr (Size == 4) {
        const __m256d rows[4] = {load4(in), load4(in + 4), load4(in + 8), load4(in + 12)};
        transpose4(rows, v);
    } else if constexpr (Size == 6) {
        // Numbers 0 to 3 of each rotation go through the transpose, and the last two are loaded as
        // pairs. A four-wide load at in + 22 would run past the 24 numbers of the block.
        const __m256d rows[4] = {load4(in), load4(in + 6), load4(in + 12), load4(in + 18)};
        transpose4(rows, v);
        // `even` holds the pairs of rotations 0 and 2, `odd` those of 1 and 3, so that unpacking
        // inside each half puts the lanes in the order 0, 1, 2, 3.
        const __m256d even = pair(load2(in + 4), load2(in + 16)), odd = pair(load2(in + 10), load2(in + 22));
        v[4] = _mm256_unpacklo_pd(even, odd);
        v[5] = _mm256_unpackhi_pd(even, odd);
    } else {
        static_assert(Size == 9, "rotations of 3, 4, 6 or 9 numbers");
        // Nine numbers are split as 0 to 3, 4 to 7 and a single 8. The last wide load ends at
        // in[34], and in[35] is read by itself.
        const __m256d first[4] = {load4(in), load4(in + 9), load4(in + 18), load4(in + 27)};
        const __m256d second[4] = {load4(in + 4), load4(in + 13), load4(in + 22), load4(in + 31)};
        transpose4(first, v);
        transpose4(second, v + 4);
        // _mm256_set_pd takes the highest lane first, so rotation 3 comes first in the list.
        v[8] = _mm256_set_pd(static_cast<double>(in[35]), static_cast<double>(in[26]), static_cast<double>(in[17]),
                             static_cast<double>(in[8]));
    }
}

// The inverse of loadRotations: v[c] lane n to number c of rotation n.
template <std::size_t Size, typename Real>
KINETRA_ALWAYS_INLINE void storeRotations(const __m256d v[Size], Real* out) {
    if constexpr (Size == 3) {
        // Builds the same three intermediates as loadRotations and joins their halves the other
        // way, into x0 y0 z0 x1, y1 z1 x2 y2 and z2 x3 y3 z3.
        const __m256d xy02 = _mm256_unpacklo_pd(v[0], v[1]);
        const __m256d zx13 = _mm256_blend_pd(v[2], v[0], 0b1010);
        const __m256d yz13 = _mm256_unpackhi_pd(v[1], v[2]);
        store4(out, _mm256_permute2f128_pd(xy02, zx13, 0x20));
        store4(out + 4, _mm256_permute2f128_pd(yz13, xy02, 0x30));
        store4(out + 8, _mm256_permute2f128_pd(zx13, yz13, 0x31));
    } else if constexpr (Size == 4) {
        __m256d rows[4];
        transpose4(v, rows);
        for (std::size_t n = 0; n < 4; ++n) store4(out + 4 * n, rows[n]);
    } else if constexpr (Size == 6) {
        __m256d rows[4];
        transpose4(v, rows);
        // Each store fills numbers 0 to 3 of a rotation and leaves 4 and 5 to the pair stores
        // below.
        for (std::size_t n = 0; n < 4; ++n) store4(out + 6 * n, rows[n]);
        const __m256d even = _mm256_unpacklo_pd(v[4], v[5]), odd = _mm256_unpackhi_pd(v[4], v[5]);
        // The low halves belong to rotations 0 and 1, the high halves to 2 and 3, hence the
        // offsets 4, 10, 16 and 22.
        store2(out + 4, _mm256_castpd256_pd128(even));
        store2(out + 10, _mm256_castpd256_pd128(odd));
        store2(out + 16, _mm256_extractf128_pd(even, 1));
        store2(out + 22, _mm256_extractf128_pd(odd, 1));
    } else {
        static_assert(Size == 9, "rotations of 3, 4, 6 or 9 numbers");
        __m256d first[4], second[4];
        transpose4(v, first);
        transpose4(v + 4, second);
        alignas(32) double last[4];
        _mm256_store_pd(last, v[8]);
        // Numbers 0 to 7 go out as two wide stores. The ninth is written singly, since a wide
        // store there would run into the next rotation and, for the last one, past the end.
        for (std::size_t n = 0; n < 4; ++n) {
            store4(out + 9 * n, first[n]);
            store4(out + 9 * n + 4, second[n]);
            out[9 * n + 8] = static_cast<Real>(last[n]);
        }
    }
}

// Four rotations' numbers, one register a component.
struct Quaternions {
    // Lane n of the four registers together is rotation n.
    __m256d w, x, y, z;
};

// Every bit set, for use as a mask only; read as a number, each lane is a NaN.
KINETRA_ALWAYS_INLINE __m256d allLanes() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }

// Lanes where every one of `n` components is finite.
KINETRA_ALWAYS_INLINE __m256d finiteLanes(const __m256d* v, std::size_t n) {
    __m256d all = allLanes();
    for (std::size_t c = 0; c < n; ++c) {
        // x - x is 0 for finite x, NaN for NaN and infinities.
        all = _mm256_and_pd(all, _mm256_cmp_pd(_mm256_sub_pd(v[c], v[c]), _mm256_setzero_pd(), _CMP_EQ_OQ));
    }
    return all;
}

KINETRA_ALWAYS_INLINE __m256d dot3(const __m256d* a, const __m256d* b) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a[0], b[0]), _mm256_mul_pd(a[1], b[1])),
                         _mm256_mul_pd(a[2], b[2]));
}

// As matrixToQuaternion: w from the trace where it is positive, else from
// the largest diagonal element's axis, w >= 0; not normalised.
KINETRA_ALWAYS_INLINE Quaternions matrixToQuaternionLanes(const __m256d m[3][3]) {
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), quarter = _mm256_set1_pd(0.25);
    const __m256d trace = _mm256_add_pd(_mm256_add_pd(m[0][0], m[1][1]), m[2][2]);
    const __m256d byTrace = _mm256_cmp_pd(trace, zero, _CMP_GT_OQ);
    // The comparisons are strict, so equal diagonal elements go to the lower axis. `first`,
    // `onlySecond` and the remaining case of axis 2 exclude each other, so each lane has exactly
    // one largest axis.
    const __m256d second = _mm256_cmp_pd(m[1][1], m[0][0], _CMP_GT_OQ);
    const __m256d largest = _mm256_blendv_pd(m[0][0], m[1][1], second);
    const __m256d third = _mm256_cmp_pd(m[2][2], largest, _CMP_GT_OQ);
    const __m256d first = _mm256_andnot_pd(_mm256_or_pd(second, third), allLanes());
    const __m256d onlySecond = _mm256_andnot_pd(third, second);
    // Per case: the square root's argument, and the numerators of the
    // components other than the case's own (which is s / 4).
    const __m256d argW = _mm256_add_pd(trace, one);
    // For a rotation matrix this is 4xx, and the next two are 4yy and 4zz. The maximum with zero
    // keeps a slightly negative rounding result out of the square root.
    const __m256d arg0 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[0][0]), m[1][1]), m[2][2]));
    const __m256d arg1 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[1][1]), m[2][2]), m[0][0]));
    const __m256d arg2 =
        _mm256_max_pd(zero, _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(one, m[2][2]), m[0][0]), m[1][1]));
    // For a rotation matrix the differences are 4wx, 4wy and 4wz, and the sums are 4xy, 4xz and
    // 4yz. Divided by s, four times the case's own component, each yields another component.
    const __m256d d21 = _mm256_sub_pd(m[2][1], m[1][2]), d02 = _mm256_sub_pd(m[0][2], m[2][0]),
                  d10 = _mm256_sub_pd(m[1][0], m[0][1]);
    const __m256d s10 = _mm256_add_pd(m[1][0], m[0][1]), s20 = _mm256_add_pd(m[2][0], m[0][2]),
                  s21 = _mm256_add_pd(m[2][1], m[1][2]);
    const auto pick = [&](__m256d w, __m256d a0, __m256d a1, __m256d a2) {
        // The case of axis 2 unless another applies.
        __m256d v = _mm256_blendv_pd(a2, a1, onlySecond);
        v = _mm256_blendv_pd(v, a0, first);
        // Blended last, so a positive trace overrides whichever axis was chosen.
        return _mm256_blendv_pd(v, w, byTrace);
    };
    const __m256d argument = pick(argW, arg0, arg1, arg2);
    // For a quarter turn about z the trace is 1, the argument 2 and s about 2.828. Then w is s / 4
    // = 0.7071, and z is d10 / s = 2 / 2.828 = 0.7071.
    const __m256d s = _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_sqrt_pd(argument));
    const __m256d own = _mm256_mul_pd(s, quarter);
    // Numerators of w, x, y, z: the case's own component marked by NaN-free
    // placeholders and replaced below.
    const __m256d nw = pick(zero, d21, d02, d10);
    const __m256d nx = pick(d21, zero, s10, s20);
    const __m256d ny = pick(d02, s10, zero, s21);
    const __m256d nz = pick(d10, s20, s21, zero);
    // One division for the three quotients; 0 where s is 0.
    const __m256d inverse = _mm256_and_pd(_mm256_cmp_pd(s, zero, _CMP_GT_OQ), _mm256_div_pd(one, s));
    Quaternions q;
    q.w = _mm256_blendv_pd(_mm256_mul_pd(nw, inverse), own, byTrace);
    q.x = _mm256_blendv_pd(_mm256_mul_pd(nx, inverse), own, _mm256_andnot_pd(byTrace, first));
    q.y = _mm256_blendv_pd(_mm256_mul_pd(ny, inverse), own, _mm256_andnot_pd(byTrace, onlySecond));
    // The mask for z is what the other three leave over: no positive trace, and neither axis 0 nor
    // axis 1 the largest.
    q.z = _mm256_blendv_pd(_mm256_mul_pd(nz, inverse), own,
                           _mm256_andnot_pd(_mm256_or_pd(byTrace, _mm256_or_pd(first, onlySecond)), allLanes()));
    // w >= 0.
    const __m256d flip = _mm256_and_pd(_mm256_cmp_pd(q.w, zero, _CMP_LT_OQ), _mm256_set1_pd(-0.0));
    q.w = _mm256_xor_pd(q.w, flip);
    q.x = _mm256_xor_pd(q.x, flip);
    q.y = _mm256_xor_pd(q.y, flip);
    q.z = _mm256_xor_pd(q.z, flip);
    return q;
}

// Normalises q; `good` loses the lanes shorter than shortestLength.
KINETRA_ALWAYS_INLINE void normaliseLanes(Quaternions& q, __m256d& good) {
    const __m256d squared = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(q.w, q.w), _mm256_mul_pd(q.x, q.x)), _mm256_mul_pd(q.y, q.y)),
        _mm256_mul_pd(q.z, q.z));
    const __m256d length = _mm256_sqrt_pd(squared);
    // A zero-length lane still goes through the division below and yields infinities or NaN. That
    // does no harm, since convertLanes drops the whole block once `good` has lost a lane.
    good = _mm256_and_pd(good, _mm256_cmp_pd(length, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
    const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), length);
    q.w = _mm256_mul_pd(q.w, inverse);
    q.x = _mm256_mul_pd(q.x, inverse);
    q.y = _mm256_mul_pd(q.y, inverse);
    q.z = _mm256_mul_pd(q.z, inverse);
}

// As decode, four rotations of finite numbers in `From`; `good` loses the
// lanes decode refuses.
template <Form From>
KINETRA_ALWAYS_INLINE Quaternions decodeLanes(const __m256d* v, __m256d& good) {
    Quaternions q;
    if constexpr (From == Form::Quaternion) {
        q = {v[0], v[1], v[2], v[3]};
        // Only the length changes; a negative w stays negative.
        normaliseLanes(q, good);
    } else if constexpr (From == Form::RotationVector) {
        // The length of the vector is the angle in radians, and the quaternion is cos(angle / 2)
        // with the vector times sin(angle / 2) / angle. For (0, 0, pi / 2) the scale is about
        // 0.4502 and z is 0.7071.
        const __m256d angle = _mm256_sqrt_pd(dot3(v, v));
        const Sleef___m256d_2 half = Sleef_sincosd4_u10avx2(_mm256_mul_pd(angle, _mm256_set1_pd(0.5)));
        const __m256d small = _mm256_cmp_pd(angle, _mm256_set1_pd(1e-6), _CMP_LT_OQ);
        // The start of the series of sin(angle / 2) / angle. It replaces the quotient for tiny
        // angles, and so the NaN of 0 / 0 for a zero vector.
        const __m256d series =
            _mm256_sub_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(_mm256_mul_pd(angle, angle), _mm256_set1_pd(1.0 / 48)));
        const __m256d scale = _mm256_blendv_pd(_mm256_div_pd(half.x, angle), series, small);
        // Sleef returns the sine in x and the cosine in y. Their squares add up to 1, so this
        // branch needs no normalising.
        q = {half.y, _mm256_mul_pd(v[0], scale), _mm256_mul_pd(v[1], scale), _mm256_mul_pd(v[2], scale)};
    } else if constexpr (From == Form::SixD) {
        // The columns made orthonormal, the third their cross product.
        __m256d x[3] = {v[0], v[1], v[2]}, y[3] = {v[3], v[4], v[5]};
        const __m256d xLength = _mm256_sqrt_pd(dot3(x, x));
        good = _mm256_and_pd(good, _mm256_cmp_pd(xLength, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
        const __m256d xInverse = _mm256_div_pd(_mm256_set1_pd(1.0), xLength);
        for (__m256d& c : x) c = _mm256_mul_pd(c, xInverse);
        // Removes from the second column its part along the first, which must have unit length by
        // now. With x = (1, 0, 0) and y = (1, 1, 0), `along` is 1 and y becomes (0, 1, 0).
        const __m256d along = dot3(x, y);
        for (int n = 0; n < 3; ++n) y[n] = _mm256_sub_pd(y[n], _mm256_mul_pd(along, x[n]));
        const __m256d yLength = _mm256_sqrt_pd(dot3(y, y));
        // Tested after the subtraction so that it also catches parallel columns: x = (1, 0, 0) and
        // y = (2, 0, 0) leave nothing of y.
        good = _mm256_and_pd(good, _mm256_cmp_pd(yLength, _mm256_set1_pd(shortestLength), _CMP_GE_OQ));
        const __m256d yInverse = _mm256_div_pd(_mm256_set1_pd(1.0), yLength);
        for (__m256d& c : y) c = _mm256_mul_pd(c, yInverse);
        __m256d m[3][3];
        for (int r = 0; r < 3; ++r) {
            m[r][0] = x[r];
            m[r][1] = y[r];
        }
        // x cross y, in that order, gives a right-handed frame; the reverse order would give a
        // reflection.
        m[0][2] = _mm256_sub_pd(_mm256_mul_pd(x[1], y[2]), _mm256_mul_pd(x[2], y[1]));
        m[1][2] = _mm256_sub_pd(_mm256_mul_pd(x[2], y[0]), _mm256_mul_pd(x[0], y[2]));
        m[2][2] = _mm256_sub_pd(_mm256_mul_pd(x[0], y[1]), _mm256_mul_pd(x[1], y[0]));
        q = matrixToQuaternionLanes(m);
        normaliseLanes(q, good);
    } else {
        constexpr bool columns = From == Form::ColumnMatrix;
        __m256d m[3][3];
        for (int r = 0; r < 3; ++r) {
            // m is indexed row first, so a column-major source is read with the two indices
            // exchanged: m[0][1] is v[3] there and v[1] in row-major order.
            for (int c = 0; c < 3; ++c) m[r][c] = v[columns ? c * 3 + r : r * 3 + c];
        }
        q = matrixToQuaternionLanes(m);
        normaliseLanes(q, good);
    }
    return q;
}

// As encode, four unit quaternions into `To`.
template <Form To>
KINETRA_ALWAYS_INLINE void encodeLanes(const Quaternions& q, __m256d* v) {
    if constexpr (To == Form::Quaternion) {
        v[0] = q.w;
        v[1] = q.x;
        v[2] = q.y;
        v[3] = q.z;
    } else if constexpr (To == Form::RotationVector) {
        // Negating quaternions with negative w selects the shorter way round, at most pi: w = -0.5
        // stands for a turn of 240 degrees and becomes one of 120 about the opposite axis.
        const __m256d flip = _mm256_and_pd(_mm256_cmp_pd(q.w, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd(-0.0));
        const __m256d w = _mm256_xor_pd(q.w, flip);
        const __m256d axis[3] = {_mm256_xor_pd(q.x, flip), _mm256_xor_pd(q.y, flip), _mm256_xor_pd(q.z, flip)};
        const __m256d sine = _mm256_sqrt_pd(dot3(axis, axis));
        const __m256d angle = _mm256_mul_pd(_mm256_set1_pd(2.0), Sleef_atan2d4_u10avx2(sine, w));
        // angle / sine, or 2 / w for tiny sines: one division either way.
        const __m256d small = _mm256_cmp_pd(sine, _mm256_set1_pd(1e-9), _CMP_LT_OQ);
        const __m256d scale =
            _mm256_div_pd(_mm256_blendv_pd(angle, _mm256_set1_pd(2.0), small), _mm256_blendv_pd(sine, w, small));
        for (int n = 0; n < 3; ++n) v[n] = _mm256_mul_pd(axis[n], scale);
    } else {
        // These products give a rotation matrix only for a unit quaternion, which decodeLanes
        // provides; no length is divided out here.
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
                if constexpr (To == Form::SixD) {
                    // The 6D form is the first two columns, one after the other, so m[2][1] goes
                    // to v[5]. This matches how decodeLanes reads it.
                    if (c < 2) v[c * 3 + r] = m[r][c];
                } else {
                    v[To == Form::ColumnMatrix ? c * 3 + r : r * 3 + c] = m[r][c];
                }
            }
        }
    }
}

template <Form From, Form To, typename Real>
std::size_t convertLanes(const Real* in, Real* out, std::size_t count) {
    constexpr std::size_t inSize = sizeOf(From), outSize = sizeOf(To);
    std::size_t r = 0;
    // Whole blocks only, so the result is a multiple of four: a count of 10 gives at most 8.
    for (; r + 4 <= count; r += 4) {
        __m256d v[inSize];
        loadRotations<inSize>(in + r * inSize, v);
        __m256d good = finiteLanes(v, inSize);
        // All four lanes must pass, hence 15. This has to come before decoding, because an
        // infinite component would make an infinite length, which passes the test against
        // shortestLength.
        if (_mm256_movemask_pd(good) != 15) break;
        const Quaternions q = decodeLanes<From>(v, good);
        // Nothing of this block has been stored yet, so stopping here leaves its part of the
        // target as it was.
        if (_mm256_movemask_pd(good) != 15) break;
        __m256d encoded[outSize];
        encodeLanes<To>(q, encoded);
        storeRotations<outSize>(encoded, out + r * outSize);
    }
    return r;
}

// One pointer type for every pair of forms, so that the choice is made once per call and not for
// each block.
template <typename Real>
using Kernel = std::size_t (*)(const Real*, Real*, std::size_t);

// Second step of the choice: From is already fixed, and this turns the target form into a template
// argument as well.
template <typename Real, Form From>
Kernel<Real> kernelInto(Form to) {
    switch (to) {
    case Form::Quaternion: return convertLanes<From, Form::Quaternion, Real>;
    case Form::RotationVector: return convertLanes<From, Form::RotationVector, Real>;
    case Form::SixD: return convertLanes<From, Form::SixD, Real>;
    case Form::RowMatrix: return convertLanes<From, Form::RowMatrix, Real>;
    case Form::ColumnMatrix: return convertLanes<From, Form::ColumnMatrix, Real>;
    case Form::None: break;
    }
    return nullptr;
}

template <typename Real>
std::size_t convertFormsLanes(const Real* in, const RotationForm& from, Real* out, const RotationForm& to,
                              std::size_t count) {
    const Form into = formOf(to);
    Kernel<Real> kernel = nullptr;
    if (into != Form::None) {
        switch (formOf(from)) {
        case Form::Quaternion: kernel = kernelInto<Real, Form::Quaternion>(into); break;
        case Form::RotationVector: kernel = kernelInto<Real, Form::RotationVector>(into); break;
        case Form::SixD: kernel = kernelInto<Real, Form::SixD>(into); break;
        case Form::RowMatrix: kernel = kernelInto<Real, Form::RowMatrix>(into); break;
        case Form::ColumnMatrix: kernel = kernelInto<Real, Form::ColumnMatrix>(into); break;
        case Form::None: break;
        }
    }
    // 0 tells the caller that no rotation was converted, the same answer as when the first block
    // is refused or the count is under four.
    return kernel ? kernel(in, out, count) : 0;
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

// The same signatures as above, so callers build and run unchanged: a result of 0 leaves every
// rotation to their scalar code.
std::size_t convertFormsVector(const double*, const RotationForm&, double*, const RotationForm&, std::size_t) {
    return 0;
}
std::size_t convertFormsVector(const float*, const RotationForm&, float*, const RotationForm&, std::size_t) {
    return 0;
}

#endif

}  // namespace rotation
}  // namespace Kinetra_Animation
