// The grammar, the parse driver and the record it assembles. Every case runs
// both ways (lexText + parseLexemes, and the one-pass parseText) and checks
// that they agree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data_objects/bvh_data.h"
#include "test_support.h"

using kinetra_test::OwnedRecord;
using kinetra_test::parseBothWays;
using kinetra_test::smallBvh;

namespace {

// Parses small texts with parseBothWays, which gives an empty string on success and the failure
// message otherwise, and then inspects the record. Nearly all texts come from smallBvh by
// replacing, inserting or cutting a piece, so the expected line numbers and channel counts depend
// on its exact layout. The Assembly tests check nodes, motion layout and what a second parse does
// to a filled record. Two tables drive the rest: failureCases pairs a text with its message,
// acceptedCases with its stride.
struct ExpectedNode {
    const char* name;
    int treeIndex, id, parentId, channelOffset, channelCount;
};

// Compares in stored order, in which a node follows its children, while ids follow the order of
// appearance in the text: Hips is stored last of its tree but has id 1. End sites have no
// channels, shown by offset -1 and count 0.
void expectNodes(const Kinetra_DataObjects::BvhData& data, const std::vector<ExpectedNode>& expected) {
    // Leaves the helper on a size mismatch, so the loop never indexes past the shorter list.
    ASSERT_EQ(data.getNodes().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& node = data.getNodes()[i];
        SCOPED_TRACE("node " + std::to_string(i));
        EXPECT_STREQ(node.name, expected[i].name);
        EXPECT_EQ(node.treeIndex, expected[i].treeIndex);
        EXPECT_EQ(node.id, expected[i].id);
        EXPECT_EQ(node.parentId, expected[i].parentId);
        EXPECT_EQ(node.channelOffset, expected[i].channelOffset);
        EXPECT_EQ(node.channelCount, expected[i].channelCount);
    }
}

// A complete second tree with 6 channels and one end site. It is defined ahead of acceptedCases,
// which uses it while the globals are being initialized.
const std::string secondRoot =
    "ROOT Prop\n{\n OFFSET 1.0 2.0 3.0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    " End Site\n {\n  OFFSET 0.0 0.5 0.0\n }\n}\n";

// smallBvh with `insert` put before its MOTION line.
std::string withBeforeMotion(const std::string& insert, int frames = 2) {
    std::string text = smallBvh(frames);
    text.insert(text.find("MOTION"), insert);
    return text;
}

// Channel offsets run on in order of appearance: Hips takes 0 to 5, Chest 6 to 8 and Leg 9 to 11.
// That makes a stride of 12, and 2 frames of 12 give 24 values.
TEST(Assembly, WorkedExample) {
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(smallBvh(2), record), "");
    expectNodes(record.data, {{"End_Site", 0, 3, 2, -1, 0},
                              {"Chest", 0, 2, 1, 6, 3},
                              {"End_Site", 0, 5, 4, -1, 0},
                              {"Leg", 0, 4, 1, 9, 3},
                              {"Hips", 0, 1, -1, 0, 6}});
    EXPECT_EQ(record->getMotionDataStride(), 12);
    EXPECT_EQ(record->getFrameCount(), 2);
    EXPECT_EQ(record->getMotionDataSize(), 24);
    EXPECT_FLOAT_EQ(record->getFrameTime(), 0.0333333f);
    const float* motion = record->getMotionData();
    // Stops here on null, as the lines below read through the pointer.
    ASSERT_NE(motion, nullptr);
    // smallBvh writes value f * 12 + c + 0.5 for channel c of frame f; Chest's
    // channels of frame 1 are elements 18, 19 and 20.
    EXPECT_EQ(motion[0], 0.5f);
    EXPECT_EQ(motion[18], 18.5f);
    EXPECT_EQ(motion[20], 20.5f);
    EXPECT_EQ(motion[23], 23.5f);
    // Index 3 is Leg, and index 2 is the end site below it, stored just before its parent.
    const auto& leg = record->getNodes()[3];
    EXPECT_EQ(leg.offset[0], 1.0f);
    EXPECT_EQ(leg.offset[1], -5.0f);
    EXPECT_EQ(record->getNodes()[2].offset[1], -4.0f);
}

// Numbering carries on across roots: Prop gets id 6 and channel offset 12, right after the 12
// channels of the first tree. Only treeIndex starts a new count, and parentId is -1 for both
// roots.
TEST(Assembly, SecondRootWithMatchingMotion) {
    std::string text = smallBvh(0);
    text.insert(text.find("MOTION"), secondRoot);
    // The text is built with no frames and then declares one, so the loop below can supply the
    // whole frame: 12 values for the first tree and 6 for Prop.
    text.replace(text.find("Frames: 0"), 9, "Frames: 1");
    for (int c = 0; c < 18; ++c) text += "1.0 ";
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(text, record), "");
    ASSERT_EQ(record->getNodes().size(), 7u);
    expectNodes(record.data, {{"End_Site", 0, 3, 2, -1, 0},
                              {"Chest", 0, 2, 1, 6, 3},
                              {"End_Site", 0, 5, 4, -1, 0},
                              {"Leg", 0, 4, 1, 9, 3},
                              {"Hips", 0, 1, -1, 0, 6},
                              {"End_Site", 1, 7, 6, -1, 0},
                              {"Prop", 1, 6, -1, 12, 6}});
    EXPECT_EQ(record->getMotionDataStride(), 18);
    EXPECT_EQ(record->getNodes()[6].offset[2], 3.0f);
}

TEST(Assembly, FileWithoutMotion) {
    std::string text = smallBvh(1);
    text.erase(text.find("MOTION"));
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(text, record), "");
    EXPECT_EQ(record->getNodes().size(), 5u);
    EXPECT_EQ(record->getFrameCount(), -1);
    EXPECT_EQ(record->getMotionDataStride(), -1);
    EXPECT_EQ(record->getMotionData(), nullptr);
    EXPECT_EQ(record->getFrameTime(), 0.0f);
    // A size of 1 does not mean that there is a value to read: it equals the product of the two -1
    // markers above. The null pointer is what tells that no motion was loaded.
    EXPECT_EQ(record->getMotionDataSize(), 1);
}

// The name is 100 bytes long, an N and 99 a's. Being too long is no error: the parse succeeds and
// the stored name is the first 80 bytes, ended by a null.
TEST(Assembly, LongNamesAreCutTo80Bytes) {
    std::string text = smallBvh(1);
    const std::string longName = "N" + std::string(99, 'a');
    text.replace(text.find("Chest"), 5, longName);
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(text, record), "");
    EXPECT_EQ(std::string(record->getNodes()[1].name), longName.substr(0, 80));
}

TEST(Assembly, ChannelCountIsTakenAsWrittenNotCountedFromKeywords) {
    std::string text = smallBvh(1);
    // Chest declares 6 channels and lists 3; Leg then starts at 12.
    text.replace(text.find("CHANNELS 3"), 10, "CHANNELS 6");
    // One frame now needs 6 + 6 + 3 = 15 values and smallBvh(1) writes 12, so three more are
    // added.
    text += "1.0 2.0 3.0\n";
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(text, record), "");
    EXPECT_EQ(record->getNodes()[1].channelCount, 6);
    EXPECT_EQ(record->getNodes()[3].channelOffset, 12);
    EXPECT_EQ(record->getMotionDataStride(), 15);
}

TEST(Assembly, ReplacesTheNodesOfAFilledRecord) {
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(smallBvh(1), record), "");
    // The test frees the first motion array and clears the pointer itself before it parses into
    // the record again. The nodes are left in place: a count of 5 afterwards, and not 10, shows
    // that they are replaced and not added to.
    delete[] record->getMotionData();
    record->setMotionData(nullptr);
    std::string other = smallBvh(1);
    other.replace(other.find("Chest"), 5, "Torso");
    ASSERT_EQ(parseBothWays(other, record), "");
    EXPECT_EQ(record->getNodes().size(), 5u);
    EXPECT_STREQ(record->getNodes()[1].name, "Torso");
}

TEST(Assembly, FailedParseLeavesAFilledRecordAsItWas) {
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(smallBvh(2), record), "");
    // A copy, so that later changes to the record's own nodes cannot alter what they are compared
    // with.
    const auto nodesBefore = record->getNodes();
    float* motionBefore = record->getMotionData();
    // Three different points of failure: a text that lacks its last value (the 6 bytes cut are a
    // space, 35.5 and the line feed), one that ends in the hierarchy, and one whose motion size is
    // refused.
    for (const std::string& bad :
         {smallBvh(3).substr(0, smallBvh(3).size() - 6), std::string("HIERARCHY"), withBeforeMotion("", 0)}) {
        EXPECT_NE(parseBothWays(bad, record), "");
        // The same pointer, and not just equal values: the record must still hold the array it had
        // before.
        EXPECT_EQ(record->getMotionData(), motionBefore);
        EXPECT_EQ(record->getFrameCount(), 2);
        EXPECT_EQ(record->getMotionDataStride(), 12);
        EXPECT_FLOAT_EQ(record->getFrameTime(), 0.0333333f);
        ASSERT_EQ(record->getNodes().size(), nodesBefore.size());
        for (std::size_t i = 0; i < nodesBefore.size(); ++i) {
            EXPECT_TRUE(kinetra_test::sameNode(record->getNodes()[i], nodesBefore[i])) << i;
        }
    }
}

// One text that must be refused. The message is compared whole, so the line number in it is part
// of the expectation. For a value that is missing, the line is the one where the text ends: 29
// when only the last value is gone, but 28 when the whole line of values is removed with its line
// feed.
struct FailureCase {
    const char* name;
    std::string text;
    std::string message;
};

// googletest finds this overload by the argument's type and prints the short name in place of the
// struct's contents.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ParseFailures : public testing::TestWithParam<FailureCase> {};

// The limits on size show in two cases: 178956971 frames of 12 values make 2147483652, just past
// the int range, and are refused as a size. 100000000 frames make 1200000000, which fits, so that
// parse goes on and fails only where the values run out.
TEST_P(ParseFailures, ReportTheExpectedMessage) {
    OwnedRecord record;
    EXPECT_EQ(parseBothWays(GetParam().text, record), GetParam().message);
}

// Replaces the first occurrence only, so "CHANNELS 3" means Chest's and leaves Leg's alone. The
// text sought must occur: otherwise find gives npos and replace throws std::out_of_range, while
// the tables are still being built.
std::string replaced(const std::string& what, const std::string& with, int frames = 1) {
    std::string text = smallBvh(frames);
    text.replace(text.find(what), what.size(), with);
    return text;
}

// smallBvh(1) has its hierarchy on lines 1-24, MOTION on 25, "Frames:" on
// 26, "Frame Time:" on 27, the 12 values on 28, and ends with an LF (the
// EndOfInput lexeme is on line 29).
const FailureCase failureCases[] = {
    {"EmptyText", "", "Lexing error at line 1."},
    {"OnlyHierarchy", "HIERARCHY\n", "Lexing error at line 2."},
    {"DoesNotStartWithHierarchy", "\nROOT Hips", "Lexing error at line 2."},
    {"JointWithoutChildren", replaced("    End Site\n    {\n      OFFSET 0.0 1.5 0.0\n    }\n", ""),
     "Lexing error at line 10."},
    {"EndSiteThenJointSibling",
     replaced("    }\n  }\n  JOINT Leg",
              "    }\n    JOINT Extra\n    {\n     OFFSET 0.0 0.0 0.0\n"
              "     CHANNELS 0\n     End Site\n     {\n      OFFSET 0.0 0.0 0.0\n"
              "     }\n    }\n  }\n  JOINT Leg"),
     "Lexing error at line 14."},
    {"EndSiteAfterJointSibling",
     replaced("  }\n}\nMOTION", "  }\n  End Site\n  {\n   OFFSET 0.0 0.0 0.0\n  }\n}\nMOTION"),
     "Lexing error at line 24."},
    {"ChannelsInsideEndSite", replaced("      OFFSET 0.0 1.5 0.0\n", "      OFFSET 0.0 1.5 0.0\n      CHANNELS 0\n"),
     "Lexing error at line 13."},
    {"SecondHierarchy", replaced("MOTION", "HIERARCHY\nMOTION"), "Lexing error at line 25."},
    {"JointNamedTime", replaced("JOINT Chest", "JOINT Time"), "Lexing error at line 6."},
    {"JointNamedEnd", replaced("JOINT Leg", "JOINT End"), "Lexing error at line 15."},
    {"IntegerOffset", replaced("OFFSET 1.0 -5.0 0.0", "OFFSET 1.0 -5 0.0"), "Lexing error at line 17."},
    {"IntegerFrameTime", replaced("Frame Time: 0.0333333", "Frame Time: 1"), "Lexing error at line 27."},
    {"IntegerMotionValue", replaced("5.5 6.5", "5.5 6"), "Lexing error at line 28."},
    {"FloatChannelCount", replaced("CHANNELS 6", "CHANNELS 6.0"), "Lexing error at line 5."},
    {"FloatFrameCount", replaced("Frames: 1", "Frames: 1.0"), "Lexing error at line 26."},
    {"FramesWithoutColon", replaced("Frames: 1", "Frames 1"), "Lexing error at line 26."},
    {"OneValueTooFew", replaced(" 11.5\n", "\n"), "Lexing error at line 29."},
    {"NoValueAtAll", replaced("0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5\n", ""), "Lexing error at line 28."},
    {"OneValueTooMany", replaced(" 11.5\n", " 11.5\n\n12.5\n"), "Lexing error at line 30."},
    {"ZeroFrames", replaced("Frames: 1", "Frames: 0"), "Invalid motion data size."},
    {"NegativeFrames", replaced("Frames: 1", "Frames: -3"), "Invalid motion data size."},
    {"NegativeZeroFrames", replaced("Frames: 1", "Frames: -0"), "Invalid motion data size."},
    {"AllChannelCountsZero",
     [] {
         // Zero channels in total make a frame of no values, which is refused as a size even
         // though one frame is declared.
         std::string text =
             replaced("CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation", "CHANNELS 0");
         // Each pass changes the first "CHANNELS 3" still left, so the first pass alters Chest and
         // the second Leg. The keywords after the counts can stay, since a count is not checked
         // against them.
         for (int i = 0; i < 2; ++i) text.replace(text.find("CHANNELS 3"), 10, "CHANNELS 0");
         return text;
     }(),
     "Invalid motion data size."},
    // A lexing error later in the text wins over an earlier syntax error, as
    // the whole text is lexed before it is parsed.
    {"LexingErrorAfterSyntaxError", replaced("JOINT Chest", "JOINT Time") + "\n1e5\n", "Lexing error at line 30."},
    {"LexingErrorAfterInvalidSize", replaced("Frames: 1", "Frames: 0") + "x-\n", "Lexing error at line 29."},
    // Guards against counts that would break the frame layout.
    {"NegativeChannelCount", replaced("CHANNELS 3", "CHANNELS -3"), "Lexing error at line 9."},
    {"ChannelSumPastIntRange", replaced("CHANNELS 3", "CHANNELS 2147483647"), "Lexing error at line 9."},
    {"FrameSizePastIntRange", replaced("Frames: 1", "Frames: 178956971"), "Invalid motion data size."},
    // Declares far more values than the text can hold: no array is made and
    // the parse fails where reading on would.
    {"HugeFrameCountFewValues", replaced("Frames: 1", "Frames: 100000000"), "Lexing error at line 29."},
    {"HugeFrameCountThenWord", replaced("Frames: 1", "Frames: 100000000") + "Hips\n", "Lexing error at line 29."},
};
// The name becomes the test's suffix, so names must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Grammar, ParseFailures, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* name;
    std::string text;
    // -1 for a text without a MOTION part, in which the record keeps no stride.
    int stride;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class Accepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, IsReadWithTheExpectedStride) {
    OwnedRecord record;
    ASSERT_EQ(parseBothWays(GetParam().text, record), "");
    EXPECT_EQ(record->getMotionDataStride(), GetParam().stride);
}

// The argument is a copy, so the caller's text stays whole. Cutting the motion lets a case change
// channel counts freely without having to supply a matching number of values. The text must
// contain MOTION, or erase throws.
std::string withoutMotion(std::string text) { return text.erase(text.find("MOTION")); }

// Covers unusual but valid texts. The first case lists one keyword for 6 declared channels and
// still gives 6 + 3 + 3 = 12. Another separates motion values by blank lines and a tab, showing
// that a frame need not stay on one line.
const AcceptedCase acceptedCases[] = {
    {"SixChannelsOneKeyword",
     replaced("CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation", "CHANNELS 6 Zrotation"), 12},
    {"ZeroChannelsBeforeJoint",
     withoutMotion(replaced("CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
                            "Yrotation",
                            "CHANNELS 0")),
     -1},
    {"ZeroChannelsBeforeEnd",
     withoutMotion(replaced("CHANNELS 3 Zrotation Xrotation Yrotation\n    End", "CHANNELS 0\n    End")), -1},
    {"NegativeZeroChannelCount", withoutMotion(replaced("CHANNELS 3", "CHANNELS -0")), -1},
    {"ChannelSumExactlyIntMax", withoutMotion(replaced("CHANNELS 3 Zrotation", "CHANNELS 2147483635 Zrotation")), -1},
    {"ValuesSpreadOverLines", replaced("0.5 1.5 2.5", "0.5\n\n1.5\t2.5"), 12},
    {"SeveralRoots",
     withBeforeMotion(secondRoot + secondRoot, 0).erase(withBeforeMotion(secondRoot + secondRoot, 0).find("MOTION")),
     -1},
};
INSTANTIATE_TEST_SUITE_P(Grammar, Accepted, testing::ValuesIn(acceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
