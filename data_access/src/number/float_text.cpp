#include "number/float_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/always_inline.h"
#include "number/decimal_digits.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {
namespace {

bool readsBackAs(const char* begin, const char* end, float value) {
    float back = 0.0f;
    return convertFloat(begin, static_cast<std::size_t>(end - begin), &back) &&
           std::memcmp(&back, &value, sizeof value) == 0;
}

// Inlined where the motion values are written: the call would cost about a
// tenth of the text's time.
KINETRA_ALWAYS_INLINE char* writeFewDecimalsQuickly(char* at, std::uint32_t bits);

// writeFloatText of *value, inlined. The value is read as bits: through a
// float register would cost a store and a load.
KINETRA_ALWAYS_INLINE char* writeFloatTextAt(char* at, const float* value) {
    std::uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    if (char* const end = writeFewDecimalsQuickly(at, bits)) return end;
    return writeFloatTextByProbing(at, *value);
}

// Whether the nearest k-digit decimal to mantissa / 2^shift lies within half
// a unit in the last place of it; 0 no, 1 yes, -1 exactly on the edge.
// All in units of 10^-k / 2^shift, so exact.
// `twiceDistance` receives twice the distance from the value to the candidate.
int nearestFits(std::uint64_t mantissa, int shift, int k, std::uint64_t* candidate, std::uint64_t* twiceDistance) {
    const std::uint64_t one = std::uint64_t{1} << shift, half = one >> 1;
    const std::uint64_t scaled = mantissa * powersOfTen[k];  // below 2^54
    const std::uint64_t rest = scaled & (one - 1);
    *candidate = (scaled >> shift) + (rest > half ? 1 : 0);
    if (shift != 0 && rest == half) return -1;
    *twiceDistance = 2 * (rest > half ? one - rest : rest);
    if (*twiceDistance == powersOfTen[k]) return -1;
    return *twiceDistance < powersOfTen[k] ? 1 : 0;
}

// Whether a candidate within half a unit in the last place of the float
// (twiceDistance < 10^k, in nearestFits' units) may still read back as the
// other float. The reader rounds the decimal to the nearest double first; the
// midpoints between floats are doubles, so that rounding keeps the decimal
// strictly between them, and so on this float, unless the decimal lies within
// half a double's unit of a midpoint: at most 2^-30 of the float's unit. The
// check takes twice that margin: (10^k - twiceDistance) / (2 x 10^k) <= 2^-29.
bool nearMidpoint(std::uint64_t twiceDistance, int k) {
    return (powersOfTen[k] - twiceDistance) << 28 <= powersOfTen[k];
}

// Writes whole.fraction with the fraction as exactly k digits (k <= 9; "N.0"
// when k is 0) for whole < 10^8, fraction < 10^k; returns the end. Stores up
// to 27 bytes from `at` on whatever the text's length: the caller gives
// maxFloatTextLength of room.
char* writeFixedDigits(char* at, std::uint32_t whole, std::uint32_t fraction, int k) {
    const std::uint64_t wholeDigits = eightDigits(whole);
    // The leading zeros are the low bytes still '0'; one digit at least.
    const std::uint64_t nonZeros = wholeDigits ^ zeroDigits;
    const int leadingZeros = nonZeros == 0 ? 7 : __builtin_ctzll(nonZeros) / 8;
    at = writeLastDigits(at, wholeDigits, 8 - leadingZeros);
    *at++ = '.';
    if (k == 0) {
        *at = '0';
        return at + 1;
    }
    if (k == 9) {
        *at++ = static_cast<char>('0' + fraction / 100000000);
        fraction %= 100000000;
        k = 8;
    }
    return writeLastDigits(at, eightDigits(fraction), k);
}

// Motion values mostly lie below 2^24 with a few decimals. For those the
// shortest text is the one with the fewest fraction digits k, and the
// digits are |value| x 10^k rounded to the nearest integer. Whether k
// digits suffice is decided in integers from the float's bits (and more
// digits never do worse, so k is found by bisection); the result is then
// checked once with the reader's own conversion. Returns null when the
// value is not of that kind, or on a tie, for to_chars to decide.
char* writeFewDecimals(char* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int biased = static_cast<int>((bits >> 23) & 0xff);
    if (!digitWordsAreLittleEndian) return nullptr;         // the digits are stored as words
    if (biased == 0 || biased >= 127 + 24) return nullptr;  // zero, subnormal, or 2^24 and above
    const std::uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
    const int shift = 23 - (biased - 127);  // |value| = mantissa / 2^shift
    if (shift > 62) return nullptr;
    // The fewest digits that can fit: a unit in the last place is 2^-shift,
    // so about shift x log10(2) digits. The first k that fits or lies on an
    // edge is looked for from one below that estimate (which must not fit)
    // over the next four, without a branch per k: which one it is follows no
    // pattern a branch predictor could learn. The loop then decides there.
    std::uint64_t candidate = 0;
    const int estimate = decimalExponentOfPowerOfTwo(shift) - 1;
    if (estimate > 9) return nullptr;
    int k = std::max(0, estimate - 1);
    {
        const std::uint64_t one = std::uint64_t{1} << shift, half = one >> 1;
        unsigned settled = 0;
        for (int i = 0; i < 5; ++i) {
            if (k + i > 9) break;
            const std::uint64_t rest = (mantissa * powersOfTen[k + i]) & (one - 1);
            const std::uint64_t twiceDistance = 2 * std::min(rest, one - rest);
            settled |= static_cast<unsigned>((twiceDistance <= powersOfTen[k + i]) | (shift != 0 && rest == half)) << i;
        }
        if (estimate > 0) {
            if ((settled & 1) != 0) return nullptr;  // the estimate was too high: leave it to to_chars
            settled >>= 1;
            ++k;
        }
        k += settled != 0 ? __builtin_ctz(settled) : 4;
    }
    const float magnitude = negative ? -value : value;
    for (;; ++k) {
        if (k > 9) return nullptr;
        std::uint64_t twiceDistance = 0;
        const int fits = nearestFits(mantissa, shift, k, &candidate, &twiceDistance);
        if (fits < 0) return nullptr;
        if (fits == 0) continue;
        if (candidate > maxExactMantissa) return nullptr;  // where the reader's own quotient is not exact
        if (!nearMidpoint(twiceDistance, k)) break;
        if (exactQuotient(candidate, k, false) == magnitude) break;
    }
    // The whole part from the bits, the fraction's digits what is left of
    // the candidate; rounding may have carried into the whole part.
    std::uint64_t whole = shift >= 24 ? 0 : mantissa >> shift;
    std::uint64_t fraction = candidate - whole * powersOfTen[k];
    if (fraction == powersOfTen[k]) {
        ++whole;
        fraction = 0;
    }
    if (negative) *at++ = '-';
    return writeFixedDigits(at, static_cast<std::uint32_t>(whole), static_cast<std::uint32_t>(fraction), k);
}

// What writeFewDecimalsQuickly needs to know of each binade it takes,
// |value| in [2^-6, 2^17), shifts 29 down to 7: 10^kMost, kMost =
// floor(shift x log10 2) + 1, and the digits of its whole part, which has
// `wholeDigits` digits below `moreWholeDigitsFrom` and one more from there.
struct QuickBinade {
    std::uint64_t power, halfPower;
    std::uint64_t halfUnit;  // 2^(shift - 1)
    std::uint32_t moreWholeDigitsFrom;
    std::uint32_t lowBitsOfTies;  // the mantissa's shift - 1 - kMost low bits
    int kMost;
    int wholeDigits;
};
constexpr int quickShiftMin = 7, quickShiftMax = 29;

constexpr QuickBinade quickBinade(int shift) {
    const std::uint32_t smallest = shift >= 24 ? 0 : std::uint32_t{1} << (23 - shift);  // of the whole part
    QuickBinade binade{0, 0, std::uint64_t{1} << (shift - 1), 0, 0, decimalExponentOfPowerOfTwo(shift) + 1, 1};
    binade.power = powersOfTen[binade.kMost];
    binade.halfPower = binade.power / 2;
    binade.lowBitsOfTies = (std::uint32_t{1} << (shift - 1 - binade.kMost)) - 1;
    std::uint32_t from = 10;
    while (from <= smallest) {
        from *= 10;
        ++binade.wholeDigits;
    }
    binade.moreWholeDigitsFrom = from;  // below 2^17 x 10
    return binade;
}

struct QuickBinades {
    QuickBinade at[quickShiftMax - quickShiftMin + 1];
};
constexpr QuickBinades makeQuickBinades() {
    QuickBinades binades{};
    for (int shift = quickShiftMin; shift <= quickShiftMax; ++shift)
        binades.at[shift - quickShiftMin] = quickBinade(shift);
    return binades;
}
constexpr QuickBinades quickBinades = makeQuickBinades();

// writeFewDecimals' answer for the float of these `bits` when it is of the
// kind most files hold, |value| in [2^-6, 2^17) with at most 8 fraction
// digits, found without a branch that depends on the digits; null wherever
// that search would not stop at its first answer (a tie) or give up, for
// writeFewDecimals to decide. Its check
// of candidates near a midpoint between floats never fires here: a k-digit
// decimal lies at least 2^k / (10^k x 2^(shift + 1)) from the midpoint
// (2 x mantissa + 1) / 2^(shift + 1), that is 1 / (2 x 5^k) units of 2^-shift,
// far more than its margin of 2^-29 units for k <= 8.
//
// With a unit in the last place of 2^-shift, kMost fraction digits always
// fit, 10^-kMost being below the unit; the search takes the first of
// kMost - 2 .. kMost that fits and gives up when kMost - 3 already does. In
// units of 10^-kMost x 2^-shift the value is F = mantissa x 10^kMost and the
// decimals that read back to it lie strictly between F - 10^kMost / 2 and
// F + 10^kMost / 2 (never on an edge: that would take kMost - 1 >= shift
// factors of two). kMost - j digits fit when some multiple of 10^j x
// 2^shift lies there, that is when the multiples of 2^shift there, low + 1
// .. high, cross a multiple of 10^j. The whole part is the value's own: a
// fraction rounded up to the next whole would end in a zero, and one digit
// fewer would then fit.
KINETRA_ALWAYS_INLINE char* writeFewDecimalsQuickly(char* at, std::uint32_t bits) {
    const int shift = 150 - static_cast<int>((bits >> 23) & 0xff);  // |value| = mantissa / 2^shift
    if (!digitWordsAreLittleEndian || static_cast<unsigned>(shift - quickShiftMin) > quickShiftMax - quickShiftMin)
        return nullptr;
    const QuickBinade& binade = quickBinades.at[shift - quickShiftMin];
    const std::uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
    const std::uint64_t scaled = mantissa * binade.power;
    // Below 10 x 2^24, as 10^kMost < 10 x 2^shift.
    const auto low = static_cast<std::uint32_t>((scaled - binade.halfPower) >> shift);
    const auto high = static_cast<std::uint32_t>((scaled + binade.halfPower - 1) >> shift);
    const bool fitsOneFewer = low / 10 != high / 10, fitsTwoFewer = low / 100 != high / 100;
    // How many fewer, counted and picked with selects rather than by a branch,
    // whose outcome would follow no pattern (fitsTwoFewer implies
    // fitsOneFewer). With one fewer or more the multiple is the only one
    // there, the interval being narrower than 10 x 2^shift; with kMost
    // digits it is the nearest.
    const int fewer = fitsOneFewer + fitsTwoFewer;
    std::uint32_t digits = static_cast<std::uint32_t>((scaled + binade.halfUnit) >> shift);
    digits = fitsOneFewer ? high / 10 : digits;
    digits = fitsTwoFewer ? high / 100 : digits;
    const int k = binade.kMost - fewer;
    // A tie (a rest of exactly half) happens at one count of digits only,
    // where the value has that many + 1 binary fraction digits; it stops the
    // search there; only values with at least shift - 1 - kMost low zero
    // bits have one at k or below. Both rarely taken branches.
    if ((mantissa & binade.lowBitsOfTies) == 0) {
        const int tieAt = shift - __builtin_ctzll(mantissa) - 1, fewest = binade.kMost - 3;
        if (static_cast<unsigned>(tieAt - fewest) <= static_cast<unsigned>(k - fewest)) return nullptr;
    }
    if (fitsTwoFewer && low / 1000 != high / 1000) return nullptr;  // three fewer would fit: the search gives up
    if (k == 9) return nullptr;                                     // may take ten digits
    *at = '-';
    at += bits >> 31;
    // The digits, at most 9 (below 10 x 2^24, and k <= 8 leaves room for a
    // whole "0"): a ninth first, then eight in a word; the point goes after
    // the whole part.
    const int wholeDigits = binade.wholeDigits + (mantissa >> shift >= binade.moreWholeDigitsFrom);
    const int count = wholeDigits + k;
    const bool ninth = count == 9;
    const auto top = static_cast<std::uint32_t>((digits + (std::uint64_t{1} << 32) - 100000000) >> 32);  // 0 or 1
    *at = static_cast<char>('0' + top);
    at += ninth;
    const std::uint64_t word = eightDigits(digits - 100000000 * top);
    const std::uint64_t leading = word >> (8 * (8 - count + ninth));
    std::memcpy(at, &leading, sizeof leading);
    at += wholeDigits - ninth;
    *at = '.';
    return writeLastDigits(at + 1, word, k);
}

}  // namespace

char* writeSpacedFloatsOneByOne(char* at, const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        at = writeFloatTextAt(at, values + i);
        *at++ = ' ';
    }
    return at;
}

char* writeFloatText(char* at, float value) { return writeFloatTextAt(at, &value); }

char* writeFloatTextByProbing(char* at, float value) {
    if (char* const end = writeFewDecimals(at, value)) return end;
    return writeFloatTextInGeneral(at, value);
}

char* writeFloatTextInGeneral(char* at, float value) {
    char* const limit = at + maxFloatTextLength - 2;  // room for ".0"
    char* end = std::to_chars(at, limit, value, std::chars_format::fixed).ptr;
    if (std::memchr(at, '.', static_cast<std::size_t>(end - at)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    if (readsBackAs(at, end, value)) return end;
    // The shortest digits can lie so close to the midpoint between two
    // floats that going through double first rounds the other way: more
    // digits get nearer the float's exact value, which reads back exactly.
    for (int precision = static_cast<int>(end - std::find(at, end, '.'));; ++precision) {
        end = std::to_chars(at, limit, value, std::chars_format::fixed, precision).ptr;
        if (readsBackAs(at, end, value)) return end;
    }
}

}  // namespace Kinetra_DataAccess
