// The motion runs' kernel for every x86-64 CPU: a block classified in four
// 16-byte compares per kind of byte.
#include "motion_run/motion_run_kernels.h"

#if KINETRA_X86_KERNELS
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "motion_run/motion_run.h"

#include "motion_run/motion_scan_x86.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

// Bit i of the result stands for byte i of the 64-byte block: a match at byte 5 of quarter 2 gives
// bit 37. The mask is widened to 64 bits before the shift, since quarters 2 and 3 shift by 32 and
// 48.
std::uint64_t bitsOf(__m128i lanes, int quarter) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(lanes))} << 16 * quarter;
}

struct Kernel {
    static KINETRA_ALWAYS_INLINE BvhMotionBlockMasks classifyBlock(const char* p, bool crLfIsLineFeed) {
        BvhMotionBlockMasks masks{0, 0, 0};
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
            const __m128i lineFeeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
            // A line feed counts as a blank too, so it sets its bit in both masks; a carriage
            // return is never among the blanks.
            const __m128i blanks = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                lineFeeds);
            masks.blanks |= bitsOf(blanks, quarter);
            masks.lineFeeds |= bitsOf(lineFeeds, quarter);
            // Without the flag this mask stays zero and the compare is skipped.
            if (crLfIsLineFeed) masks.carriageReturns |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), quarter);
        }
        return masks;
    }
    // SSE2 lacks the byte multiply-add of SSSE3, so each 16-bit lane is split by hand. The first
    // digit is the low byte: digits 4 and 7 make the lane 0x0704, giving 4 x 10 + 7 = 47.
    static __m128i pairs(__m128i digits) {
        return _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                             _mm_srli_epi16(digits, 8));
    }
};

}  // namespace

BvhMotionRun readMotionRunSse2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    return motion_scan::readMotionRunIn(text, end, out, room, crLfIsLineFeed, motion_scan::X86Kinds<Kernel>{});
}

}  // namespace Kinetra_DataAccess
#endif
