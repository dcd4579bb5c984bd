// Conversion of the lexer's number texts. Internal.
//
// The results equal those of atoi and of atof narrowed to float for every
// text the lexer accepts, but they do not depend on the C locale (atof reads
// the locale's decimal point) and cost far less.
#ifndef KINETRA_DATA_ACCESS_NUMBER_NUMBER_CONVERSION_H
#define KINETRA_DATA_ACCESS_NUMBER_NUMBER_CONVERSION_H

#include <cstddef>
#include <cstdint>

namespace Kinetra_DataAccess {

// `text` is an optional sign and one or more decimal digits. Stores its value
// and returns true; returns false when the value lies outside the 32-bit
// signed range.
bool convertInteger(const char* text, std::size_t length, int* value);

// `text` is an optional sign, one or more digits, a point and zero or more
// digits. Stores the float nearest to the double nearest to the text and
// returns true; returns false when that float would be infinite.
bool convertFloat(const char* text, std::size_t length, float* value);

// `text` is a number of the tolerant dialect with an exponent or a leading
// point: [sign] digits [. digits*] exp, or [sign] . digits+ [exp], with
// exp = (e|E) [sign] digits+. Stores the float nearest to the double nearest
// to the text and returns true; returns false when that float would be
// infinite. A text too small for a double gives a zero of its sign.
bool convertTolerantFloat(const char* text, std::size_t length, float* value);

// The digits of a number lexeme, gathered while it is scanned, so that the
// common case converts without reading its text again.
struct BvhNumberDigits {
    std::uint64_t mantissa = 0;  // the digits as one integer, sign and point aside
                                 // (wrapped when there are more than 19)
    int count = 0;               // digits in all
    int beforePoint = -1;        // digits before the point; -1 without one
};

// Exact powers of ten in double: 10^22 is the largest.
inline constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The largest mantissa that is exact in a double.
inline constexpr std::uint64_t maxExactMantissa = std::uint64_t{1} << 53;

// mantissa / 10^fractionDigits as a float, for a mantissa of at most 2^53
// and at most 22 fraction digits. Both are exact doubles, so the quotient is
// one correctly rounded IEEE division: the double nearest to the text. It
// lies far inside the float range.
inline float exactQuotient(std::uint64_t mantissa, int fractionDigits, bool negative) {
    const double number = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    return static_cast<float>(negative ? -number : number);
}

// When `digits` (of a Float text) allow that exact quotient (at most 19
// digits in all, a mantissa of at most 2^53, at most 22 after the point),
// stores the same value as convertFloat and returns true; else returns false
// and the text must go through convertFloat.
inline bool convertFloatDigits(const BvhNumberDigits& digits, bool negative, float* value) {
    const int fractionDigits = digits.count - digits.beforePoint;
    if (digits.count > 19 || digits.mantissa > maxExactMantissa || fractionDigits > 22) return false;
    *value = exactQuotient(digits.mantissa, fractionDigits, negative);
    return true;
}

// The same for an Integer text of at most 9 digits, which never overflows.
inline bool convertIntegerDigits(const BvhNumberDigits& digits, bool negative, int* value) {
    if (digits.count > 9) return false;
    const int magnitude = static_cast<int>(digits.mantissa);
    *value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_NUMBER_NUMBER_CONVERSION_H
