#include "data_access/bvh_fast_number.h"

#include <cstring>

#include "data_access/bvh_number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The word code below reads the first byte of a word as its lowest.
constexpr bool wordsAreLittleEndian = true;
#else
constexpr bool wordsAreLittleEndian = false;
#endif

constexpr std::uint64_t eachByte(unsigned char value) { return 0x0101010101010101u * value; }

constexpr std::uint32_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

bool isDigit(char c) { return static_cast<unsigned>(c) - '0' <= 9; }

// Eight bytes of the text from `p` on, as '0' XOR each: digits become 0 to 9.
std::uint64_t digitWord(const char* p) {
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
std::uint32_t digitsValue(std::uint64_t word, int count) {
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
float decimalQuotient(std::uint64_t mantissa, int fractionDigits, bool negative) {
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
    if (wordsAreLittleEndian && end - q >= 20) {
        const std::uint64_t integerWord = digitWord(q);
        const unsigned nonDigits = nonDigitBits(integerWord) | nonDigitBits(digitWord(q + 8)) << 8 | 1u << 16;
        const int integerDigits = __builtin_ctz(nonDigits);
        if (integerDigits == 0 || (integerDigits < 16 && q[integerDigits] != '.')) return nullptr;
        if (integerDigits <= 8) {
            const int fractionDigits = __builtin_ctz(nonDigits >> (integerDigits + 1));
            const char* const numberEnd = q + integerDigits + 1 + fractionDigits;
            if (fractionDigits <= 8 && numberEnd < q + 16) {
                if (!blanks.endsNumber(numberEnd)) return nullptr;
                // At most 14 digits: the mantissa is exact in a double.
                std::uint64_t mantissa =
                    std::uint64_t{digitsValue(integerWord, integerDigits)} * powersOfTen[fractionDigits];
                if (fractionDigits > 0) mantissa += digitsValue(digitWord(q + integerDigits + 1), fractionDigits);
                *value = decimalQuotient(mantissa, fractionDigits, negative);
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

}  // namespace

BvhMotionRun readMotionRun(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed) {
    const Blanks blanks{crLfIsLineFeed, end};
    BvhMotionRun run{text, 0, 0};
    const char* p = text;
    for (;;) {
        while (p < end) {
            const int blank = blanks.at(p, &run.lineFeeds);
            if (blank == 0) break;
            p += blank;
        }
        run.stop = p;
        if (p == end || run.values == room) return run;
        const char* const next = readDecimal(p, blanks, &out[run.values]);
        if (next == nullptr) return run;
        ++run.values;
        p = next;
    }
}

}  // namespace Kinetra_DataAccess
