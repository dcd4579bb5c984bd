// The record types: node defaults and name cut, lexeme copies, the lexing
// record's list and the motion record's accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lex/lexer.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_hierarchy_node.h"
#include "data_objects/bvh_lexing_data.h"

using namespace Kinetra_DataObjects;

// Pins down how the plain BVH records behave when constructed, copied and read, and what the
// keyword table holds. A lexeme's value is a bare pointer whose target type follows from the
// lexeme's type, so a copy shares the target, and the test that fills the lexing list with values
// allocates them on the heap. The motion record is held to storing what it is given, without
// computing, correcting or freeing anything. The keyword tests compare against literal token
// numbers, so renumbering the tokens fails here.
TEST(HierarchyNode, ConstructorSetsDefaults) {
    const BvhHierarchyNode node(2, 5);
    EXPECT_EQ(node.treeIndex, 2);
    EXPECT_EQ(node.parentId, 5);
    EXPECT_EQ(node.id, -1);
    EXPECT_STREQ(node.name, "<None>");
    EXPECT_EQ(node.channelOffset, -1);
    EXPECT_EQ(node.channelCount, 0);
    EXPECT_EQ(node.offset[0], 0.0f);
    EXPECT_EQ(node.offset[1], 0.0f);
    EXPECT_EQ(node.offset[2], 0.0f);
    EXPECT_FALSE(node.isRootNode());
    EXPECT_TRUE(BvhHierarchyNode(0, -1).isRootNode());
}

TEST(HierarchyNode, AssignmentCopiesEveryByteOfTheName) {
    BvhHierarchyNode source(1, 3);
    // Filling the whole array first leaves no terminator but the one set next, so the name is 80
    // characters long and a copy that cut it short would show up in the comparison.
    std::memset(source.name, 'x', sizeof source.name);
    source.name[80] = '\0';
    source.offset[2] = 4.5f;
    BvhHierarchyNode target(0, -1);
    target = source;
    EXPECT_EQ(std::memcmp(&target, &source, sizeof target), 0);
    EXPECT_EQ(std::strlen(target.name), 80u);
}

TEST(LexemeData, CopiesShareTheValueAndKeepTheirOwnFields) {
    // The token can stay on the stack because neither lexeme is added to a lexing list; both hold
    // just its address.
    int token = PnCloseBrace;
    BvhLexemeData source;
    source.type = Punctuation;
    source.line = 7;
    source.value = &token;
    BvhLexemeData copy;
    copy = source;
    copy.line = 9;
    copy.type = Keyword;
    EXPECT_EQ(source.line, 7);
    EXPECT_EQ(source.type, Punctuation);
    EXPECT_EQ(copy.value, source.value);
    EXPECT_EQ(source.getKeywordValue(), PnCloseBrace);
    EXPECT_EQ(source.getIntValue(), 32);
}

TEST(LexemeData, AccessorsReadTheirValueType) {
    // These come from new, unlike the token in the test above, because the list they are added to
    // releases them.
    auto* word = new std::string("Hips");
    auto* number = new float(1.25f);
    BvhLexingData lexingData;  // releases both values
    BvhLexemeData identifier{};
    identifier.type = Identifier;
    identifier.value = word;
    lexingData.addLexeme(identifier);
    BvhLexemeData floating{};
    floating.type = Float;
    floating.value = number;
    lexingData.addLexeme(floating);
    EXPECT_EQ(lexingData.getLexemes()[0].getIdentifierValue(), "Hips");
    EXPECT_EQ(lexingData.getLexemes()[1].getFloatValue(), 1.25f);
}

TEST(LexingData, StartsEmptyAndKeepsTheOrderOfAdds) {
    BvhLexingData lexingData;
    EXPECT_TRUE(lexingData.getLexemes().empty());
    for (int line = 1; line <= 3; ++line) {
        BvhLexemeData lexeme{};
        lexeme.type = EndOfInput;
        lexeme.line = line;
        lexeme.value = nullptr;
        lexingData.addLexeme(lexeme);
        EXPECT_EQ(lexeme.line, line);  // the argument is left alone
    }
    ASSERT_EQ(lexingData.getLexemes().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lexingData.getLexemes()[static_cast<std::size_t>(i)].line, i + 1);
}

TEST(BvhDataRecord, MotionDataSizeIsFramesTimesStride) {
    struct Case {
        int frames, stride, size;
    };
    // The product is taken as it is, with no clamping: the record's initial -1 frames and -1
    // stride give 1, not 0.
    for (const Case& c : {Case{0, 6, 0}, Case{3, 6, 18}, Case{-1, -1, 1}, Case{2, 12, 24}}) {
        BvhData data;
        data.setFrameCount(c.frames);
        data.setMotionDataStride(c.stride);
        EXPECT_EQ(data.getMotionDataSize(), c.size) << c.frames << " x " << c.stride;
    }
}

TEST(BvhDataRecord, SettersStoreAndDoNothingElse) {
    BvhData data;
    EXPECT_EQ(data.getMotionData(), nullptr);
    EXPECT_EQ(data.getFrameCount(), -1);
    EXPECT_EQ(data.getMotionDataStride(), -1);
    EXPECT_EQ(data.getFrameTime(), 0.0f);
    float first[2] = {1.0f, 2.0f};
    float second[1] = {3.0f};
    // Both arrays live on the stack, so a setter or destructor that freed its pointer would break
    // this test.
    data.setMotionData(first);
    data.setMotionData(second);  // the earlier array is not touched
    EXPECT_EQ(data.getMotionData(), second);
    EXPECT_EQ(first[0], 1.0f);
    data.setFrameTime(0.5f);
    EXPECT_EQ(data.getFrameTime(), 0.5f);
    data.setNodes({BvhHierarchyNode(0, -1)});
    EXPECT_EQ(data.getNodes().size(), 1u);
}

TEST(KeywordTable, HoldsExactlyTheTwentyKeywordsAndPunctuation) {
    using Kinetra_DataAccess::keywordTable;
    const std::pair<const char*, int> expected[] = {
        {"HIERARCHY", 14}, {"ROOT", 15},      {"JOINT", 16},     {"OFFSET", 17},    {"CHANNELS", 18},
        {"Xposition", 19}, {"Yposition", 20}, {"Zposition", 21}, {"Xrotation", 22}, {"Yrotation", 23},
        {"Zrotation", 24}, {"End", 25},       {"Site", 26},      {"MOTION", 27},    {"Frames", 28},
        {"Frame", 29},     {"Time", 30},      {"{", 31},         {"}", 32},         {":", 33}};
    // Together with the loop below, which finds 20 different texts, the size rules out any further
    // entry.
    ASSERT_EQ(keywordTable.size(), 20u);
    for (const auto& [text, token] : expected) {
        const auto found = keywordTable.find(std::string(text));
        ASSERT_NE(found, keywordTable.end()) << text;
        EXPECT_EQ(found->second, token) << text;
    }
    // Lookup is case-sensitive, and an end site is two keywords, "End" and "Site", never one
    // joined word.
    for (const char* absent : {"End_Site", "root", "Hierarchy", "FRAMES", "frame", "xposition"}) {
        EXPECT_EQ(keywordTable.count(absent), 0u) << absent;
    }
}

TEST(KeywordTable, FillingAFilledTableAddsNothing) {
    Kinetra_DataAccess::BvhKeywordTable table;
    Kinetra_DataAccess::fillKeywordTable(table);
    EXPECT_EQ(table.size(), 20u);
    Kinetra_DataAccess::fillKeywordTable(table);
    EXPECT_EQ(table.size(), 20u);
    // One foreign entry is enough for the fill to leave the table alone: it goes by whether the
    // table is empty, not by which keywords are in it.
    Kinetra_DataAccess::BvhKeywordTable other{{"X", KwRoot}};
    Kinetra_DataAccess::fillKeywordTable(other);
    EXPECT_EQ(other.size(), 1u);
}
