// The motion lines' float text for CPUs with AVX2: four values at a time,
// their digits found and turned into text in 64-bit lanes, each text put
// together by one byte shuffle and stored in one 16-byte store.
#include "motion_text/motion_text.h"

#if KINETRA_X86_KERNELS
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "number/decimal_digits.h"

// Only what follows is compiled for AVX2; writeSpacedFloats calls it only on
// a CPU that has it.
#define KINETRA_TARGET "avx2"
#include "common/target_begin.h"

namespace Kinetra_DataAccess {
namespace {

// A value's digits, up to nine, lie in its lane as "s1 .. s8 | s0 - . space":
// the low eight bytes the last eight digits, then the ninth from the end,
// then the bytes that go around the digits. The shuffle for a text of `sign`,
// `whole` digits before the point and `fraction` digits after it picks them
// in order; the text's length goes with it.
struct TextLayouts {
    alignas(16) std::uint8_t shuffle[128][16];
    std::uint8_t length[128];
};

constexpr int layoutIndex(int sign, int whole, int fraction) { return sign << 6 | whole << 3 | (fraction - 1); }

constexpr TextLayouts makeTextLayouts() {
    TextLayouts layouts{};
    // Digit i of nine (0 the first) lies at byte 8 for i = 0, i - 1 after.
    const auto digitByte = [](int i) { return static_cast<std::uint8_t>(i == 0 ? 8 : i - 1); };
    for (int sign = 0; sign < 2; ++sign) {
        for (int whole = 1; whole <= 7; ++whole) {
            for (int fraction = 1; fraction <= 8; ++fraction) {
                const int index = layoutIndex(sign, whole, fraction);
                std::uint8_t* const shuffle = layouts.shuffle[index];
                for (int b = 0; b < 16; ++b) shuffle[b] = 0x80;
                if (whole + fraction > 9) continue;  // never asked for
                int at = 0;
                if (sign != 0) shuffle[at++] = 9;
                for (int i = 9 - whole - fraction; i < 9 - fraction; ++i) shuffle[at++] = digitByte(i);
                shuffle[at++] = 10;
                for (int i = 9 - fraction; i < 9; ++i) shuffle[at++] = digitByte(i);
                shuffle[at++] = 11;
                layouts.length[index] = static_cast<std::uint8_t>(at);
            }
        }
    }
    return layouts;
}
constexpr TextLayouts textLayouts = makeTextLayouts();

inline __m256i all(long long value) { return _mm256_set1_epi64x(value); }

// Quotients of lanes below 2^32, as multiplications by scaled reciprocals
// exact over that range.
inline __m256i quotients(__m256i x, DecimalReciprocal by) {
    return _mm256_srli_epi64(_mm256_mul_epu32(x, all(by.multiplier)), by.shift);
}
inline __m256i tenths(__m256i x) { return quotients(x, tenthOf32Bits); }
inline __m256i hundredths(__m256i x) { return quotients(x, hundredthOf32Bits); }
inline __m256i thousandths(__m256i x) { return quotients(x, thousandthOf32Bits); }

inline __m256i differ(__m256i a, __m256i b) { return _mm256_xor_si256(_mm256_cmpeq_epi64(a, b), all(-1)); }

// Per lane, the eight decimal digits of n < 10^8 as text, the first in the
// lowest byte: split into 4 + 4 digits in the two halves, then 2 + 2 in
// each quarter, then one in each byte, each quotient a multiplication by a
// reciprocal exact over the part's range.
inline __m256i eightDigitTexts(__m256i n) {
    const __m256i high = quotients(n, tenThousandthOf32Bits);  // n / 10^4
    const __m256i fours =
        _mm256_or_si256(high, _mm256_slli_epi64(_mm256_sub_epi64(n, _mm256_mul_epu32(high, all(10000))), 32));
    const __m256i hundreds = _mm256_srli_epi32(
        _mm256_mullo_epi32(fours, _mm256_set1_epi32(static_cast<int>(hundredthOfFourDigits.multiplier))),
        hundredthOfFourDigits.shift);
    const __m256i twos = _mm256_or_si256(
        hundreds, _mm256_slli_epi32(_mm256_sub_epi32(fours, _mm256_mullo_epi32(hundreds, _mm256_set1_epi32(100))), 16));
    const __m256i tens =
        _mm256_srli_epi16(_mm256_mullo_epi16(twos, _mm256_set1_epi16(static_cast<short>(tenthOfTwoDigits.multiplier))),
                          tenthOfTwoDigits.shift);
    const __m256i ones = _mm256_or_si256(
        tens, _mm256_slli_epi16(_mm256_sub_epi16(twos, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10))), 8));
    return _mm256_add_epi8(ones, _mm256_set1_epi8('0'));
}

// Four values' texts as findTexts leaves them: each value's digits and the
// bytes around them (see TextLayouts), its layout, and as bits the values
// left to writeFloatText.
struct FourTexts {
    __m128i sources[4];
    std::uint64_t layout[4];
    int fallBack;
};

// writeFloatText's quick path (writeFewDecimalsQuickly in the scalar
// writer) in each of four lanes, for the floats of `floatBits`: the same
// search in the same integers, and zeros besides.

inline void findTexts(__m128i floatBits, FourTexts* out) {
    const __m256i bits = _mm256_cvtepu32_epi64(floatBits);
    const __m256i shift = _mm256_sub_epi64(all(150), _mm256_and_si256(_mm256_srli_epi64(bits, 23), all(0xff)));
    const __m256i inRange = _mm256_and_si256(_mm256_cmpgt_epi64(shift, all(6)), _mm256_cmpgt_epi64(all(30), shift));
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, all(0x7fffff)), all(0x800000));
    // kMost = floor(shift x log10 2) + 1 fraction digits always fit; 10^kMost
    // (kMost 3 to 9) picked from a row of eight.
    const __m256i kMost = _mm256_add_epi64(
        _mm256_srli_epi64(_mm256_mul_epu32(shift, all(log10OfTwoMultiplier)), log10OfTwoShift), all(1));
    const __m256i powers = _mm256_setr_epi32(1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 0);
    const __m256i power = _mm256_permutevar8x32_epi32(
        powers, _mm256_or_si256(_mm256_sub_epi64(kMost, all(3)), all(std::int64_t{7} << 32)));
    const __m256i scaled = _mm256_mul_epu32(mantissa, power);
    const __m256i halfPower = _mm256_srli_epi64(power, 1);
    const __m256i low = _mm256_srlv_epi64(_mm256_sub_epi64(scaled, halfPower), shift);
    const __m256i high = _mm256_srlv_epi64(_mm256_sub_epi64(_mm256_add_epi64(scaled, halfPower), all(1)), shift);
    const __m256i halfUnit = _mm256_sllv_epi64(all(1), _mm256_sub_epi64(shift, all(1)));
    const __m256i nearest = _mm256_srlv_epi64(_mm256_add_epi64(scaled, halfUnit), shift);
    const __m256i highTenths = tenths(high), highHundredths = hundredths(high);
    const __m256i oneFewer = differ(tenths(low), highTenths);
    const __m256i twoFewer = differ(hundredths(low), highHundredths);
    const __m256i threeFewer = _mm256_and_si256(twoFewer, differ(thousandths(low), thousandths(high)));
    __m256i digits = _mm256_blendv_epi8(nearest, highTenths, oneFewer);
    digits = _mm256_blendv_epi8(digits, highHundredths, twoFewer);
    __m256i k = _mm256_add_epi64(kMost, _mm256_add_epi64(oneFewer, twoFewer));  // the masks are -1
    // A tie at tieAt = shift - 1 - (the mantissa's trailing zeros) digits,
    // kMost - 3 <= tieAt <= k, stops the search: the mantissa's shift - 1 - k
    // low bits are zero, and not all of its shift + 2 - kMost low bits.
    const __m256i belowTie =
        _mm256_sub_epi64(_mm256_sllv_epi64(all(1), _mm256_sub_epi64(_mm256_sub_epi64(shift, all(1)), k)), all(1));
    const __m256i aboveFewest =
        _mm256_sub_epi64(_mm256_sllv_epi64(all(2), _mm256_sub_epi64(_mm256_add_epi64(shift, all(2)), kMost)), all(1));
    const __m256i tie = _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_and_si256(mantissa, aboveFewest), all(0)),
                                            _mm256_cmpeq_epi64(_mm256_and_si256(mantissa, belowTie), all(0)));
    // Zeros are written here too: "0.0", one whole digit and one fraction digit.
    const __m256i zero = _mm256_cmpeq_epi64(_mm256_and_si256(bits, all(0x7fffffff)), all(0));
    digits = _mm256_andnot_si256(zero, digits);
    k = _mm256_blendv_epi8(k, all(1), zero);
    const __m256i fallBack =
        _mm256_andnot_si256(zero, _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(inRange, all(-1)), threeFewer),
                                                  _mm256_or_si256(tie, _mm256_cmpeq_epi64(k, all(9)))));
    out->fallBack = _mm256_movemask_pd(_mm256_castsi256_pd(fallBack));
    // The whole part's digits: one, and one more from each of 10 .. 10^5.
    const __m256i whole = _mm256_srlv_epi64(mantissa, shift);  // below 2^17
    __m256i wholeDigits = all(1);
    for (const int from : {10, 100, 1000, 10000, 100000})
        wholeDigits = _mm256_sub_epi64(wholeDigits, _mm256_cmpgt_epi64(whole, all(from - 1)));
    const __m256i sign = _mm256_srli_epi64(bits, 31);
    const __m256i layout = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi64(sign, 6), _mm256_slli_epi64(wholeDigits, 3)), _mm256_sub_epi64(k, all(1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->layout), _mm256_and_si256(layout, all(127)));
    // Below 10 x 2^24: the ninth digit from the end is 0 or 1.
    const __m256i ninth = _mm256_cmpgt_epi64(digits, all(99999999));
    const __m256i text = eightDigitTexts(_mm256_sub_epi64(digits, _mm256_and_si256(ninth, all(100000000))));
    const __m256i around = _mm256_sub_epi64(all(0x202E2D30), ninth);  // the ninth digit, '-', '.', ' '
    const __m256i lanes02 = _mm256_unpacklo_epi64(text, around), lanes13 = _mm256_unpackhi_epi64(text, around);
    out->sources[0] = _mm256_castsi256_si128(lanes02);
    out->sources[1] = _mm256_castsi256_si128(lanes13);
    out->sources[2] = _mm256_extracti128_si256(lanes02, 1);
    out->sources[3] = _mm256_extracti128_si256(lanes13, 1);
}

inline char* putText(char* at, __m128i source, std::uint64_t layout) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(textLayouts.shuffle[layout]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(source, shuffle));
    return at + textLayouts.length[layout];
}

// The first `count` (1 to 4) of the four values from `values`.
inline char* writeFour(char* at, const float* values, std::size_t count) {
    FourTexts texts;
    findTexts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), &texts);
    if (texts.fallBack == 0 && count == 4) {
        for (int lane = 0; lane < 4; ++lane) at = putText(at, texts.sources[lane], texts.layout[lane]);
        return at;
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        if ((texts.fallBack >> lane & 1) == 0) {
            at = putText(at, texts.sources[lane], texts.layout[lane]);
            continue;
        }
        at = writeFloatText(at, values[lane]);
        *at++ = ' ';
    }
    return at;
}

}  // namespace

char* writeSpacedFloatsAvx2(char* at, const float* values, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) at = writeFour(at, values + i, 4);
    if (i == count) return at;
    // The last one to three values from a copy: reading four from the
    // values themselves could pass their end.
    float rest[4] = {};
    std::memcpy(rest, values + i, (count - i) * sizeof *rest);
    return writeFour(at, rest, count - i);
}

}  // namespace Kinetra_DataAccess

#include "common/target_end.h"
#endif
