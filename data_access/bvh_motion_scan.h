// The motion runs' reading, shared by the kernels of readMotionRun. Internal.
//
// Each kernel is a translation unit that instantiates readMotionRunIn with
// its own way of classifying 64 bytes at once (which are blanks, LFs, CRs,
// digits). Everything here has internal linkage, so that a kernel compiled
// for a wider instruction set never lends its copy to another one: include
// this header after the standard headers and before any `#pragma GCC
// target` of the kernel.
#ifndef KINETRA_DATA_ACCESS_BVH_MOTION_SCAN_H
#define KINETRA_DATA_ACCESS_BVH_MOTION_SCAN_H

#include <cstdint>
#include <cstring>

#include "data_access/bvh_fast_number.h"
#include "data_access/bvh_number_conversion.h"

namespace Kinetra_DataAccess {

// The bytes one block classification covers.
constexpr int motionBlockBytes = 64;

// Bit i of each mask tells about byte i of a block.
struct BvhMotionBlockMasks {
    std::uint64_t blanks;  // space, TAB, LF
    std::uint64_t lineFeeds;
    std::uint64_t carriageReturns;  // only filled when the kernel is asked for CR LF
    std::uint64_t digits;
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The word code below reads the first byte of a word as its lowest.
constexpr bool motionWordsAreLittleEndian = true;
#else
constexpr bool motionWordsAreLittleEndian = false;
#endif

namespace {
namespace motion_scan {

// For the few helpers of the blocks' inner loop, which the compiler would
// otherwise call rather than inline from its two users.
#define KINETRA_MOTION_INLINE inline __attribute__((always_inline))

constexpr std::uint64_t eachByte(unsigned char value) { return 0x0101010101010101u * value; }

constexpr std::uint32_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

bool isDigit(char c) { return static_cast<unsigned>(c) - '0' <= 9; }

// Eight bytes of the text from `p` on, as '0' XOR each: digits become 0 to 9.
KINETRA_MOTION_INLINE std::uint64_t digitWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word ^ eachByte('0');
}

// Bit i set where byte i of a digitWord is no digit. A byte is a digit when
// it is below 10 after the XOR: adding 0x76 to its low seven bits reaches the
// high bit from 10 on, and a byte with the high bit set was no digit either;
// the low seven bits never carry into the next byte. One multiplication then
// gathers the eight high bits into the top byte, each at its own place, none
// carrying.
unsigned nonDigitBits(std::uint64_t word) {
    const std::uint64_t nonDigits = (((word & eachByte(0x7F)) + eachByte(0x76)) | word) & eachByte(0x80);
    return static_cast<unsigned>(((nonDigits >> 7) * 0x0102040810204080u) >> 56);
}

// The number the first `count` (1 to 8) digits of a digitWord spell. They
// are moved to the top of the word, below them zeros as leading zeros; then
// neighbours are combined, in pairs, fours and the eight, each step one
// multiplication, no lane overflowing into the next.
KINETRA_MOTION_INLINE std::uint32_t digitsValue(std::uint64_t word, int count) {
    word <<= 8 * (8 - count);
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
    word = (word * 10000 + (word >> 32)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(word);
}

// 1 / 10^k rounded to double, k = 0 to 8.
constexpr double reciprocalPowersOfTen[] = {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

// What exactQuotient(mantissa, fractionDigits, ...) gives, for a mantissa
// below 2^53 and at most 8 fraction digits, mostly without its division. The
// product with the rounded reciprocal lies within 3 units in the last place
// of the correctly rounded quotient. Narrowing either to float gives the
// same float unless they sit close to a midpoint between two floats: one
// half of the 29 bits a float drops. Only there is the division made.
KINETRA_MOTION_INLINE float decimalQuotient(std::uint64_t mantissa, int fractionDigits, bool negative) {
    // Below 2^53 the mantissa converts exactly, and faster as signed.
    const double product =
        static_cast<double>(static_cast<std::int64_t>(mantissa)) * reciprocalPowersOfTen[fractionDigits];
    std::uint64_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    constexpr std::uint64_t droppedBits = (std::uint64_t{1} << 29) - 1;
    constexpr std::uint64_t midpoint = std::uint64_t{1} << 28;
    constexpr std::uint64_t margin = 8;
    if ((bits & droppedBits) - (midpoint - margin) <= 2 * margin) {
        return exactQuotient(mantissa, fractionDigits, negative);
    }
    // The sign set without a branch: half the values of a motion are negative,
    // in no order a branch predictor could learn.
    std::uint32_t magnitude;
    const float narrowed = static_cast<float>(product);
    std::memcpy(&magnitude, &narrowed, sizeof magnitude);
    const std::uint32_t signedBits = magnitude | static_cast<std::uint32_t>(negative) << 31;
    float value;
    std::memcpy(&value, &signedBits, sizeof value);
    return value;
}

// The value of up to 8 integer and 8 fraction digits, the integer's at `q`
// and the fraction's at `fraction`, each with 8 bytes readable.
KINETRA_MOTION_INLINE float shortDecimal(const char* q, int integerDigits, const char* fraction, int fractionDigits, bool negative) {
    // At most 16 digits below 10^16 but each part below 10^8: exact in a double.
    std::uint64_t mantissa = std::uint64_t{digitsValue(digitWord(q), integerDigits)} * powersOfTen[fractionDigits];
    if (fractionDigits > 0) mantissa += digitsValue(digitWord(fraction), fractionDigits);
    return decimalQuotient(mantissa, fractionDigits, negative);
}

struct Blanks {
    bool crLfIsLineFeed;
    const char* end;
    // The length of the blank at `p` (< end), 0 when there is none; counts LFs.
    int at(const char* p, std::int64_t* lineFeeds) const {
        switch (*p) {
        case ' ':
        case '\t': return 1;
        case '\n': ++*lineFeeds; return 1;
        case '\r':
            if (crLfIsLineFeed && p + 1 < end && p[1] == '\n') {
                ++*lineFeeds;
                return 2;
            }
            return 0;
        default: return 0;
        }
    }
    bool endsNumber(const char* p) const {
        if (p >= end) return false;
        if (*p == ' ' || *p == '\t' || *p == '\n') return true;
        return crLfIsLineFeed && *p == '\r' && p + 1 < end && p[1] == '\n';
    }
};

// The decimal at `p` (its sign, if any, included) when it is [sign] digits .
// digits* followed by a blank: stores its value, returns where it ends. Else
// returns null.
const char* readDecimal(const char* p, const Blanks& blanks, float* value) {
    const char* const end = blanks.end;
    const bool negative = *p == '-';
    const char* q = p + static_cast<int>(negative || *p == '+');
    // The common shape, up to 8 digits on either side of the point and 15
    // bytes in all with the byte after it, from two words read at once: where
    // the point and the end are follows from their digit masks alone, so
    // that the next value's search need not wait for this one's digits.
    if (motionWordsAreLittleEndian && end - q >= 20) {
        const unsigned nonDigits = nonDigitBits(digitWord(q)) | nonDigitBits(digitWord(q + 8)) << 8 | 1u << 16;
        const int integerDigits = __builtin_ctz(nonDigits);
        if (integerDigits == 0 || (integerDigits < 16 && q[integerDigits] != '.')) return nullptr;
        if (integerDigits <= 8) {
            const int fractionDigits = __builtin_ctz(nonDigits >> (integerDigits + 1));
            const char* const numberEnd = q + integerDigits + 1 + fractionDigits;
            if (fractionDigits <= 8 && numberEnd < q + 16) {
                if (!blanks.endsNumber(numberEnd)) return nullptr;
                *value = shortDecimal(q, integerDigits, q + integerDigits + 1, fractionDigits, negative);
                return numberEnd;
            }
        }
    }
    // Any length: the digits found byte by byte, the value from convertFloat.
    const char* point = q;
    while (point < end && isDigit(*point)) ++point;
    if (point == q || point == end || *point != '.') return nullptr;
    const char* numberEnd = point + 1;
    while (numberEnd < end && isDigit(*numberEnd)) ++numberEnd;
    if (!blanks.endsNumber(numberEnd)) return nullptr;
    if (!convertFloat(p, static_cast<std::size_t>(numberEnd - p), value)) return nullptr;
    return numberEnd;
}

// One step of a run, a value at a time: the blanks from `p` on (run->stop is
// left after them), then one decimal. Returns where the next step starts, or
// null when the run ends.
const char* readMotionStep(const char* p, const Blanks& blanks, float* out, std::int64_t room, BvhMotionRun* run) {
    while (p < blanks.end) {
        const int blank = blanks.at(p, &run->lineFeeds);
        if (blank == 0) break;
        p += blank;
    }
    run->stop = p;
    if (p == blanks.end || run->values == room) return nullptr;
    const char* const next = readDecimal(p, blanks, &out[run->values]);
    if (next != nullptr) ++run->values;
    return next;
}

// How many low bits of a block mask lie before byte `count` (0 to 64).
std::uint64_t bitsBefore(int count) { return count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// The run in blocks of 64 bytes: `classify(p, crLfIsLineFeed)` gives a
// block's masks. A token is a run of bytes that are no blanks; from the
// masks follow all tokens' starts and ends in a block at once, so that the
// loop over them waits for no value's conversion. A token of the common
// shape ([sign] 1 to 8 digits . 0 to 8 digits, ending inside the block) is
// converted here; at any other the run goes on a value at a time for one
// step, which reads the token or ends the run before it exactly where a
// value-at-a-time read would. A block is only read with 16 bytes after it
// inside the text, for the digits' 8-byte words; the last bytes are read a
// value at a time.
template <class Classify>
BvhMotionRun readMotionRunIn(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed,
                             Classify classify) {
    const Blanks blanks{crLfIsLineFeed, end};
    BvhMotionRun run{text, 0, 0};
    const char* p = text;  // a token starts here, or blanks do
    for (;;) {
        while (end - p >= motionBlockBytes + 16 && run.values < room) {
            const BvhMotionBlockMasks masks = classify(p, crLfIsLineFeed);
            // A CR is a blank before an LF; a CR in the block's last byte is
            // taken for a token's, which then ends in the next block.
            const std::uint64_t blank = masks.blanks | (masks.carriageReturns & masks.lineFeeds >> 1);
            const std::uint64_t nonBlank = ~blank;
            std::uint64_t starts = nonBlank & ~(nonBlank << 1);
            std::uint64_t ends = blank & nonBlank << 1;
            const std::uint64_t nonDigits = ~masks.digits;
            int next = motionBlockBytes;  // where the next block starts
            bool byValue = false;
            // Kept out of `run` in the loop, so that no value waits for the
            // store of the one before.
            float* target = out + run.values;
            float* const targetEnd = room - run.values < motionBlockBytes ? out + room : target + motionBlockBytes;
            while (starts != 0) {
                const int start = __builtin_ctzll(starts);
                if (ends == 0 || target == targetEnd) {
                    next = start;
                    byValue = start == 0;  // a token as long as the block
                    break;
                }
                const int tokenEnd = __builtin_ctzll(ends);
                const char first = p[start];
                const int q = start + static_cast<int>(first == '-' || first == '+');
                // The first byte from q on that is no digit: there is one,
                // the blank at `tokenEnd`.
                const int point = q + __builtin_ctzll(nonDigits >> q);
                // The next one after the point, or 63 + point when the
                // point is the block's last byte (never a token's end).
                const int fractionDigits = __builtin_ctzll((nonDigits >> point) >> 1 | std::uint64_t{1} << 62);
                const int integerDigits = point - q;
                if (static_cast<unsigned>(integerDigits - 1) > 7 || fractionDigits > 8 || p[point] != '.' ||
                    point + 1 + fractionDigits != tokenEnd) {
                    next = start;
                    byValue = true;
                    break;
                }
                *target++ = shortDecimal(p + q, integerDigits, p + point + 1, fractionDigits, first == '-');
                starts &= starts - 1;
                ends &= ends - 1;
            }
            run.values = target - out;
            run.lineFeeds += __builtin_popcountll(masks.lineFeeds & bitsBefore(next));
            p += next;
            if (byValue) break;
        }
        p = readMotionStep(p, blanks, out, room, &run);
        if (p == nullptr) return run;
    }
}

}  // namespace motion_scan
}  // namespace

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_MOTION_SCAN_H
