// The motion runs' kernel for CPUs with AVX2: a block classified in two
// 32-byte compares per kind of byte.
#include "motion_run/motion_run_kernels.h"

#if KINETRA_X86_KERNELS
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "motion_run/motion_run.h"
#include "number/number_conversion.h"

// Only what follows is compiled for AVX2 (motionRunAvx2Needs); readMotionRun
// calls it only on a CPU that has it.
#define KINETRA_TARGET "avx2,popcnt,bmi"
#include "common/target_begin.h"
#define KINETRA_MOTION_POPCNT 1
#define KINETRA_MOTION_TZCNT 1

#include "motion_run/motion_scan_x86.h"

namespace Kinetra_DataAccess {
namespace {

struct HalfMasks {
    std::uint32_t blanks, lineFeeds, carriageReturns;
};

std::uint32_t bitsOf(__m256i lanes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }

KINETRA_ALWAYS_INLINE HalfMasks classifyHalf(const char* p, bool crLfIsLineFeed) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i lineFeeds = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'));
    const __m256i blanks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t'))),
                                           lineFeeds);
    const std::uint32_t carriageReturns = crLfIsLineFeed ? bitsOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))) : 0;
    return {bitsOf(blanks), bitsOf(lineFeeds), carriageReturns};
}

struct Kernel {
    static KINETRA_ALWAYS_INLINE BvhMotionBlockMasks classifyBlock(const char* p, bool crLfIsLineFeed) {
        const HalfMasks low = classifyHalf(p, crLfIsLineFeed);
        const HalfMasks high = classifyHalf(p + 32, crLfIsLineFeed);
        const auto join = [](std::uint32_t lowBits, std::uint32_t highBits) {
            return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
        };
        return {join(low.blanks, high.blanks), join(low.lineFeeds, high.lineFeeds),
                join(low.carriageReturns, high.carriageReturns)};
    }
    // Bytes are digits, the first of each pair the higher: 10 and 1.
    static __m128i pairs(__m128i digits) { return _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A)); }
};

// For each count of integer digits (1 to 8) and fraction digits (0 to 8,
// 15 in all at most): the shuffle that turns the 16 bytes ending after a
// token's last digit into its digits alone, the point dropped, the last
// digit in the last byte and zeros before the first.
struct DigitShuffles {
    alignas(16) std::int8_t at[9][16][16] = {};
    constexpr DigitShuffles() {
        for (int integer = 1; integer <= 8; ++integer) {
            for (int fraction = 0; fraction <= 8 && integer + fraction <= 15; ++fraction) {
                for (int k = 0; k < 16; ++k) {
                    const int digits = integer + fraction;
                    at[integer][fraction][k] = static_cast<std::int8_t>(k >= 16 - fraction ? k
                                                                        : k >= 16 - digits ? k - 1
                                                                                           : -128);
                }
            }
        }
    }
};
constexpr DigitShuffles digitShuffles;

// The common tokens of a window converted four at a time: first each
// token's digits and its fraction's length and sign are kept, then four
// mantissas are combined and divided by their powers of ten in one
// register. A product close to a midpoint between two floats takes
// decimalQuotient with the four.
struct Avx2Kinds : motion_scan::X86Kinds<Kernel> {
    struct Batch {
        // Four more, for the zeros that fill the last four.
        alignas(16) std::uint8_t digits[motion_scan::motionWindowOffsets + 4][16];
        // The fraction's digits in the low bits, the sign in the top one.
        std::uint32_t kinds[motion_scan::motionWindowOffsets + 4];
    };

    KINETRA_ALWAYS_INLINE void take(Batch* batch, int token, const char* /*point*/, const char* after,
                                    int integerDigits, int fractionDigits, std::uint32_t signBit, float*) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after - 16));
        const __m128i shuffle =
            _mm_load_si128(reinterpret_cast<const __m128i*>(digitShuffles.at[integerDigits][fractionDigits]));
        _mm_store_si128(reinterpret_cast<__m128i*>(batch->digits[token]), _mm_shuffle_epi8(bytes, shuffle));
        batch->kinds[token] = static_cast<std::uint32_t>(fractionDigits) | signBit;
    }

    void finish(Batch* batch, int tokens, float* target) const {
        for (int token = tokens; token % 4 != 0; ++token) {
            std::memset(batch->digits[token], 0, sizeof batch->digits[token]);
            batch->kinds[token] = 0;
        }
        for (int first = 0; first < tokens; first += 4) convertFour(*batch, first, tokens - first, target + first);
    }

    // Tokens `token` and `token` + 2 of `batch` in the low and high lanes,
    // each digit's byte its value, the zeros before the digits kept.
    static KINETRA_ALWAYS_INLINE __m256i twoTokens(const Batch& batch, int token) {
        const auto* const digits = reinterpret_cast<const __m128i*>(batch.digits);
        return _mm256_subs_epu8(_mm256_set_m128i(_mm_load_si128(digits + token + 2), _mm_load_si128(digits + token)),
                                _mm256_set1_epi8('0'));
    }

    // In each 32-bit lane the number its four digits spell.
    static KINETRA_ALWAYS_INLINE __m256i fours(__m256i digits) {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)),
                                 _mm256_set1_epi32(0x00010064));
    }

    // Tokens `first` to `first` + 3 of `batch`, of which the first `count`
    // (or all four) are stored at `target`.
    static KINETRA_ALWAYS_INLINE void convertFour(const Batch& batch, int first, int count, float* target) {
        // Each 128-bit lane one token's 16 digits; the pairs and fours
        // combined in place, then the eights of two tokens packed into
        // one lane: tokens 0 and 2 in one register, 1 and 3 in the other,
        // so that each 64-bit lane ends with one token, in order.
        const __m256i eights =
            _mm256_madd_epi16(_mm256_packs_epi32(fours(twoTokens(batch, first)), fours(twoTokens(batch, first + 1))),
                              _mm256_set1_epi32(0x00012710));
        // The first eight digits in the low half of each lane.
        const __m256i mantissas =
            _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)), _mm256_srli_epi64(eights, 32));
        // At most 15 digits (the 16 bytes from a token's first digit on hold
        // its point too): below 2^52, a mantissa is the low bits of the
        // double 2^52 + mantissa.
        const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
        const __m256d exact = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(mantissas), twoTo52), twoTo52);
        const __m128i kinds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.kinds + first));
        // Masked, so that the lanes not gathered are defined (all are).
        const __m256d reciprocals = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), motion_scan::reciprocalPowersOfTen,
                                                             _mm_and_si128(kinds, _mm_set1_epi32(0xFF)),
                                                             _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
        const __m256d products = _mm256_mul_pd(exact, reciprocals);
        // Whether the dropped bits lie within 16 of the midpoint (the
        // midpoint's multiple of 32 after adding 16): more lanes than
        // decimalQuotient would take the exact way, which gives each the
        // same float.
        static_assert(motion_scan::floatMidpointMargin <= 16, "the lanes' window holds decimalQuotient's");
        const __m256i shifted = _mm256_add_epi64(_mm256_castpd_si256(products), _mm256_set1_epi64x(16));
        const __m256i nearMidpoint =
            _mm256_cmpeq_epi64(_mm256_and_si256(shifted, _mm256_set1_epi64x(motion_scan::floatDroppedBits & ~31u)),
                               _mm256_set1_epi64x(motion_scan::floatMidpoint));
        const int stored = count < 4 ? count : 4;
        if (_mm256_movemask_pd(_mm256_castsi256_pd(nearMidpoint)) != 0) {
            alignas(32) std::uint64_t each[4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(each), mantissas);
            for (int k = 0; k < stored; ++k) {
                const std::uint32_t kind = batch.kinds[first + k];
                target[k] = motion_scan::decimalQuotient(each[k], static_cast<int>(kind & 0xFF), kind >> 31 != 0);
            }
            return;
        }
        // The sign set without a branch, as decimalQuotient does.
        const __m128i values = _mm_or_si128(_mm_castps_si128(_mm256_cvtpd_ps(products)),
                                            _mm_and_si128(kinds, _mm_set1_epi32(static_cast<int>(0x80000000u))));
        if (stored == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), values);
        } else {
            float four[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(four), values);
            std::memcpy(target, four, sizeof(float) * static_cast<std::size_t>(stored));
        }
    }
};

}  // namespace

BvhMotionRun readMotionRunAvx2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    return motion_scan::readMotionRunIn(text, end, out, room, crLfIsLineFeed, Avx2Kinds{});
}

}  // namespace Kinetra_DataAccess

#include "common/target_end.h"
#endif
