#include "data_access/bvh_number_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace Kinetra_DataAccess {
namespace {

// Exact powers of ten in double: 10^22 is the largest.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t maxExactMantissa = std::uint64_t{1} << 53;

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
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* const digitsBegin = p;

    // Fast path: at most 19 significant digits whose value fits in 53 bits,
    // and at most 22 fraction digits. Then mantissa / 10^fraction is one
    // correctly rounded IEEE division of two exact doubles, which is the
    // double nearest to the text.
    std::uint64_t mantissa = 0;
    int significantDigits = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool fast = true;
    bool nonZeroIntegerPart = false;
    for (const char* q = p; q < end; ++q) {
        const char c = *q;
        if (c == '.') {
            inFraction = true;
            continue;
        }
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (inFraction) {
            ++fractionDigits;
        } else if (digit != 0) {
            nonZeroIntegerPart = true;
        }
        if (mantissa != 0 || digit != 0) {
            if (++significantDigits > 19) fast = false;
        }
        if (fast) mantissa = mantissa * 10 + digit;
    }
    if (fast && mantissa <= maxExactMantissa && fractionDigits <= 22) {
        double number = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
        if (negative) number = -number;
        return narrowToFloat(number, value);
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

}  // namespace Kinetra_DataAccess
