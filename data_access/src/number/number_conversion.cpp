#include "number/number_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace Kinetra_DataAccess {
namespace {

// Narrows a double as an IEEE cast would, telling infinity apart. Values
// between FLT_MAX and the midpoint to 2^128 round down to FLT_MAX; from the
// midpoint on they round to infinity.
bool narrowToFloat(double number, float* value) {
    const double magnitude = std::fabs(number);
    if (magnitude >= 0x1.ffffffp127) return false;  // also catches infinity
    if (magnitude > static_cast<double>(std::numeric_limits<float>::max())) {
        *value = number > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        return true;
    }
    *value = static_cast<float>(number);
    return true;
}

// Past an optional sign, telling whether it was '-'.
const char* skipSign(const char* text, bool* negative) {
    *negative = *text == '-';
    return *text == '+' || *text == '-' ? text + 1 : text;
}

}  // namespace

bool convertInteger(const char* text, std::size_t length, int* value) {
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    const std::uint64_t limit = negative ? std::uint64_t{2147483648u} : std::uint64_t{2147483647u};
    std::uint64_t magnitude = 0;
    for (; i < length; ++i) {
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
        if (magnitude > limit) return false;
    }
    *value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

bool convertFloat(const char* text, std::size_t length, float* value) {
    const char* const end = text + length;
    bool negative = false;
    const char* p = skipSign(text, &negative);
    const char* const digitsBegin = p;

    // The text is [sign] digit+ . digit*, as the lexer's automaton accepts
    // it. Fast path: at most 19 significant digits whose value fits in 53
    // bits, and at most 22 fraction digits. Then mantissa / 10^fraction is
    // one correctly rounded IEEE division of two exact doubles, which is the
    // double nearest to the text. More digits make the mantissa wrap, but it
    // is used only when they are few enough.
    while (p < end && *p == '0') ++p;  // leading zeros are not significant
    std::uint64_t mantissa = 0;
    const char* const integerBegin = p;
    while (p < end && *p != '.') mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    const std::ptrdiff_t integerDigits = p - integerBegin;
    const bool nonZeroIntegerPart = integerDigits != 0;
    const char* const fractionBegin = p < end ? p + 1 : end;
    const char* significantFraction = fractionBegin;
    if (!nonZeroIntegerPart) {
        while (significantFraction < end && *significantFraction == '0') ++significantFraction;
    }
    for (const char* q = significantFraction; q < end; ++q) mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
    const std::ptrdiff_t significantDigits = integerDigits + (end - significantFraction);
    const std::ptrdiff_t fractionDigits = end - fractionBegin;
    if (significantDigits <= 19 && mantissa <= maxExactMantissa && fractionDigits <= 22) {
        *value = exactQuotient(mantissa, static_cast<int>(fractionDigits), negative);
        return true;
    }

    double number = 0.0;
    const std::from_chars_result result = std::from_chars(digitsBegin, end, number);
    if (result.ec == std::errc::result_out_of_range) {
        // Without an exponent the text is out of range only when it is huge
        // (infinite as a float either way) or so small that its double
        // narrows to zero.
        if (nonZeroIntegerPart) return false;
        number = 0.0;
    }
    if (negative) number = -number;
    return narrowToFloat(number, value);
}

bool convertTolerantFloat(const char* text, std::size_t length, float* value) {
    const char* const end = text + length;
    bool negative = false;
    const char* p = skipSign(text, &negative);
    double number = 0.0;
    const std::from_chars_result result = std::from_chars(p, end, number, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the power of ten of the first
        // significant digit tells which. (Zero is never out of range, so
        // there is a significant digit.)
        long long digitsBeforePoint = 0;
        long long firstSignificant = -1;
        long long index = 0;
        bool inFraction = false;
        const char* q = p;
        for (; q < end && *q != 'e' && *q != 'E'; ++q) {
            if (*q == '.') {
                inFraction = true;
                continue;
            }
            if (!inFraction) ++digitsBeforePoint;
            if (firstSignificant < 0 && *q != '0') firstSignificant = index;
            ++index;
        }
        long long exponent = 0;
        bool exponentNegative = false;
        if (q < end) {
            ++q;
            if (*q == '+' || *q == '-') exponentNegative = *q++ == '-';
            for (; q < end; ++q) exponent = std::min<long long>(exponent * 10 + (*q - '0'), 1000000000);
        }
        const long long order = digitsBeforePoint - firstSignificant + (exponentNegative ? -exponent : exponent);
        if (order > 0) return false;  // beyond every float
        number = 0.0;
    }
    if (negative) number = -number;
    return narrowToFloat(number, value);
}

}  // namespace Kinetra_DataAccess
