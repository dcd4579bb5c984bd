// The motion section's fast path: every value it takes is the one strtod
// gives, narrowed to float, bit for bit, whether the word path or the byte
// path reads it; and it stops before everything the general scanner must
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_access/bvh_fast_number.h"

using Kinetra_DataAccess::BvhMotionRun;
using Kinetra_DataAccess::readMotionRun;

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads `text` followed by an LF, alone (where the bytes after it are too
// few for the word path) and then with blanks after it, and checks both
// against strtod narrowed to float: taken with that value, or refused
// where that float is infinite.
void expectLikeStrtod(const std::string& text) {
    const double reference = std::strtod(text.c_str(), nullptr);
    const float expected = static_cast<float>(reference);
    for (const std::string& buffer : {text + "\n", text + "\n" + std::string(32, ' ')}) {
        float value = 0.0f;
        const BvhMotionRun run = readMotionRun(buffer.data(), buffer.data() + buffer.size(), &value, 1, false);
        if (std::isinf(expected)) {
            EXPECT_EQ(run.values, 0) << text;
            EXPECT_EQ(run.stop, buffer.data()) << text;
        } else {
            ASSERT_EQ(run.values, 1) << text;
            EXPECT_EQ(bitsOf(value), bitsOf(expected)) << text << " gave " << value << ", not " << expected;
        }
    }
}

TEST(FastNumber, HardCasesEqualStrtodNarrowed) {
    const char* const cases[] = {
        // zeros and signs
        "0.0", "-0.0", "+0.0", "0.", "-0.", "00000000.00000000", "-0.000000",
        // the 8-digit boundaries of the word path on either side of the point
        "12345678.12345678", "1234567.1234567", "123456789.1", "1.123456789", "99999999.99999999", "12345678.",
        "-87654321.00000001",
        // mantissas about 2^53, the largest the exact quotient takes
        "90071992.54740992", "90071992.54740993", "9007199254740992.0", "9007199254740993.0", "9007199254740992.5",
        // the fast path's power of ten: 22 fraction digits, then 23
        "0.0000000000000000000001", "0.00000000000000000000001", "1.0000000000000000000001",
        // 17 and more significant digits
        "0.30000000000000004441", "123456789012345678.5", "3.14159265358979323846264338327950288",
        "0.1000000000000000055511151231257827",
        // midpoints between two floats: ties to even, also after the double's rounding
        "16777217.0", "16777219.0", "8388608.5", "8388609.5", "4194304.25", "4194305.75", "2097152.125",
        "1.000000059604644775390625", "1.00000005960464477539062500000000000000001", "1.0000000596046447753906249",
        "1.00000005960464478", "1.00000005960464477", "0.50000002980232238769531250000001",
        // subnormal floats, and values too small even for a double
        "0.00000000000000000000000000000000000001", "0.000000000000000000000000000000000000000000001401298464",
        "0.0000000000000000000000000000000000000000000007006492321624085",
        "0."
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
        // the float range's top: FLT_MAX, the midpoint to 2^128 and beyond
        "340282346638528859811704183484516925440.0", "340282356779733661637539395458142568447.0",
        "340282356779733661637539395458142568448.0", "-340282356779733661637539395458142568449.0",
        "1000000000000000000000000000000000000000.0", "179769313486231570000000000000000000000000.0"};
    for (const char* text : cases) expectLikeStrtod(text);
}

TEST(FastNumber, RandomDecimalsAndNearMidpointsEqualStrtodNarrowed) {
    std::mt19937_64 random(20261222);
    char text[64];
    // Plain decimals of the shapes motion sections hold.
    for (int i = 0; i < 50000; ++i) {
        const int integerDigits = static_cast<int>(random() % 9) + 1;
        const int fractionDigits = static_cast<int>(random() % 10);
        std::string decimal = random() % 2 ? "-" : "";
        for (int d = 0; d < integerDigits; ++d) decimal += static_cast<char>('0' + random() % 10);
        decimal += '.';
        for (int d = 0; d < fractionDigits; ++d) decimal += static_cast<char>('0' + random() % 10);
        expectLikeStrtod(decimal);
    }
    // Decimals close to a midpoint between two floats, where the product
    // with a reciprocal could round otherwise than the quotient ("%#" keeps
    // the point when no digit follows it).
    std::uniform_real_distribution<float> magnitude(1e-3f, 1e7f);
    for (int i = 0; i < 50000; ++i) {
        const float low = magnitude(random);
        const double midpoint = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, 2e7f))) / 2.0;
        std::snprintf(text, sizeof text, "%#.*f", static_cast<int>(random() % 9), midpoint);
        expectLikeStrtod(text);
    }
}

struct RunCase {
    std::string text;
    bool crLfIsLineFeed;
    std::int64_t room;
    std::vector<float> values;
    std::size_t stop;  // offset of the first byte not taken
    std::int64_t lineFeeds;
};

TEST(FastNumber, RunsTakeBlanksAndDecimalsAndStopBeforeAnythingElse) {
    const RunCase cases[] = {
        {" 1.5 -2.25\t+3.\n4.0 ", false, 10, {1.5f, -2.25f, 3.0f, 4.0f}, 19, 1},
        {"\n\n1.0\n", false, 10, {1.0f}, 6, 3},
        {"1.0 2.0 3.0 ", false, 2, {1.0f, 2.0f}, 8, 0},  // the room's end
        {"1.0 2.0", false, 10, {1.0f}, 4, 0},            // a decimal touching the end
        {"1.0 2 3.0 ", false, 10, {1.0f}, 4, 0},         // an integer
        {"1.0 1e5 ", false, 10, {1.0f}, 4, 0},           // an exponent
        {"1.0 .5 ", false, 10, {1.0f}, 4, 0},            // a leading point
        {"1.0 1.5.2 ", false, 10, {1.0f}, 4, 0},         // a second point
        {"1.0 -- ", false, 10, {1.0f}, 4, 0},
        {"1.0 }", false, 10, {1.0f}, 4, 0},
        {"1.0{ ", false, 10, {}, 0, 0},  // punctuation right after a decimal
        {"1.0 nan ", false, 10, {1.0f}, 4, 0},
        {"1.0\r\n2.0\r\n", false, 10, {}, 0, 0},            // a CR of the text is no blank
        {"1.0\r\n2.0\r\n", true, 10, {1.0f, 2.0f}, 10, 2},  // but CR LF in raw bytes is
        {"1.0\r2.0\n", true, 10, {}, 0, 0},                 // a lone CR is not
        {"1.0 \r", true, 10, {1.0f}, 4, 0},
        {"1.0 \x1a 2.0 ", true, 10, {1.0f}, 4, 0},  // the end mark
        {std::string("1.0\0 ", 5), false, 10, {}, 0, 0},
        {"", false, 10, {}, 0, 0},
    };
    for (const RunCase& c : cases) {
        const std::string& text = c.text;
        std::vector<float> out(16, -99.0f);
        const BvhMotionRun run =
            readMotionRun(text.data(), text.data() + text.size(), out.data(), c.room, c.crLfIsLineFeed);
        out.resize(static_cast<std::size_t>(run.values));
        EXPECT_EQ(out, c.values) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(run.stop - text.data()), c.stop) << c.text;
        EXPECT_EQ(run.lineFeeds, c.lineFeeds) << c.text;
    }
}

}  // namespace
