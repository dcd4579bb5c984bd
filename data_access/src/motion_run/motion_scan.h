// The motion runs' reading, shared by the kernels of readMotionRun. Internal.
//
// Each kernel is a translation unit that instantiates readMotionRunIn with
// its own way of classifying 64 bytes at once (which are blanks, LFs, CRs)
// and of finding and combining a value's digits. Everything here has internal linkage, so that a kernel compiled
// for a wider instruction set never lends its copy to another one: include
// this header after the standard headers and before the kernel's target
// region (common/target_begin.h).
#ifndef KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_H
#define KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_H

#include <cstdint>
#include <cstring>

#include "common/always_inline.h"
#include "motion_run/motion_run.h"
#include "number/decimal_digits.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {

// The bytes one block classification covers.
constexpr int motionBlockBytes = 64;

// Bit i of each mask tells about byte i of a block.
struct BvhMotionBlockMasks {
    std::uint64_t blanks;  // space, TAB, LF
    std::uint64_t lineFeeds;
    std::uint64_t carriageReturns;  // only filled when the kernel is asked for CR LF
};

namespace {
namespace motion_scan {

constexpr std::uint64_t eachByte(unsigned char value) { return 0x0101010101010101u * value; }

bool isDigit(char c) { return static_cast<unsigned>(c) - '0' <= 9; }

// Eight bytes of the text from `p` on, as '0' XOR each: digits become 0 to 9.
KINETRA_ALWAYS_INLINE std::uint64_t digitWord(const char* p) {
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

// The number the 8 bytes of a digitWord spell, where bytes before its
// digits are zeros: neighbours are combined, in pairs, fours and the eight,
// each step one multiplication, no lane overflowing into the next.
KINETRA_ALWAYS_INLINE std::uint32_t alignedDigitsValue(std::uint64_t word) {
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
    word = (word * 10000 + (word >> 32)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(word);
}

// The number the first `count` (1 to 8) digits of a digitWord spell. They
// are moved to the top of the word, below them zeros as leading zeros.
KINETRA_ALWAYS_INLINE std::uint32_t digitsValue(std::uint64_t word, int count) {
    return alignedDigitsValue(word << 8 * (8 - count));
}

// The last `count` (0 to 8) bytes of a word kept, the others cleared.
constexpr std::uint64_t topBytes[] = {0,
                                      0xFF00000000000000u,
                                      0xFFFF000000000000u,
                                      0xFFFFFF0000000000u,
                                      0xFFFFFFFF00000000u,
                                      0xFFFFFFFFFF000000u,
                                      0xFFFFFFFFFFFF0000u,
                                      0xFFFFFFFFFFFFFF00u,
                                      0xFFFFFFFFFFFFFFFFu};

// The `count` (0 to 8) digits that end at `end` as a digitWord with zeros
// before them; the 8 bytes before `end` must be readable.
KINETRA_ALWAYS_INLINE std::uint64_t digitsEndingAt(const char* end, int count) {
    return digitWord(end - 8) & topBytes[count];
}

// 1 / 10^k rounded to double, k = 0 to 8.
constexpr double reciprocalPowersOfTen[] = {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

// The bits of a double that narrowing to float drops, the value of those
// bits at a midpoint between two floats, and how close to it a product with
// a rounded reciprocal must go the exact way.
constexpr std::uint64_t floatDroppedBits = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t floatMidpoint = std::uint64_t{1} << 28;
constexpr std::uint64_t floatMidpointMargin = 8;

// What exactQuotient(mantissa, fractionDigits, ...) gives, for a mantissa
// below 2^53 and at most 8 fraction digits, mostly without its division. The
// product with the rounded reciprocal lies within 3 units in the last place
// of the correctly rounded quotient. Narrowing either to float gives the
// same float unless they sit close to a midpoint between two floats: one
// half of the 29 bits a float drops. Only there is the division made.
KINETRA_ALWAYS_INLINE float decimalQuotient(std::uint64_t mantissa, int fractionDigits, bool negative) {
    // Below 2^53 the mantissa converts exactly, and faster as signed.
    const double product =
        static_cast<double>(static_cast<std::int64_t>(mantissa)) * reciprocalPowersOfTen[fractionDigits];
    std::uint64_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    if ((bits & floatDroppedBits) - (floatMidpoint - floatMidpointMargin) <= 2 * floatMidpointMargin) {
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
KINETRA_ALWAYS_INLINE float shortDecimal(const char* q, int integerDigits, const char* fraction, int fractionDigits,
                                         bool negative) {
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
    if (digitWordsAreLittleEndian && end - q >= 20) {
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

// The number of set bits: one instruction where the kernel's target has it
// (it defines KINETRA_MOTION_POPCNT), else a few word operations rather
// than a library call.
KINETRA_ALWAYS_INLINE int bitCount(std::uint64_t bits) {
#if defined(__POPCNT__) || defined(KINETRA_MOTION_POPCNT)
    return __builtin_popcountll(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
#endif
}

// How many low bits of a block mask lie before byte `count` (0 to 64).
KINETRA_ALWAYS_INLINE std::uint64_t bitsBefore(int count) {
    return count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// What the loop over a window's tokens looks up, in one table so that one
// register holds its address: for each byte whether it is a space, TAB or
// LF; for each first byte of a token whether it is a sign and, for a minus,
// the value's sign bit; and for `integer` (0 to 16) digits before a token's
// first other byte and `fraction` (0 to 15) after that whether they are the
// common shape's counts, 1 to 8 and 0 to 8 (one load where a few compares
// would do).
struct TokenTables {
    std::uint32_t signBit[256] = {};
    std::uint8_t isSign[256] = {};
    bool blank[256] = {};
    bool commonShape[17][16] = {};
    constexpr TokenTables() {
        isSign[static_cast<unsigned char>('+')] = 1;
        isSign[static_cast<unsigned char>('-')] = 1;
        signBit[static_cast<unsigned char>('-')] = 0x80000000u;
        for (const unsigned char c : {' ', '\t', '\n'}) blank[c] = true;
        for (int integer = 1; integer <= 8; ++integer) {
            for (int fraction = 0; fraction <= 8; ++fraction) commonShape[integer][fraction] = true;
        }
    }
};
constexpr TokenTables tokenTables;

// The bytes a window leaves after it inside the text: a token's digits are
// read in 16 bytes from where they start, and a CR after them with the byte
// after it.
constexpr int motionWindowSlack = 32;

// The blocks one window of a run holds.
constexpr int motionWindowBlocks = 16;
// Tokens can start at most at every second byte of a window; the offsets'
// lists take 8 more, written past their count.
constexpr int motionWindowOffsets = motionWindowBlocks * motionBlockBytes / 2 + 8;

// Appends the offsets (`base` + bit index) of the set bits of `bits` to
// `offsets`, returns how many. The first 8 are written whether there are as
// many or not, without a branch on their count.
KINETRA_ALWAYS_INLINE int appendBitOffsets(std::uint64_t bits, int base, std::uint16_t* offsets) {
    const int count = bitCount(bits);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
#if defined(KINETRA_MOTION_TZCNT)
        // TZCNT, where the kernel's target has it (it defines
        // KINETRA_MOTION_TZCNT), gives 64 once bits are gone.
        offsets[i] = static_cast<std::uint16_t>(base + static_cast<int>(__builtin_ia32_tzcnt_u64(bits)));
#else
        // The top bit or'ed in only keeps the count defined once bits are gone.
        offsets[i] = static_cast<std::uint16_t>(base + __builtin_ctzll(bits | std::uint64_t{1} << 63));
#endif
        bits &= bits - 1;
    }
    for (int i = 8; i < count; ++i) {
        offsets[i] = static_cast<std::uint16_t>(base + __builtin_ctzll(bits));
        bits &= bits - 1;
    }
    return count;
}

// The run in windows of up to 16 blocks of 64 bytes. `kinds.block(p,
// crLfIsLineFeed)` gives a block's masks of blanks, LFs and CRs, and
// `kinds.nonDigitsFrom(q)` a mask of the 16 bytes from q on that are no
// digits, bits 16 and 17 set for the bytes after them. `kinds.take(&batch,
// token, point, after, integerDigits, fractionDigits, signBit, target)`
// converts a token of the common shape whose point and end are given
// (signBit 1 << 31 for a minus, else 0), its value due at target[token], or
// keeps its digits in a `Kinds::Batch` until `kinds.finish(&batch, tokens,
// target)` converts the window's tokens 0 to tokens - 1 at once. Either may
// read the 16 bytes before `after`. A token is a run of bytes that are no
// blanks. First the starts and ends of all tokens of a window are listed,
// then the tokens are read: so that no token's search waits for the value
// before it, and the loop over them stays on a path the branch predictor
// knows. A token of the common shape ([sign] 1 to 8 digits . 0 to 8 digits)
// is converted there; at any other the run goes on a value at a time for
// one step, which reads the token or ends the run before it exactly where a
// value-at-a-time read would. A window is only read with motionWindowSlack
// bytes after it inside the text; the last bytes are read a value at a
// time. Compiled once for each way of taking a CR LF, so that the blocks'
// loop tests none.
template <bool crLfIsLineFeed, class Kinds>
BvhMotionRun readMotionRunFor(const char* text, const char* end, float* out, std::int64_t room, Kinds kinds) {
    const Blanks blanks{crLfIsLineFeed, end};
    BvhMotionRun run{text, 0, 0};
    const char* p = text;  // a token starts here, or blanks do
    std::uint16_t starts[motionWindowOffsets];
    std::uint64_t lineFeeds[motionWindowBlocks];
    typename Kinds::Batch batch;
    for (;;) {
        for (;;) {
            const std::int64_t blocks = (end - p - motionWindowSlack) / motionBlockBytes;
            // Digits are read in the 16 bytes that end where they do, and
            // a token spans at least 2 bytes: 14 before the window are read,
            // which lie inside the text from 14 bytes on.
            if (blocks <= 0 || run.values == room || p - text < 14) break;
            const int windowBlocks = blocks < motionWindowBlocks ? static_cast<int>(blocks) : motionWindowBlocks;
            int startCount = 0;
            std::uint64_t carry = 0;  // whether the byte before a block is no blank
            BvhMotionBlockMasks masks = kinds.block(p, crLfIsLineFeed);
            for (int block = 0; block < windowBlocks; ++block) {
                // The next block's LFs tell whether a CR in this block's
                // last byte is a blank; after the window's last one it is
                // taken for a token's, which then ends in the next window.
                const BvhMotionBlockMasks following =
                    block + 1 < windowBlocks ? kinds.block(p + (block + 1) * motionBlockBytes, crLfIsLineFeed)
                                             : BvhMotionBlockMasks{0, 0, 0};
                const std::uint64_t blank =
                    masks.blanks | (masks.carriageReturns & (masks.lineFeeds >> 1 | following.lineFeeds << 63));
                const std::uint64_t nonBlank = ~blank;
                startCount += appendBitOffsets(nonBlank & ~(nonBlank << 1 | carry), block * motionBlockBytes,
                                               starts + startCount);
                lineFeeds[block] = masks.lineFeeds;
                carry = nonBlank >> 63;
                masks = following;
            }
            // The tokens that end inside the window (all but a last one
            // that runs to its end), as far as the room goes.
            const int complete = startCount - static_cast<int>(carry);
            const int tokens = room - run.values < complete ? static_cast<int>(room - run.values) : complete;
            float* const target = out + run.values;
            int token = 0;
            for (; token < tokens; ++token) {
                const char* const start = p + starts[token];
                const unsigned char first = static_cast<unsigned char>(*start);
                const std::uint32_t sign = tokenTables.isSign[first];
                const char* const q = start + sign;
                // Bits 16 and 17 stand for the bytes after the 16: the
                // point's and the end's offsets stay defined for 16 digits.
                // The bytes are taken from the token's start, so that their
                // load need not wait for the look-up of its sign; a sign's
                // bit is shifted out, and its token's digits are looked at
                // in 15 bytes: a 16th byte taken for a non-digit only ends
                // the digits as an `after`, whose byte is then read (a digit
                // there is no blank, and the token goes the exact way).
                const std::uint32_t notDigit = kinds.nonDigitsFrom(start) >> sign;
                const std::size_t integerDigits = static_cast<unsigned>(__builtin_ctz(notDigit));
                const std::size_t digitsEnd = static_cast<unsigned>(__builtin_ctz(notDigit & (notDigit - 1)));
                const std::size_t fractionDigits = digitsEnd - integerDigits - 1;
                const char* const point = q + integerDigits;
                const char* const after = q + digitsEnd;
                // One branch for the common shape; the token ends where its
                // digits do (a CR before an LF only checked where it stands).
                const bool shape = tokenTables.commonShape[integerDigits][fractionDigits] & (*point == '.');
                const bool blankAfter = tokenTables.blank[static_cast<unsigned char>(*after)] ||
                                        (crLfIsLineFeed && after[0] == '\r' && after[1] == '\n');
                if (!(shape & blankAfter)) break;
                kinds.take(&batch, token, point, after, static_cast<int>(integerDigits),
                           static_cast<int>(fractionDigits), tokenTables.signBit[first], target);
            }
            kinds.finish(&batch, token, target);
            // Kept out of `run` in the loop, so that no value waits for the
            // store of the one before.
            run.values += token;
            // Where the next window starts: the first token not read, or
            // the window's end when every token was read.
            const int next = token < startCount ? starts[token] : windowBlocks * motionBlockBytes;
            for (int block = 0; block < next / motionBlockBytes; ++block) run.lineFeeds += bitCount(lineFeeds[block]);
            if (next % motionBlockBytes != 0) {
                run.lineFeeds += bitCount(lineFeeds[next / motionBlockBytes] & bitsBefore(next % motionBlockBytes));
            }
            p += next;
            // A token of another shape, or one as long as the window.
            if (token < tokens || next == 0) break;
        }
        p = readMotionStep(p, blanks, out, room, &run);
        if (p == nullptr) return run;
    }
}

template <class Kinds>
BvhMotionRun readMotionRunIn(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed,
                             Kinds kinds) {
    return crLfIsLineFeed ? readMotionRunFor<true>(text, end, out, room, kinds)
                          : readMotionRunFor<false>(text, end, out, room, kinds);
}

}  // namespace motion_scan
}  // namespace

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_SCAN_H
