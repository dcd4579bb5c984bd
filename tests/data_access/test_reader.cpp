// BvhReader::read end to end on files the tests write, and the text-mode
// translation it loads them with.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "data_access/bvh_reader.h"
#include "input/text_mode.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhReader;
using Kinetra_DataAccess::TextModeTranslator;
using Kinetra_DataAccess::translateTextMode;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;
using kinetra_test::smallBvh;
using kinetra_test::TempDir;

namespace {

// Follows a file's bytes through the layers of reading: TextModeTranslator turns raw blocks into
// text, loadTextFile and TextChunkReader deliver that text whole or in chunks, and BvhReader::read
// fills a record from it. The tests write their bytes into a TempDir, with crlf giving the CR LF
// form of an LF text, and compare each layer with the one below or with a fixed result. The reader
// reports failure by throwing a pointer to an exception; failureMessage turns that into a string,
// which is empty on success.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Raw bytes and the text they must become. The rules shown: CR LF becomes LF, a CR before anything
// else stays, and the byte 0x1a ends the text and drops itself and what follows. In "a\r\r\nb"
// only the second CR belongs to a pair, so "a\r\nb" is left.
struct TranslationCase {
    const char* name;
    std::string bytes;
    std::string text;
};

void PrintTo(const TranslationCase& c, std::ostream* out) { *out << c.name; }

// Literals are split after \x1a because a hex escape takes in all hex digits that follow, and
// "abc" would become part of it. The case with a null byte passes its length, 7, as the string
// would otherwise end at the null.
const TranslationCase translationCases[] = {
    {"Empty", "", ""},
    {"CrLfBecomesLf", "a\r\nb\r\n", "a\nb\n"},
    {"LoneCrStays", "a\rb", "a\rb"},
    {"CrAtTheEnd", "a\r", "a\r"},
    {"CrCrLf", "a\r\r\nb", "a\r\nb"},
    {"LfCr", "\n\r", "\n\r"},
    {"EndMarkAtTheStart",
     "\x1a"
     "abc",
     ""},
    {"EndMarkInTheMiddle",
     "ab\x1a"
     "cd\r\n",
     "ab"},
    {"EndMarkAfterCr", "ab\r\x1a\n", "ab\r"},
    {"NulAndHighBytesKept", std::string("a\0\x80\xff\xef\xbb\xbf", 7), std::string("a\0\x80\xff\xef\xbb\xbf", 7)},
};

class TextMode : public testing::TestWithParam<TranslationCase> {};

TEST_P(TextMode, TranslatesInOneBlock) { EXPECT_EQ(translateTextMode(GetParam().bytes), GetParam().text); }

// However the bytes are split into blocks, the text is the same.
TEST_P(TextMode, TranslatesSplitAtEveryPosition) {
    const std::string& bytes = GetParam().bytes;
    // Both ends are included, so an empty first block and an empty second block are tried too.
    // With "a\r\nb\r\n" split at 2, the CR ends one block and its LF starts the next, and the pair
    // must still become one LF.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        std::string text;
        TextModeTranslator translator;
        // A false result means that the text is over, as after an end mark in the first block, so
        // the second block is not passed on.
        if (translator.translate(bytes.data(), split, text)) {
            translator.translate(bytes.data() + split, bytes.size() - split, text);
        }
        // Needed before the comparison: only the end of the input settles that a last CR, as in
        // "a\r", has no LF after it.
        translator.finish(text);
        EXPECT_EQ(text, GetParam().text) << "split at " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, TextMode, testing::ValuesIn(translationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, LoadsCrLfPairsThatStraddleBlocks) {
    using Kinetra_DataAccess::loadTextFile;
    using Kinetra_DataAccess::textModeBlockSize;
    TempDir dir;
    for (std::size_t boundary : {textModeBlockSize, 2 * textModeBlockSize}) {
        // One byte short of the boundary, so the CR is the last byte of a block and the LF the
        // first of the next. The loop does this at the end of the first block and of the second.
        std::string bytes(boundary - 1, 'x');
        bytes += "\r\n";
        bytes += std::string(100, 'y') + "\r";
        const auto path = dir.file("straddle.txt", bytes);
        const std::string text = loadTextFile(path.string());
        EXPECT_EQ(text, std::string(boundary - 1, 'x') + "\n" + std::string(100, 'y') + "\r");
    }
}

// The chunks join to the text loadTextFile gives, every chunk but the last
// ends in a blank, and the bound on what follows a chunk holds.
TEST(Reader, ChunksJoinToTheLoadedText) {
    using Kinetra_DataAccess::loadTextFile;
    using Kinetra_DataAccess::TextChunkReader;
    TempDir dir;
    // Longer than the small block sizes below. As a chunk other than the last must end in a blank,
    // the first one has to grow over many blocks until it holds the word and the space after it.
    const std::string longWord(3000, 'w');
    const std::vector<std::string> files = {
        "",
        " \n\t",
        crlf(smallBvh(3)),
        "a\rb\r\r\nc\r",
        longWord + " " + longWord,
        smallBvh(2) +
            "\x1a"
            "more \r\n",
        std::string(1000, '\n') + "\r",
    };
    for (const std::string& bytes : files) {
        const auto path = dir.file("chunks.bvh", bytes).string();
        const std::string text = loadTextFile(path);
        // With a block size of 1 each CR LF pair is split between blocks; the other small sizes
        // move the boundaries to different places.
        for (std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                      Kinetra_DataAccess::textModeBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(blockSize) + ", " + std::to_string(bytes.size()) + " bytes");
            TextChunkReader reader(path, blockSize);
            std::string joined;
            std::string_view chunk;
            std::vector<std::string> chunks;
            while (reader.next(&chunk)) {
                // Copied because the view does not own its bytes, and the checks on the chunks run
                // after the reader has moved on.
                chunks.emplace_back(chunk);
                joined.append(chunk);
                // An upper bound, not an exact count: it may be larger than the rest of the text
                // but must not be smaller. The current chunk is already joined, so the difference
                // is what comes after it.
                EXPECT_GE(reader.maxBytesAfterChunk(), static_cast<std::int64_t>(text.size() - joined.size()));
            }
            EXPECT_EQ(joined, text);
            // Written as i + 1 < size so that a list without chunks does not wrap the unsigned
            // size to a huge number. The last chunk is left out as it may end anywhere.
            for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
                // Must hold before back() is called, which is undefined on an empty string.
                ASSERT_FALSE(chunks[i].empty());
                EXPECT_NE(std::string(" \t\n").find(chunks[i].back()), std::string::npos) << "chunk " << i;
            }
        }
    }
}

#ifndef _WIN32
// A FIFO has no size: it is read to its end before parsing.
TEST(Reader, ReadsAPipe) {
    TempDir dir;
    const std::string path = (dir.path() / "pipe.bvh").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string bytes = crlf(smallBvh(3));
    // Opening a FIFO blocks until the other end is opened too, so the writer needs its own thread
    // while the main one reads.
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    });
    OwnedRecord record;
    const std::string message = failureMessage([&] { BvhReader::read(&record.data, path); });
    // Joined ahead of the checks; failureMessage returns a failure as text, so a failed read still
    // gets here.
    writer.join();
    EXPECT_EQ(message, "");
    EXPECT_EQ(record->getFrameCount(), 3);
    EXPECT_EQ(record->getNodes().size(), 5u);
}
#endif

TEST(Reader, ReadsTheBundledSample) {
    OwnedRecord record;
    BvhReader::read(&record.data, (kinetra_test::sourceDir() / "examples" / "walk_sample.bvh").string());
    EXPECT_EQ(record->getNodes().size(), 22u);
    EXPECT_EQ(record->getMotionDataStride(), 54);
    EXPECT_EQ(record->getFrameCount(), 6);
    // The root is stored after its descendants, so it comes last.
    EXPECT_STREQ(record->getNodes().back().name, "Hips");
    EXPECT_EQ(record->getMotionData()[1], 93.5f);
}

TEST(Reader, CrLfAndLfFilesGiveTheSameRecordAndErrorLines) {
    TempDir dir;
    std::string broken = smallBvh(2);
    broken.replace(broken.find("JOINT Leg"), 9, "JOINT End");
    // One valid text, one that breaks the grammar and one with a bad number after the last frame.
    // The messages contain line numbers, so equal messages show that the added CRs do not shift
    // the count.
    for (const std::string& text : {smallBvh(2), broken, smallBvh(2) + "1e5\n"}) {
        OwnedRecord lf, crLf;
        const std::string lfMessage =
            failureMessage([&] { BvhReader::read(&lf.data, dir.file("lf.bvh", text).string()); });
        const std::string crLfMessage =
            failureMessage([&] { BvhReader::read(&crLf.data, dir.file("crlf.bvh", crlf(text)).string()); });
        EXPECT_EQ(lfMessage, crLfMessage);
        EXPECT_EQ(kinetra_test::describeDifference(lf.data, crLf.data), "");
    }
}

// The bytes go to disk as they are, line ends included. An empty message means that the read must
// succeed.
struct FileCase {
    const char* name;
    std::string bytes;
    std::string message;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ReadFiles : public testing::TestWithParam<FileCase> {};

TEST_P(ReadFiles, GiveTheExpectedOutcome) {
    TempDir dir;
    OwnedRecord record;
    EXPECT_EQ(failureMessage([&] { BvhReader::read(&record.data, dir.file("case.bvh", GetParam().bytes).string()); }),
              GetParam().message);
}

const FileCase fileCases[] = {
    {"EmptyFile", "", "Lexing error at line 1."},
    {"EndMarkTruncatesTheMotion",
     smallBvh(2) + "\x1a"
                   "garbage \r 1e5",
     ""},
    {"EndMarkCutsTheLastFrame",
     smallBvh(2).substr(0, smallBvh(2).size() - 6) + "\x1a"
                                                     "11.5 23.5\n",
     "Lexing error at line 29."},
    {"LoneCrIsALexingError", "HIERARCHY\nROOT Hips\r{\n", "Lexing error at line 2."},
    {"ByteOrderMark", "\xEF\xBB\xBF" + smallBvh(1), "Lexing error at line 1."},
    {"CrLfSample", crlf(smallBvh(3)), ""},
};

INSTANTIATE_TEST_SUITE_P(Reader, ReadFiles, testing::ValuesIn(fileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, NamesThatCannotBeOpened) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.bvh").string();
    // A missing file, an empty name and a directory are reported alike, with the name quoted as it
    // was given.
    for (const std::string& name : {missing, std::string(), dir.path().string()}) {
        OwnedRecord record;
        EXPECT_EQ(failureMessage([&] { BvhReader::read(&record.data, name); }),
                  "Failed to open file:  '" + name + "'.");
    }
}

// The reader throws std::exception*, and a handler for const std::exception& does not match a
// pointer. The inner handler must therefore be passed over and the outer one reached.
TEST(Reader, FailureIsCaughtAsPointerNotAsReference) {
    OwnedRecord record;
    bool caught = false;
    try {
        try {
            BvhReader::read(&record.data, "");
        } catch (const std::exception&) {
            FAIL() << "a handler for a reference caught it";
        }
    } catch (std::exception* failure) {
        caught = true;
        EXPECT_STREQ(failure->what(), "Failed to open file:  ''.");
        // Whoever catches the pointer owns the exception and has to delete it.
        delete failure;
    }
    // Also fails when nothing is thrown, a case neither handler would notice.
    EXPECT_TRUE(caught);
}

TEST(Reader, FailedReadKeepsARecordThatHeldData) {
    TempDir dir;
    OwnedRecord record;
    BvhReader::read(&record.data, dir.file("good.bvh", smallBvh(2)).string());
    float* motion = record->getMotionData();
    // The first text fails in the hierarchy, the second only after both frames have been read in
    // full, when new motion values could already have replaced the old ones.
    for (const std::string& bad : {std::string("HIERARCHY\n"), smallBvh(2) + "x.\n"}) {
        EXPECT_NE(failureMessage([&] { BvhReader::read(&record.data, dir.file("bad.bvh", bad).string()); }), "");
        EXPECT_EQ(record->getMotionData(), motion);
        EXPECT_EQ(record->getNodes().size(), 5u);
        EXPECT_EQ(record->getFrameCount(), 2);
    }
    // A file that cannot be opened must leave the record alone as well; it stands outside the loop
    // because it has no contents to write.
    EXPECT_NE(failureMessage([&] { BvhReader::read(&record.data, (dir.path() / "nothing").string()); }), "");
    EXPECT_EQ(record->getMotionData(), motion);
}

}  // namespace
