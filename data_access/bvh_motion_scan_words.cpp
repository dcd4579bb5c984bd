// The motion runs' kernel for any machine: a block classified eight bytes at
// a time in 64-bit words (byte by byte where words are not little-endian).
#include <cstdint>
#include <cstring>

#include "data_access/bvh_fast_number.h"
#include "data_access/bvh_motion_kernels.h"
#include "data_access/bvh_motion_scan.h"
#include "data_access/bvh_number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

using motion_scan::eachByte;

// The high bit of each byte of `word` that equals `value`. Adding 0x7F to a
// byte's low seven bits sets its high bit unless they are all zero, and no
// carry leaves the byte.
std::uint64_t equalBytes(std::uint64_t word, unsigned char value) {
    const std::uint64_t other = word ^ eachByte(value);
    return ~(((other & eachByte(0x7F)) + eachByte(0x7F)) | other) & eachByte(0x80);
}

// The eight high bits of a word's bytes as bits 0 to 7, byte 0 lowest.
std::uint64_t gather(std::uint64_t highBits) { return ((highBits >> 7) * 0x0102040810204080u) >> 56; }

KINETRA_MOTION_INLINE BvhMotionBlockMasks classifyBlock(const char* p, bool crLfIsLineFeed) {
    BvhMotionBlockMasks masks{0, 0, 0, 0};
    for (int at = 0; at < motionBlockBytes; at += 8) {
        if (motionWordsAreLittleEndian) {
            std::uint64_t word;
            std::memcpy(&word, p + at, sizeof word);
            const std::uint64_t lineFeeds = equalBytes(word, '\n');
            masks.blanks |= gather(equalBytes(word, ' ') | equalBytes(word, '\t') | lineFeeds) << at;
            masks.lineFeeds |= gather(lineFeeds) << at;
            if (crLfIsLineFeed) masks.carriageReturns |= gather(equalBytes(word, '\r')) << at;
            masks.digits |= std::uint64_t{~motion_scan::nonDigitBits(word ^ eachByte('0')) & 0xFFu} << at;
        } else {
            for (int i = at; i < at + 8; ++i) {
                const std::uint64_t bit = std::uint64_t{1} << i;
                const char c = p[i];
                if (c == ' ' || c == '\t' || c == '\n') masks.blanks |= bit;
                if (c == '\n') masks.lineFeeds |= bit;
                if (crLfIsLineFeed && c == '\r') masks.carriageReturns |= bit;
                if (motion_scan::isDigit(c)) masks.digits |= bit;
            }
        }
    }
    return masks;
}

}  // namespace

BvhMotionRun readMotionRunWords(const char* text, const char* end, float* out, std::int64_t room,
                                bool crLfIsLineFeed) {
    return motion_scan::readMotionRunIn(text, end, out, room, crLfIsLineFeed, classifyBlock);
}

}  // namespace Kinetra_DataAccess
