// The motion section's fast path: every value it takes is the one strtod
// gives, narrowed to float, bit for bit, whether the word path or the byte
// path reads it, in every kernel; and it stops before everything the
// general scanner must read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_access/bvh_reader.h"
#include "motion_kernels_agree.h"
#include "motion_run/motion_run.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhMotionRun;
using Kinetra_DataAccess::BvhMotionRunKernel;

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Each test runs once per kernel built in; one the CPU lacks is skipped.
class MotionKernel : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        if (!kernel().available()) GTEST_SKIP() << "this CPU lacks what kernel " << kernel().name << " needs";
    }
    const BvhMotionRunKernel& kernel() const { return Kinetra_DataAccess::motionRunKernel(GetParam()); }
    BvhMotionRun read(const std::string& text, float* out, std::int64_t room, bool crLfIsLineFeed = false) const {
        return kernel().function(text.data(), text.data() + text.size(), out, room, crLfIsLineFeed);
    }

    // Reads `text` followed by an LF, alone (where the bytes after it are
    // too few for the word path) and then with values before it and blanks
    // after it, at offsets that move it through the kernels' blocks, and
    // checks it against strtod narrowed to float: taken with that value,
    // or refused where that float is infinite.
    void expectLikeStrtod(const std::string& text, int placements = 1) const {
        const float expected = static_cast<float>(std::strtod(text.c_str(), nullptr));
        for (int before = 0; before <= placements; ++before) {
            std::string buffer;
            for (int i = 0; i < before; ++i) buffer += i % 2 ? "1.25 " : "-3.5\t";
            const std::size_t offset = buffer.size();
            buffer += text + "\n";
            if (before > 0) buffer += std::string(100, ' ');
            std::vector<float> out(static_cast<std::size_t>(before) + 1);
            const BvhMotionRun run = read(buffer, out.data(), before + 1);
            if (std::isinf(expected)) {
                EXPECT_EQ(run.values, before) << text;
                EXPECT_EQ(run.stop, buffer.data() + offset) << text;
            } else {
                ASSERT_EQ(run.values, before + 1) << text;
                EXPECT_EQ(bitsOf(out.back()), bitsOf(expected))
                    << text << " gave " << out.back() << ", not " << expected;
            }
        }
    }
};

std::string kernelName(const testing::TestParamInfo<std::size_t>& info) {
    return Kinetra_DataAccess::motionRunKernel(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, MotionKernel,
                         testing::Range(std::size_t{0}, Kinetra_DataAccess::motionRunKernelCount()), kernelName);

TEST(FastNumber, KernelsEndWithTheValueAtATimeOneAndReadMotionRunTakesOne) {
    const std::size_t count = Kinetra_DataAccess::motionRunKernelCount();
    ASSERT_GE(count, 1u);
    EXPECT_STREQ(Kinetra_DataAccess::motionRunKernel(count - 1).name, "values");
    const std::string text = "1.5 -2.25\n";
    float value[2];
    const BvhMotionRun run = Kinetra_DataAccess::readMotionRun(text.data(), text.data() + text.size(), value, 2, false);
    EXPECT_EQ(run.values, 2);
}

TEST_P(MotionKernel, HardCasesEqualStrtodNarrowed) {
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
    // Placed at 70 offsets: the 5- and 6-byte values before it move it through a block.
    for (const char* text : cases) expectLikeStrtod(text, 70);
}

TEST_P(MotionKernel, RandomDecimalsAndNearMidpointsEqualStrtodNarrowed) {
    std::mt19937_64 random(20261222);
    std::vector<std::string> decimals;
    // Plain decimals of the shapes motion sections hold.
    for (int i = 0; i < 50000; ++i) {
        const int integerDigits = static_cast<int>(random() % 9) + 1;
        const int fractionDigits = static_cast<int>(random() % 10);
        std::string decimal = random() % 2 ? "-" : "";
        for (int d = 0; d < integerDigits; ++d) decimal += static_cast<char>('0' + random() % 10);
        decimal += '.';
        for (int d = 0; d < fractionDigits; ++d) decimal += static_cast<char>('0' + random() % 10);
        decimals.push_back(decimal);
    }
    // Decimals close to a midpoint between two floats, where the product
    // with a reciprocal could round otherwise than the quotient ("%#" keeps
    // the point when no digit follows it).
    std::uniform_real_distribution<float> magnitude(1e-3f, 1e7f);
    char text[64];
    for (int i = 0; i < 50000; ++i) {
        const float low = magnitude(random);
        const double midpoint = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, 2e7f))) / 2.0;
        std::snprintf(text, sizeof text, "%#.*f", static_cast<int>(random() % 9), midpoint);
        decimals.push_back(text);
    }
    for (const std::string& decimal : decimals) expectLikeStrtod(decimal);
    // All in one run, as a motion section holds them, between blanks of
    // every kind.
    const char* const separators[] = {" ", "\t", "\n", "  ", " \n"};
    std::string run;
    for (const std::string& decimal : decimals) run += decimal + separators[random() % 5];
    run += std::string(100, ' ');
    std::vector<float> out(decimals.size());
    const BvhMotionRun taken = read(run, out.data(), static_cast<std::int64_t>(out.size()));
    ASSERT_EQ(taken.values, static_cast<std::int64_t>(decimals.size()));
    EXPECT_EQ(taken.stop, run.data() + run.size());
    EXPECT_EQ(taken.lineFeeds, std::count(run.begin(), run.end(), '\n'));
    for (std::size_t i = 0; i < decimals.size(); ++i) {
        const float expected = static_cast<float>(std::strtod(decimals[i].c_str(), nullptr));
        ASSERT_EQ(bitsOf(out[i]), bitsOf(expected)) << decimals[i];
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

TEST_P(MotionKernel, RunsTakeBlanksAndDecimalsAndStopBeforeAnythingElse) {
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
        const BvhMotionRun run = read(text, out.data(), c.room, c.crLfIsLineFeed);
        out.resize(static_cast<std::size_t>(run.values));
        EXPECT_EQ(out, c.values) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(run.stop - text.data()), c.stop) << c.text;
        EXPECT_EQ(run.lineFeeds, c.lineFeeds) << c.text;
    }
}

// A byte 0xB0 to 0xB9 is a digit's low seven bits with the top bit set: no
// digit, so the decimal before it does not end there. With 20 bytes and
// more after it, the two-word path reads it; every kernel, the portable one
// too, must stop before the decimal.
TEST_P(MotionKernel, ADecimalTouchingAByteB0ToB9IsNotTaken) {
    for (int byte = 0xB0; byte <= 0xBA; ++byte) {
        for (const std::string& value :
             {std::string("0.5"), std::string("-12.25"), std::string("3."), std::string("12345678.12345678")}) {
            const std::string text = "1.0 " + value + static_cast<char>(byte) + std::string(40, ' ') + "2.0 ";
            std::vector<float> out(4, -99.0f);
            const BvhMotionRun run = read(text, out.data(), 4);
            EXPECT_EQ(run.values, 1) << value << " then 0x" << std::hex << byte;
            EXPECT_EQ(run.stop, text.data() + 4) << value << " then 0x" << std::hex << byte;
        }
    }
}

TEST(FastNumber, AStrictReadOfADecimalTouchingAByteB0ToB9IsALexingError) {
    const std::string head =
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 2 Xposition Yposition\n"
        "End Site\n{\nOFFSET 0.0 1.0 0.0\n}\n}\nMOTION\nFrames: 2\nFrame Time: 0.04\n";
    for (int byte = 0xB0; byte <= 0xB9; ++byte) {
        const std::string text =
            head + "1.0 0.5" + static_cast<char>(byte) + "\n" + "3.25 4.125" + std::string(30, ' ') + "\n";
        kinetra_test::TempDir dir;
        const std::string file = dir.file("b0.bvh", text).string();
        kinetra_test::OwnedRecord record;
        const std::string message =
            kinetra_test::failureMessage([&] { Kinetra_DataAccess::BvhReader::read(&record.data, file); });
        EXPECT_EQ(message, "Lexing error at line 14.") << "0x" << std::hex << byte;
    }
}

// Texts whose shapes matter to a block scan, each read from 0 to 70
// blanks on, so that every byte of it falls on every place of a block: all
// kernels must give what the value-at-a-time one gives, for every room.
TEST(FastNumber, KernelsAgreeOnEveryShapeAtEveryPlaceOfABlock) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string lines = repeat("-38.163265 12.5 0.000000 +7.25\n", 40);
    const std::string windowsLines = repeat("-38.163265 12.5 0.000000 +7.25\r\n", 40);
    struct Shape {
        std::string name;
        std::string text;
    };
    std::vector<Shape> shapes = {
        {"motion lines", lines},
        {"CR LF line ends", windowsLines},
        {"TABs", repeat("1.5\t-22.75\t\t333.125\n", 60)},
        {"a lone CR", lines + "1.5\r2.5 " + lines},
        {"a CR at the end", lines + "1.5 \r"},
        {"a run of blanks longer than a block", lines + std::string(100, ' ') + lines},
        {"blanks and LFs longer than a window", lines + repeat(" \t\n \n", 400) + lines},
        {"a bad byte mid-block", lines + std::string("1.5 \x01 2.5 ") + lines},
        {"a NUL byte", lines + std::string("1.5\0 ", 5) + lines},
        {"the end mark", lines + "\x1a" + lines},
        {"a decimal touching the end", lines + "1.5"},
        {"a sign touching the end", lines + "-"},
        {"9 digits on either side", lines + "123456789.5 1.123456789 " + lines},
        {"17 and more significant digits", lines + "0.30000000000000004441 3.14159265358979323846 " + lines},
        {"a decimal longer than a window", lines + "1." + std::string(1500, '3') + " " + lines},
        {"overflowing", lines + "1" + std::string(40, '0') + ".0 " + lines},
        {"an integer", lines + "12 " + lines},
        {"an exponent", lines + "1.5e3 " + lines},
        {"a leading point", lines + "-.5 " + lines},
        {"a second point", lines + "1.5.2 " + lines},
        {"a lone sign", lines + "+ " + lines},
        {"two signs", lines + "--1.5 " + lines},
        {"a point alone", lines + ". " + lines},
        {"punctuation after a decimal", lines + "1.5} " + lines},
        {"8-digit parts, a point last", repeat("12345678.87654321 -99999999. 0.00000001\n", 30)},
        {"15 digits, the most the common shape holds", repeat("99999999.9999999 -1.99999999 9999999.99999999\n", 30)},
        {"a sign, then 15 or 16 bytes of digits and point",
         repeat("-99999999.9999999 +9999999.9999999 -1234567.12345678 -12345678.123456\r\n", 20)},
        {"15 to 17 digits before a point",
         lines + "123456789012345.5 1234567890123456.5 +12345678901234567.5 " + lines},
        {"a point first, 16 digits after it", lines + ".1234567890123456 " + lines},
        {"a sign and a point first, 16 digits after it", lines + "-.1234567890123456 " + lines},
    };
    // Values converted in groups: a group cut short by another shape after
    // 0 to 7 common values, and one value of a group at a midpoint between
    // two floats (taken the exact way) in each of its places.
    for (int before = 0; before < 8; ++before) {
        const std::string values = repeat("2.5 ", before);
        shapes.push_back({std::to_string(before) + " values before an exponent", lines + values + "1.5e3 " + lines});
        shapes.push_back({std::to_string(before) + " values before a midpoint",
                          lines + values + "16777217.0 -7027512.25000 " + lines});
    }
    for (const auto& shape : shapes) {
        for (int blanks = 0; blanks <= 70; ++blanks) {
            const std::string differs = kinetra_test::compareMotionKernels(std::string(blanks, ' ') + shape.text);
            EXPECT_EQ(differs, "") << shape.name << " after " << blanks << " blanks";
            if (!differs.empty()) break;
        }
    }
}

}  // namespace
