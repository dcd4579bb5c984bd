// The tolerant dialect: each of its rules, each warning, the strict errors
// that stay errors, and the report of channel kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "blank_split_chunks.h"
#include "parse/parse_pipeline.h"
#include "parse/lexeme_parser.h"
#include "data_access/bvh_reader.h"
#include "input/text_mode.h"
#include "read_every_way.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhDialect;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataAccess::BvhReadWarning;
using Kinetra_DataAccess::BvhTextSettings;
using Kinetra_DataAccess::BvhWarningKind;
using Kinetra_DataObjects::BvhData;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;
using kinetra_test::smallBvh;
using W = BvhWarningKind;

namespace {

// `text` with its first `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no '" << from << "' in the text";
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One expected entry of a report. Repeats of a kind are folded into a single entry, so `line` is
// where the kind first occurs and `count` is its total over the whole text, not over that line.
struct Expected {
    W kind;
    int line;
    std::int64_t count;
};

std::string describe(const std::vector<BvhReadWarning>& warnings) {
    std::string out;
    for (const auto& w : warnings) {
        out += std::string(Kinetra_DataAccess::bvhWarningKindName(w.kind)) + "@" + std::to_string(w.line) + "x" +
               std::to_string(w.count) + " ";
    }
    return out;
}

// Goes through the other overload so that expected and reported warnings are formatted by the same
// code, and a mismatch can only come from kind, line, count or order.
std::string describe(const std::vector<Expected>& warnings) {
    std::vector<BvhReadWarning> converted;
    for (const auto& w : warnings) converted.push_back({w.kind, w.line, w.count});
    return describe(converted);
}

// Reads tolerant into `record` and `report`, checks that every other way of
// reading the text agrees (chunked, from a file, strict), and returns the
// message.
std::string readTolerant(const std::string& text, OwnedRecord& record, BvhReadReport& report) {
    // Only this read fills the caller's record and report; the comparison below gets just the
    // text.
    const std::string message = failureMessage([&] {
        Kinetra_DataAccess::parseText(text, &record.data, BvhTextSettings{BvhDialect::Tolerant, &report});
    });
    // The second argument varies from 1 to 7 with the text's length (700 bytes give 1, 706 give
    // 7), so cases of different lengths exercise different values. This is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(kinetra_test::readEveryWay(text, 1 + text.size() % 7).disagreement, "");
    return message;
}

// One text and everything its tolerant read must give. `warnings` is in report order and stays
// empty for rejected texts; `check` looks at the record of an accepted text and is nullptr where
// message and warnings say enough.
struct TolerantCase {
    const char* name;
    std::string text;
    std::string message;  // "" when accepted
    std::vector<Expected> warnings;
    std::function<void(const BvhData&)> check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const TolerantCase& c, std::ostream* out) { *out << c.name; }

const std::string base = smallBvh(2);  // 29 lines; the end of input is on line 30

// Most cases are the base text with one or two replacements, so that a warning or error can be
// traced to the change. The names become test names and so must be unique and hold only letters,
// digits or underscores.
std::vector<TolerantCase> tolerantCases() {
    return {
        {"StrictFileHasNoWarnings", base, "", {}, nullptr},
        // Rule 1: exponents and a leading point.
        {"ExponentAndLeadingPoint",
         with(base, "OFFSET 0.0 5.0 0.0", "OFFSET 1e1 2.5E-1 -.5"),
         "",
         {{W::ExponentOrLeadingPoint, 8, 3}},
         [](const BvhData& d) {
             // Nodes are stored children first and the root last: Chest's end site is 0, Chest 1,
             // Leg's end site 2, Leg 3 and Hips 4. That is why the checks use index 1 for Chest, 3
             // for Leg and back() for the root.
             EXPECT_EQ(d.getNodes()[1].offset[0], 10.0f);  // Chest, after its end site
             // 10, 0.25 and -0.5 are exact in binary, so these values can be compared without a
             // tolerance.
             EXPECT_EQ(d.getNodes()[1].offset[1], 0.25f);
             EXPECT_EQ(d.getNodes()[1].offset[2], -0.5f);
         }},
        {"ExponentWithoutDigitsIsAnError",
         with(base, "0.0 5.0 0.0", "0.0 5.0e 0.0"),
         "Lexing error at line 8.",
         {},
         nullptr},
        {"ExponentBeyondFloatIsAnError",
         with(base, "0.0 5.0 0.0", "0.0 1e39 0.0"),
         "Lexing error at line 8.",
         {},
         nullptr},
        {"TinyExponentIsZero",
         with(base, "0.0 5.0 0.0", "0.0 -1e-400 0.0"),
         "",
         {{W::ExponentOrLeadingPoint, 8, 1}},
         [](const BvhData& d) {
             // A value too small for a float is accepted as zero, while 1e39, beyond the largest
             // float, is an error. Since -0.0 == 0.0, this comparison cannot see the sign, and the
             // next one checks that the minus was kept.
             EXPECT_EQ(d.getNodes()[1].offset[1], 0.0f);
             EXPECT_TRUE(std::signbit(d.getNodes()[1].offset[1]));
         }},
        // Rule 2: nan and inf.
        {"NanAndInfinity",
         with(base, "0.5 1.5 2.5", "nan -INF Infinity"),
         "",
         {{W::NanOrInf, 28, 3}},
         [](const BvhData& d) {
             // NaN is unequal even to itself, so it needs isnan, while the infinities can be
             // compared directly.
             EXPECT_TRUE(std::isnan(d.getMotionData()[0]));
             EXPECT_EQ(d.getMotionData()[1], -INFINITY);
             EXPECT_EQ(d.getMotionData()[2], INFINITY);
         }},
        // Rule 3: the rest of a ROOT or JOINT line is the name.
        {"NameWithColonAndBrace",
         with(with(base, "ROOT Hips\n{", "ROOT mixamorig:Hips {"), "JOINT Leg", "JOINT Left Leg.L "),
         "",
         {{W::UnusualName, 2, 2}},
         [](const BvhData& d) {
             EXPECT_STREQ(d.getNodes().back().name, "mixamorig:Hips");
             EXPECT_STREQ(d.getNodes()[3].name, "Left Leg.L");
         }},
        {"KeywordSpelledNameIsUnusual",
         with(base, "JOINT Leg", "JOINT End"),
         "",
         {{W::UnusualName, 15, 1}},
         [](const BvhData& d) { EXPECT_STREQ(d.getNodes()[3].name, "End"); }},
        {"NameOnTheNextLineIsReadStrictly",
         with(base, "ROOT Hips", "ROOT\n  end"),
         "",
         {},
         [](const BvhData& d) { EXPECT_STREQ(d.getNodes().back().name, "end"); }},
        {"NulInANameIsAnError",
         with(base, "JOINT Leg", std::string("JOINT L\0g", 9)),
         "Lexing error at line 15.",
         {},
         nullptr},
        {"LongNameIsCut",
         with(base, "JOINT Leg", "JOINT " + std::string(90, 'x')),
         "",
         {{W::NameCut, 15, 1}},
         [](const BvhData& d) { EXPECT_EQ(std::string(d.getNodes()[3].name), std::string(80, 'x')); }},
        {"NameOfExactly80BytesIsNotCut",
         with(base, "JOINT Leg", "JOINT " + std::string(80, 'x')),
         "",
         {},
         [](const BvhData& d) { EXPECT_EQ(std::string(d.getNodes()[3].name), std::string(80, 'x')); }},
        {"NameLineOfExactly80BytesIsNotCut",
         with(base, "JOINT Leg", "JOINT Left " + std::string(75, 'x') + "  "),
         "",
         {{W::UnusualName, 15, 1}},
         [](const BvhData& d) { EXPECT_EQ(std::string(d.getNodes()[3].name), "Left " + std::string(75, 'x')); }},
        // Rule 4: keywords in any case.
        {"KeywordCase",
         with(with(base, "End Site", "End site"), "Frames:", "FRAMES:"),
         "",
         {{W::KeywordCase, 10, 2}},
         nullptr},
        // Rule 5: lone CR and byte-order mark.
        {"LoneCrIsABlank", with(base, "OFFSET 0.0 5.0 0.0", "OFFSET 0.0\r5.0\r0.0"), "", {{W::LoneCr, 8, 2}}, nullptr},
        // Text mode leaves a CR before LF only where the file has CR CR LF.
        {"CrBeforeLfIsALoneCr",
         with(base, "OFFSET 0.0 5.0 0.0", "OFFSET 0.0 5.0 0.0\r"),
         "",
         {{W::LoneCr, 8, 1}},
         nullptr},
        {"CrsTrimmedFromANameLineAreLoneCrs",
         with(base, "JOINT Leg", "JOINT Leg \r\t\r"),
         "",
         {{W::LoneCr, 15, 2}},
         [](const BvhData& d) { EXPECT_STREQ(d.getNodes()[3].name, "Leg"); }},
        {"CrTrimmedAfterAnUnusualName",
         with(base, "JOINT Leg", "JOINT Left Leg\r"),
         "",
         {{W::UnusualName, 15, 1}, {W::LoneCr, 15, 1}},
         [](const BvhData& d) { EXPECT_STREQ(d.getNodes()[3].name, "Left Leg"); }},
        {"ByteOrderMark", "\xEF\xBB\xBF" + base, "", {{W::Bom, 1, 1}}, nullptr},
        // Rule 6: integers where decimals belong.
        {"IntegersForDecimals",
         with(with(base, "OFFSET 0.0 5.0 0.0", "OFFSET 0 5 -0"), "0.5 1.5", "0 1"),
         "",
         {{W::IntegerForDecimal, 8, 5}},
         [](const BvhData& d) {
             EXPECT_EQ(d.getNodes()[1].offset[1], 5.0f);
             EXPECT_EQ(d.getMotionData()[1], 1.0f);
         }},
        {"NegativeZeroIntegersAreNegativeZero",
         with(with(base, "OFFSET 0.0 5.0 0.0", "OFFSET -0 5.0 -00"), "Frame Time: 0.0333333", "Frame Time: -0"),
         "",
         {{W::IntegerForDecimal, 8, 3}},
         [](const BvhData& d) {
             // An integer type has no negative zero, so a value converted by way of one would lose
             // its sign here. Both zeros equal 0.0f, so only signbit tells them apart.
             for (const float value : {d.getNodes()[1].offset[0], d.getNodes()[1].offset[2], d.getFrameTime()}) {
                 EXPECT_EQ(value, 0.0f);
                 EXPECT_TRUE(std::signbit(value));
             }
             EXPECT_FALSE(std::signbit(d.getNodes()[1].offset[1]));
         }},
        {"NegativeZeroMotionValue",
         with(base, "0.5 1.5", "-0 +0"),
         "",
         {{W::IntegerForDecimal, 28, 2}},
         [](const BvhData& d) {
             // An explicit plus sign is accepted too, and gives a positive zero.
             EXPECT_TRUE(std::signbit(d.getMotionData()[0]));
             EXPECT_FALSE(std::signbit(d.getMotionData()[1]));
         }},
        // Rule 7: a joint closed without children.
        {"JointWithoutChildren",
         with(base, "    End Site\n    {\n      OFFSET 0.0 1.5 0.0\n    }\n", ""),
         "",
         {{W::NoChildren, 10, 1}},
         [](const BvhData& d) {
             EXPECT_EQ(d.getNodes().size(), 4u);
             EXPECT_STREQ(d.getNodes()[0].name, "Chest");
         }},
        // Rule 8: the motion values as found.
        {"OneFrameFewerThanDeclared",
         with(base, "Frames: 2", "Frames: 3"),
         "",
         {{W::FrameCount, 30, 1}},
         [](const BvhData& d) { EXPECT_EQ(d.getFrameCount(), 2); }},
        {"OneFrameMoreThanDeclared",
         with(base, "Frames: 2", "Frames: 1"),
         "",
         {{W::FrameCount, 29, 1}},
         [](const BvhData& d) {
             EXPECT_EQ(d.getFrameCount(), 2);
             EXPECT_EQ(d.getMotionData()[23], 23.5f);
         }},
        {"ExtraValuesNotAFrame", base + "1.0\n", "Lexing error at line 30.", {}, nullptr},
        {"MissingValuesNotAFrame", base.substr(0, base.size() - 6) + "\n", "Lexing error at line 30.", {}, nullptr},
        {"NonNumberAmongTheValues", with(base, "13.5", "x"), "Lexing error at line 29.", {}, nullptr},
        {"ZeroFramesStaysInvalid", with(base, "Frames: 2", "Frames: 0"), "Invalid motion data size.", {}, nullptr},
        // CHANNELS counts unlike the keywords listed.
        {"ChannelCount",
         with(base, "CHANNELS 3 Zrotation Xrotation Yrotation\n    End", "CHANNELS 3 Zrotation\n    End"),
         "",
         {{W::ChannelCount, 9, 1}},
         nullptr},
        // Strict errors that stay errors.
        {"DigitsThenLetters", with(base, "0.0 5.0 0.0", "0.0 12abc 0.0"), "Lexing error at line 8.", {}, nullptr},
        {"TwoPoints", with(base, "0.0 5.0 0.0", "0.0 1.5.2 0.0"), "Lexing error at line 8.", {}, nullptr},
        {"DecimalChannelCount", with(base, "CHANNELS 6", "CHANNELS 6.0"), "Lexing error at line 5.", {}, nullptr},
        {"DecimalFrameCount", with(base, "Frames: 2", "Frames: 2.0"), "Lexing error at line 26.", {}, nullptr},
        // Several kinds: in the order of their first occurrence.
        {"OrderOfFirstOccurrence",
         with(with(with(base, "Frames: 2", "Frames: 3"), "OFFSET 0.0 1.5 0.0", "OFFSET 0 1.5e0 0.0"), "End Site",
              "end Site"),
         "",
         {{W::KeywordCase, 10, 1},
          {W::IntegerForDecimal, 12, 1},
          {W::ExponentOrLeadingPoint, 12, 1},
          {W::FrameCount, 30, 1}},
         nullptr},
        // By position, not by the order they are judged in: a CHANNELS count
        // is judged at the end of its list, after a keyword met in it, and
        // comes first, as it stands first.
        {"ChannelCountStandsAtItsCount",
         with(base, "CHANNELS 3 Zrotation Xrotation Yrotation\n    End", "CHANNELS 3 zrotation\n    End"),
         "",
         {{W::ChannelCount, 9, 1}, {W::KeywordCase, 9, 1}},
         nullptr},
        {"ChannelCountBeforeALaterLine",
         with(base, "CHANNELS 3 Zrotation Xrotation Yrotation\n    End", "CHANNELS 3\n zrotation\n    End"),
         "",
         {{W::ChannelCount, 9, 1}, {W::KeywordCase, 10, 1}},
         nullptr},
        // Two kinds on one line, in the order they stand, whatever their
        // kinds' order.
        {"KindsOnOneLineInTheOrderTheyStand",
         with(base, "OFFSET 0.0 5.0 0.0", "OFFSET 0.0\r5 0.0"),
         "",
         {{W::LoneCr, 8, 1}, {W::IntegerForDecimal, 8, 1}},
         nullptr},
        {"ExtraFrameStandsAtItsFirstValue",
         with(with(base, "Frames: 2", "Frames: 1"), "12.5 13.5", "12.5 1e0"),
         "",
         {{W::FrameCount, 29, 1}, {W::ExponentOrLeadingPoint, 29, 1}},
         nullptr},
    };
}

// The fixture holds no state; each test gets its case through GetParam().
class Tolerant : public testing::TestWithParam<TolerantCase> {};

TEST_P(Tolerant, ReadsTheCase) {
    const TolerantCase& c = GetParam();
    OwnedRecord record;
    BvhReadReport report;
    EXPECT_EQ(readTolerant(c.text, record, report), c.message);
    // Rejected texts list no warnings, so for them this also checks that a failed read leaves a
    // fresh report empty.
    EXPECT_EQ(describe(report.warnings), describe(c.warnings));
    // A case that expects an error has no record to look at, and a check given as nullptr makes an
    // empty std::function, which tests false.
    if (c.message.empty() && c.check) c.check(record.data);
}

// The case's own name is used as the suffix, so a single rule can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Rules, Tolerant, testing::ValuesIn(tolerantCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolerantRead, StrictlyValidTextsGiveTheStrictRecord) {
    // A text that ends before MOTION is valid as well, so the comparison also covers a record
    // without motion data.
    const std::string hierarchyOnly = base.substr(0, base.find("MOTION"));
    // The 90-byte name is valid in strict reading too and has to be cut in the same way. The
    // tolerant read warns of the cut, so only the records are compared here, not the report.
    for (const std::string& text : {base, hierarchyOnly, with(base, "JOINT Leg", "JOINT " + std::string(90, 'y'))}) {
        OwnedRecord strict, tolerant;
        BvhReadReport report;
        // Both reads must succeed before the records are compared; two reads that failed could
        // leave two empty records that look equal.
        ASSERT_EQ(kinetra_test::parseBothWays(text, strict), "");
        ASSERT_EQ(readTolerant(text, tolerant, report), "");
        EXPECT_EQ(kinetra_test::describeDifference(strict.data, tolerant.data), "");
    }
}

TEST(TolerantRead, ReportsChannelKindsInRecordOrder) {
    OwnedRecord record;
    BvhReadReport report;
    // Channel kinds are reported in the strict dialect as well, so a caller need not read
    // tolerantly to get them.
    Kinetra_DataAccess::parseText(base, &record.data, BvhTextSettings{BvhDialect::Strict, &report});
    using namespace Kinetra_DataObjects;
    // One list per node, in the order of the record's nodes: end site, Chest, end site, Leg, Hips.
    // End sites have no channels but keep an empty list, so that an index into the nodes fits this
    // vector too.
    const std::vector<std::vector<BvhToken>> expected = {
        {},
        {KwZrotation, KwXrotation, KwYrotation},
        {},
        {KwZrotation, KwXrotation, KwYrotation},
        {KwXposition, KwYposition, KwZposition, KwZrotation, KwXrotation, KwYrotation}};
    EXPECT_EQ(report.channelKinds, expected);
    EXPECT_TRUE(report.warnings.empty()) << "a strict read has no warnings";
}

TEST(TolerantRead, FailedReadLeavesRecordAndReportAsTheyWere) {
    OwnedRecord record;
    BvhReadReport report;
    // The wrong frame count is deliberate: it leaves a warning in the report, so that a report
    // cleared by the failed read below would be noticed.
    ASSERT_EQ(readTolerant(with(base, "Frames: 2", "Frames: 1"), record, report), "");
    // The address is kept, not a copy of the values, so the later comparison shows whether the
    // record still holds the same array.
    const float* motion = record->getMotionData();
    const std::string warnings = describe(report.warnings);
    const auto kinds = report.channelKinds;
    // The stray letter comes after the last frame, so this read fails only once the hierarchy and
    // all the declared motion values have gone by.
    EXPECT_NE(readTolerant(base + "x\n", record, report), "");
    EXPECT_EQ(record->getMotionData(), motion);
    EXPECT_EQ(describe(report.warnings), warnings);
    EXPECT_EQ(report.channelKinds, kinds);
}

// A name line that the file's read blocks cut in two: through the chunk
// reader with small blocks, and through the reader on a file larger than
// one block, with the block boundary inside the name line.
TEST(TolerantRead, NameLineAcrossReadBlocks) {
    kinetra_test::TempDir dir;
    const std::string text = with(base, "JOINT Leg", "JOINT Left Leg");
    const std::string name = dir.file("blocks.bvh", text).string();
    // Reference for both halves of the test: the same text read from memory in one piece.
    OwnedRecord whole;
    BvhReadReport wholeReport;
    ASSERT_EQ(readTolerant(text, whole, wholeReport), "");
    ASSERT_STREQ(whole->getNodes()[3].name, "Left Leg");
    // "JOINT Left Leg" is 14 bytes, so smaller blocks cannot hold it whole, and the larger ones
    // place their boundaries at varying points of the text.
    for (std::size_t blockSize = 1; blockSize <= 24; ++blockSize) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        OwnedRecord record;
        BvhReadReport report;
        // Chunks have to end at line feeds here, because a tolerant parse refuses chunks that may
        // end after any blank.
        Kinetra_DataAccess::TextChunkReader reader(name, blockSize, Kinetra_DataAccess::BvhChunkCut::AfterLineFeed);
        Kinetra_DataAccess::parseTextChunks(reader, &record.data, BvhTextSettings{BvhDialect::Tolerant, &report});
        EXPECT_EQ(kinetra_test::describeDifference(record.data, whole.data), "");
        EXPECT_EQ(describe(report.warnings), describe(wholeReport.warnings));
    }

    // Blank lines before the hierarchy put "ROOT My Hips" across the first
    // block boundary.
    const std::string rootLine = "ROOT My Hips\n";
    std::string padding;
    // rootLine is 13 bytes, so this is the block size less 6 and less 10, the latter for
    // "HIERARCHY\n" in front. The root line then starts 6 bytes before the boundary and ends 7
    // bytes after it, which cuts it between "ROOT M" and "y Hips".
    const std::size_t paddedLength = Kinetra_DataAccess::textModeBlockSize - rootLine.size() / 2 - 10;
    while (padding.size() + 64 <= paddedLength) padding += std::string(63, ' ') + "\n";
    // The remaining 0 to 63 bytes are blanks without a line feed, so they become the indentation
    // of the root line.
    padding += std::string(paddedLength - padding.size(), ' ');
    // The replacement also drops the text's own HIERARCHY line, since the padding has to stand
    // between that keyword and ROOT.
    const std::string large = "HIERARCHY\n" + padding + with(text, "HIERARCHY\nROOT Hips\n", rootLine);
    const std::size_t rootAt = large.find("ROOT My Hips");
    // These two guard the arithmetic above: if the boundary missed the root line, the test would
    // pass without testing anything.
    ASSERT_LT(rootAt, Kinetra_DataAccess::textModeBlockSize);
    ASSERT_GT(rootAt + rootLine.size(), Kinetra_DataAccess::textModeBlockSize);
    OwnedRecord record;
    BvhReadReport report;
    Kinetra_DataAccess::BvhReader::read(&record.data, dir.file("large.bvh", large).string(),
                                        Kinetra_DataAccess::BvhReadOptions{true}, &report);
    EXPECT_STREQ(record->getNodes().back().name, "My Hips");
    // The root, at index 4, is named "My Hips" here and "Hips" in the reference, so this is the
    // difference that has to be found.
    EXPECT_EQ(kinetra_test::describeDifference(record.data, whole.data), "node 4 differs");
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].kind, W::UnusualName);
    // Counts "My Hips" and "Left Leg", both unusual because of the blank in them.
    EXPECT_EQ(report.warnings[0].count, 2);
}

TEST(TolerantRead, ThroughTheReaderWithCrLfAndNames) {
    kinetra_test::TempDir dir;
    std::string crlf;
    for (char c : with(base, "JOINT Leg", "JOINT Left Leg")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    OwnedRecord record;
    BvhReadReport report;
    Kinetra_DataAccess::BvhReader::read(&record.data, dir.file("crlf.bvh", crlf).string(),
                                        Kinetra_DataAccess::BvhReadOptions{true}, &report);
    EXPECT_STREQ(record->getNodes()[3].name, "Left Leg");
    // No lone CR is reported: text mode has turned each CR LF into LF before the parser sees the
    // text, so the name line carries no CR either.
    EXPECT_EQ(describe(report.warnings), describe(std::vector<Expected>{{W::UnusualName, 15, 1}}));
    // A strict read of the same file through the same entry rejects the name.
    OwnedRecord strict;
    // Strict reading takes a name without blanks, so the second word of "Left Leg" is the error,
    // on the same line as the tolerant warning.
    EXPECT_EQ(failureMessage([&] {
                  Kinetra_DataAccess::BvhReader::read(&strict.data, dir.file("crlf.bvh", crlf).string(),
                                                      Kinetra_DataAccess::BvhReadOptions{}, nullptr);
              }),
              "Lexing error at line 15.");
}

// Names hold blanks, so tolerant text cut after any blank would scan
// otherwise than whole: such chunks are refused before anything is read.
TEST(TolerantRead, ChunksCutAfterBlanksAreRefused) {
    OwnedRecord record;
    kinetra_test::BlankSplitChunks chunks(base, 5, Kinetra_DataAccess::BvhChunkCut::AfterBlank);
    // The refusal is an exception of its own type and not a lexing error, since it concerns how
    // the chunks are cut and not what the text says. The empty node list below shows that nothing
    // was stored.
    EXPECT_THROW(Kinetra_DataAccess::parseTextChunks(chunks, &record.data, BvhTextSettings{BvhDialect::Tolerant}),
                 std::invalid_argument);
    EXPECT_TRUE(record->getNodes().empty());
}

// A file whose lines end in CR CR LF: text mode makes each CR LF an LF and
// leaves the first CR, which the tolerant read takes as a blank, on name
// lines too, and the strict read rejects.
TEST(TolerantRead, ThroughTheReaderWithCrCrLf) {
    kinetra_test::TempDir dir;
    std::string bytes;
    // Each of the 29 line feeds becomes CR CR LF, so one CR per line is left after text mode.
    for (char c : base) bytes += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    const std::string path = dir.file("crcrlf.bvh", bytes).string();
    OwnedRecord record, reference;
    BvhReadReport report;
    Kinetra_DataAccess::BvhReader::read(&record.data, path, Kinetra_DataAccess::BvhReadOptions{true}, &report);
    // One CR on each of the 29 lines, folded into a single entry at the first line.
    EXPECT_EQ(describe(report.warnings), describe(std::vector<Expected>{{W::LoneCr, 1, 29}}));
    // The reference is the unchanged base text; equal records show that the extra CRs got into no
    // name or value.
    ASSERT_EQ(kinetra_test::parseBothWays(base, reference), "");
    EXPECT_EQ(kinetra_test::describeDifference(record.data, reference.data), "");
    OwnedRecord strict;
    // Without options the read is strict, and the CR at the end of the very first line already
    // stops it.
    EXPECT_EQ(failureMessage([&] { Kinetra_DataAccess::BvhReader::read(&strict.data, path); }),
              "Lexing error at line 1.");
}

}  // namespace
