// Decimal digits in integers, as the float text, the AVX2 motion text and
// the motion runs use them: powers of ten, how many decimal digits a power of
// two spans, divisions by 10, 100, 1000 and 10^4 as products, and eight
// digits made text in one 64-bit word. Internal.
//
// The functions have internal linkage, so that a kernel that includes this
// header after its target pragma never lends its copy to another unit.
#ifndef KINETRA_DATA_ACCESS_NUMBER_DECIMAL_DIGITS_H
#define KINETRA_DATA_ACCESS_NUMBER_DECIMAL_DIGITS_H

#include <cstdint>
#include <cstring>

namespace Kinetra_DataAccess {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Whether the first byte of a word in memory is its lowest, as the word code
// that reads or writes eight digits at once takes it.
inline constexpr bool digitWordsAreLittleEndian = true;
#else
inline constexpr bool digitWordsAreLittleEndian = false;
#endif

// 10^0 to 10^19: every power of ten below 2^64.
inline constexpr std::uint64_t powersOfTen[] = {1u,
                                                10u,
                                                100u,
                                                1000u,
                                                10000u,
                                                100000u,
                                                1000000u,
                                                10000000u,
                                                100000000u,
                                                1000000000u,
                                                10000000000u,
                                                100000000000u,
                                                1000000000000u,
                                                10000000000000u,
                                                100000000000000u,
                                                1000000000000000u,
                                                10000000000000000u,
                                                100000000000000000u,
                                                1000000000000000000u,
                                                10000000000000000000u};

// floor(n x log10 2), the decimal exponent of 2^n, is (n x 1233) >> 12 for
// n from 0 to 63 (checked below); a unit of 2^-n then needs that many + 1
// fraction digits.
inline constexpr std::uint32_t log10OfTwoMultiplier = 1233;
inline constexpr int log10OfTwoShift = 12;

// x / divisor as (x x multiplier) >> shift.
struct DecimalReciprocal {
    std::uint32_t multiplier;
    int shift;
};

// Within a 16-bit lane: a pair of digits (below 100) split by 10, four
// digits (below 10^4) by 100.
inline constexpr DecimalReciprocal tenthOfTwoDigits = {103, 10};
inline constexpr DecimalReciprocal hundredthOfFourDigits = {10486, 20};

// Within a 32-bit lane, the product taken in 64 bits.
inline constexpr DecimalReciprocal tenthOf32Bits = {0xCCCCCCCDu, 35};
inline constexpr DecimalReciprocal hundredthOf32Bits = {0x51EB851Fu, 37};
inline constexpr DecimalReciprocal thousandthOf32Bits = {0x10624DD3u, 38};
inline constexpr DecimalReciprocal tenThousandthOf32Bits = {0xD1B71759u, 45};

// '0' in each byte of a word.
inline constexpr std::uint64_t zeroDigits = 0x3030303030303030u;

namespace {

constexpr int decimalExponentOfPowerOfTwo(int n) {
    return static_cast<int>((static_cast<std::uint32_t>(n) * log10OfTwoMultiplier) >> log10OfTwoShift);
}

constexpr bool decimalExponentsOfPowersOfTwoHold() {
    for (int n = 0; n < 64; ++n) {
        const std::uint64_t power = std::uint64_t{1} << n;
        const int d = decimalExponentOfPowerOfTwo(n);
        if (powersOfTen[d] > power || (d < 19 && powersOfTen[d + 1] <= power)) return false;
    }
    return true;
}
static_assert(decimalExponentsOfPowersOfTwoHold());

// Whether the product gives x / divisor for every x below 2^bits: it does
// when 2^shift <= multiplier x divisor <= 2^shift + 2^(shift - bits), the
// error of the rounded-up reciprocal then staying below 1 / divisor.
constexpr bool dividesExactlyBelow(DecimalReciprocal reciprocal, std::uint64_t divisor, int bits) {
    const std::uint64_t product = reciprocal.multiplier * divisor, power = std::uint64_t{1} << reciprocal.shift;
    return power <= product && product - power <= power >> bits;
}
static_assert(dividesExactlyBelow(tenthOfTwoDigits, 10, 7) && dividesExactlyBelow(hundredthOfFourDigits, 100, 14));
static_assert(dividesExactlyBelow(tenthOf32Bits, 10, 32) && dividesExactlyBelow(hundredthOf32Bits, 100, 32) &&
              dividesExactlyBelow(thousandthOf32Bits, 1000, 32) &&
              dividesExactlyBelow(tenThousandthOf32Bits, 10000, 32));

// The eight decimal digits of n < 10^8, leading zeros included, as the
// bytes of a word, the first digit in the lowest byte. The number is split
// into lanes, 4 digits in each half, then 2 in each quarter, then one in each
// byte, each split one multiplication by a reciprocal that is exact over the
// lane's range, no lane carrying into the next.
inline std::uint64_t eightDigits(std::uint32_t n) {
    std::uint64_t lanes = (n / 10000) | std::uint64_t{n % 10000} << 32;
    const std::uint64_t hundreds =
        ((lanes * hundredthOfFourDigits.multiplier) >> hundredthOfFourDigits.shift) & 0x0000007F0000007Fu;
    lanes = hundreds | (lanes - hundreds * 100) << 16;
    const std::uint64_t tens = ((lanes * tenthOfTwoDigits.multiplier) >> tenthOfTwoDigits.shift) & 0x000F000F000F000Fu;
    lanes = tens | (lanes - tens * 10) << 8;
    return lanes + zeroDigits;
}

// Writes the last `count` (1 to 8) bytes of a word of eightDigits at `at`;
// stores 8 bytes.
inline char* writeLastDigits(char* at, std::uint64_t digits, int count) {
    digits >>= 8 * (8 - count);
    std::memcpy(at, &digits, sizeof digits);
    return at + count;
}

}  // namespace
}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_NUMBER_DECIMAL_DIGITS_H
