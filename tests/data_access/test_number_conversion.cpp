// Number conversion: every text the lexer accepts converts exactly as atoi
// and as atof narrowed to float do, whatever the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number/number_conversion.h"

using Kinetra_DataAccess::convertFloat;
using Kinetra_DataAccess::convertInteger;

namespace {

// Feeds number texts to convertInteger and convertFloat as a pointer and a length, and judges both
// the returned flag and the value written through the pointer. The two tables of texts serve the
// tests that use atoi and atof as the reference. Out-of-range texts have tests of their own that
// expect a refusal. The locale test comes last and compares with float literals, because atof
// itself would read a decimal comma there.
const char* const integerTexts[] = {"0",  "-0", "+5",         "-5",          "007",        "000000000000123",
                                    "42", "+0", "2147483647", "-2147483648", "1000000000", "-999999999"};

// Smaller than the smallest double: atof gives zero.
const std::string belowTheSmallestDouble = "0." + std::string(400, '0') + "1";

// The first entry points into belowTheSmallestDouble, so that string has to stay defined above
// this table: globals of one file are constructed in the order they are written. Several texts sit
// on rounding ties, for example 16777217.0, halfway between the floats 16777216 and 16777218,
// where the even neighbour 16777216 wins.
const char* const floatTexts[] = {belowTheSmallestDouble.c_str(),
                                  "0.0",
                                  "-0.0",
                                  "1.",
                                  "+1.",
                                  "-0.5",
                                  "0.1",
                                  "0.2",
                                  "0.3",
                                  "3.14159265358979",
                                  "16777216.0",
                                  "16777217.0",
                                  "16777219.0",
                                  "-123.456789",
                                  "0.000001",
                                  "1.00000005960464477539062500000000000000001",
                                  "1.000000059604644775390625",
                                  "1.0000000596046447753906249",
                                  "0.1000000000000000055511151231257827",
                                  "9007199254740993.0",
                                  "9007199254740992.5",
                                  "123456789012345678901234567890.0",
                                  "0.00000000000000000000000000000000000001",
                                  "0.000000000000000000000000000000000000000000001401298464",
                                  "0.0000000000000000000000000000000000000000000007006492321624085",
                                  "340282346638528859811704183484516925440.0",
                                  "340282350000000000000000000000000000000.0",
                                  "179769313486231570000000000000000000000.0",
                                  "12.300000000000000000000000",
                                  "-7.0000000000000000000000000001",
                                  "4.35",
                                  "93.500000",
                                  "-0.000000",
                                  "2.2250738585072014",
                                  "1234567.891"};

TEST(NumberConversion, IntegersEqualAtoi) {
    for (const char* text : integerTexts) {
        // No text in the table converts to 12345, so a conversion that returns true without
        // writing the value fails the comparison below.
        int value = 12345;
        ASSERT_TRUE(convertInteger(text, std::strlen(text), &value)) << text;
        EXPECT_EQ(value, std::atoi(text)) << text;
    }
}

// atoi has no defined result out of range, so only the refusal is checked. The first two texts are
// one past each end of int; the last is 2^32, which would wrap to a harmless-looking 0 in 32 bits.
TEST(NumberConversion, IntegersOutsideTheRangeAreRefused) {
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999", "+4294967296"}) {
        int value = 0;
        EXPECT_FALSE(convertInteger(text, std::strlen(text), &value)) << text;
    }
}

void expectFloatsEqualAtof() {
    for (const char* text : floatTexts) {
        float value = 0.0f;
        ASSERT_TRUE(convertFloat(text, std::strlen(text), &value)) << text;
        const float expected = static_cast<float>(std::atof(text));
        // Compares the bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " vs atof " << expected;
    }
}

TEST(NumberConversion, FloatsEqualAtofNarrowed) { expectFloatsEqualAtof(); }

// The text is 1 + 2^-24 plus a trailing digit far below a double's precision. The double therefore
// becomes exactly 1 + 2^-24, a tie between the floats 1 and 1 + 2^-23, and the tie goes to the
// even one, 1.
TEST(NumberConversion, RoundsThroughTheDoubleFirst) {
    // Nearest float directly would be 1 + 2^-23; through the double it is 1.
    const char* text = "1.00000005960464477539062500000000000000001";
    float value = 0.0f;
    ASSERT_TRUE(convertFloat(text, std::strlen(text), &value));
    EXPECT_EQ(value, 1.0f);
}

// The second text is one below 2^128 - 2^103, the midpoint between the largest float and 2^128.
// Rounded directly it would give the largest float, but the nearest double is the midpoint itself,
// and that tie narrows to infinity. The third text already overflows the double.
TEST(NumberConversion, InfiniteFloatsAreRefused) {
    const std::string huge = "1" + std::string(39, '0') + ".0";
    for (const std::string& text :
         {huge, std::string("340282356779733661637539395458142568447.0"), "1" + std::string(400, '0') + ".5"}) {
        float value = 0.0f;
        EXPECT_FALSE(convertFloat(text.data(), text.size(), &value)) << text;
    }
}

// atof reads the locale's decimal point; the lexer must not.
TEST(NumberConversion, IgnoresADecimalCommaLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : locales) {
        // setlocale returns null and changes nothing when a locale is not installed, so the first
        // name that succeeds stays in force for the checks below.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no decimal-comma locale is installed (see locale -a)";
    // Without a comma in force the conversions below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    float value = 0.0f;
    ASSERT_TRUE(convertFloat("-0.5", 4, &value));
    EXPECT_EQ(value, -0.5f);
    ASSERT_TRUE(convertFloat("12.300000000000000000000000", 27, &value));
    EXPECT_EQ(value, 12.3f);
    ASSERT_TRUE(convertFloat("0.1000000000000000055511151231257827", 36, &value));
    EXPECT_EQ(value, 0.1f);
    // The locale belongs to the whole process, and atof in the other tests depends on it.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
