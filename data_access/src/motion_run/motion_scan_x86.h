// What the SSE2 and AVX2 kernels of the motion runs share: a value's
// digits found and combined in 16-byte registers. Internal; include it
// where motion_run/motion_scan.h is included (after the kernel's target pragma).
#ifndef KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_X86_H
#define KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_X86_H

#include <emmintrin.h>

#include <cstdint>

#include "motion_run/motion_scan.h"

namespace Kinetra_DataAccess {
namespace {
namespace motion_scan {

// The kinds readMotionRunIn needs, for a `Kernel` with
// `classifyBlock(p, crLfIsLineFeed)` and `pairs(digits)`: the 16-bit lanes
// of 10 x the first digit of each byte pair plus the second.
template <class Kernel>
struct X86Kinds {
    BvhMotionBlockMasks block(const char* p, bool crLfIsLineFeed) const {
        return Kernel::classifyBlock(p, crLfIsLineFeed);
    }
    // Bit i set where byte i of the 16 from `q` on is no digit (one at most
    // 9 above '0', unsigned), and bits 16 and 17.
    std::uint32_t nonDigitsFrom(const char* q) const {
        const __m128i aboveZero =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8('0'));
        const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(aboveZero, _mm_set1_epi8(9)), aboveZero);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(digits)) ^ 0x3FFFFu;
    }
    // Both words' numbers in one register: each step multiplies and adds
    // neighbours of both at once.
    std::uint64_t digitPairValue(std::uint64_t integer, std::uint64_t fraction) const {
        const __m128i digits = _mm_set_epi64x(static_cast<long long>(fraction), static_cast<long long>(integer));
        const __m128i fours = _mm_madd_epi16(Kernel::pairs(digits), _mm_set1_epi32(0x00010064));
        // Each four below 10^4 fits a 16-bit lane.
        const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    }
    // Each token converted as it is found.
    struct Batch {};
    KINETRA_ALWAYS_INLINE void take(Batch*, int token, const char* point, const char* after, int integerDigits,
                                    int fractionDigits, std::uint32_t signBit, float* target) const {
        const std::uint64_t values =
            digitPairValue(digitsEndingAt(point, integerDigits), digitsEndingAt(after, fractionDigits));
        // At most 16 digits below 10^16 but each part below 10^8: exact in a double.
        const std::uint64_t mantissa = (values & 0xFFFFFFFFu) * powersOfTen[fractionDigits] + (values >> 32);
        target[token] = decimalQuotient(mantissa, fractionDigits, signBit != 0);
    }
    void finish(Batch*, int, float*) const {}
};

}  // namespace motion_scan
}  // namespace
}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_X86_H
