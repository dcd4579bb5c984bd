// The motion runs' kernel for CPUs with AVX2: a block classified in two
// 32-byte compares per kind of byte.
#include "data_access/bvh_motion_kernels.h"

#if KINETRA_MOTION_X86_KERNELS
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "data_access/bvh_fast_number.h"
#include "data_access/bvh_number_conversion.h"

// Only what follows is compiled for AVX2; readMotionRun calls it only on a
// CPU that has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")
#endif
// Set before the shared header is included and inside the target region, so that the header's code
// is compiled with popcnt at hand.
#define KINETRA_MOTION_POPCNT 1

#include "data_access/bvh_motion_scan_x86.h"

namespace Kinetra_DataAccess {
namespace {

// Bit i stands for byte i of 32 bytes; two of these make one 64-byte block.
struct HalfMasks {
    std::uint32_t blanks, lineFeeds, carriageReturns;
};

// A compare leaves each lane 0xFF or 0, so taking the lanes' top bits gives one bit per byte.
std::uint32_t bitsOf(__m256i lanes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }

KINETRA_MOTION_INLINE HalfMasks classifyHalf(const char* p, bool crLfIsLineFeed) {
    // The load needs no alignment, but all 32 bytes from p must be readable.
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i lineFeeds = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'));
    // A line feed counts as a blank as well, so it also separates numbers.
    const __m256i blanks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t'))),
                                           lineFeeds);
    // Without crLfIsLineFeed the mask stays zero, and a carriage return shows up in none of the
    // masks.
    const std::uint32_t carriageReturns = crLfIsLineFeed ? bitsOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))) : 0;
    return {bitsOf(blanks), bitsOf(lineFeeds), carriageReturns};
}

KINETRA_MOTION_INLINE BvhMotionBlockMasks classifyBytes(const char* p, bool crLfIsLineFeed) {
    const HalfMasks low = classifyHalf(p, crLfIsLineFeed);
    const HalfMasks high = classifyHalf(p + 32, crLfIsLineFeed);
    const auto join = [](std::uint32_t lowBits, std::uint32_t highBits) {
        // Both halves are widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. Byte 33, bit 1 of the high half, becomes bit 33.
        return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
    };
    return {join(low.blanks, high.blanks), join(low.lineFeeds, high.lineFeeds),
            join(low.carriageReturns, high.carriageReturns)};
}

struct Kernel {
    static BvhMotionBlockMasks classifyBlock(const char* p, bool crLfIsLineFeed) {
        return classifyBytes(p, crLfIsLineFeed);
    }
    // Bytes are digits, the first of each pair the higher: 10 and 1.
    static __m128i pairs(__m128i digits) { return _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A)); }
};

}  // namespace

BvhMotionRun readMotionRunAvx2(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    return motion_scan::readMotionRunIn(text, end, out, room, crLfIsLineFeed, motion_scan::X86Kinds<Kernel>{});
}

}  // namespace Kinetra_DataAccess

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
