// readBvhText against readBvhFile, and where failures say they lie: the
// column and raw offset of the lexeme at fault, through every input layer
// (a whole text, chunks, text mode, threads, streams).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "data_access/bvh_file.h"
#include "data_access/bvh_read_failure.h"
#include "read_every_way.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhFailureKind;
using Kinetra_DataAccess::BvhReadFailure;
using Kinetra_DataAccess::BvhReadOptions;
using Kinetra_DataAccess::readBvhFile;
using Kinetra_DataAccess::readBvhText;
using kinetra_test::smallBvh;
using kinetra_test::TempDir;

namespace {

std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The failure `read` throws; fails the test if none.
template <class Read>
BvhReadFailure failureOf(Read read) {
    try {
        read();
    } catch (const BvhReadFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return BvhReadFailure(BvhFailureKind::LexingError, "");
}

struct BytesCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

const std::string sample = smallBvh(2);
const std::size_t motionAt = sample.find("MOTION");

const BytesCase bytesCases[] = {
    {"Lf", sample},
    {"CrLf", crlf(sample)},
    {"CrLfWithAnError", crlf(sample.substr(0, motionAt)) + "MOTION\r\nFrames: 2\r\nFrame Time: x\r\n"},
    {"LoneCr", sample.substr(0, motionAt) + "\rMOTION" + sample.substr(motionAt + 6)},
    {"CrCrLf", crlf(sample).insert(crlf(sample).find("\r\nMOTION"), "\r")},
    {"CrAtTheEnd", sample + "\r"},
    {"EndMarkInTheMotion", sample.substr(0, sample.size() - 6) + "\x1a" + "garbage\r\n"},
    {"EndMarkAfterTheFile", crlf(sample) + "\x1a\x01\x02"},
    {"EndMarkFirst", std::string("\x1a") + sample},
    {"NulInAName", sample.substr(0, 15) + std::string(1, '\0') + sample.substr(15)},
    {"NulInTheMotion", sample.substr(0, sample.size() - 3) + std::string(1, '\0') + "\n"},
    {"ByteOrderMark", "\xEF\xBB\xBF" + sample},
    {"Empty", ""},
    {"BlanksOnly", " \r\n\t\r\n"},
    {"NoMotion", crlf(sample.substr(0, motionAt))},
    {"ZeroFrames",
     sample.substr(0, sample.find("Frames: 2")) + "Frames: 0" + sample.substr(sample.find("Frames: 2") + 9)},
};

class TextBytes : public testing::TestWithParam<BytesCase> {};

// Record, report, failure kind, message, line, column, offset and name:
// readBvhText of the bytes gives what readBvhFile of a file of them gives,
// strict and tolerant.
TEST_P(TextBytes, ReadAsAFileOfThemReads) { EXPECT_EQ(kinetra_test::compareTextAndFileReads(GetParam().bytes), ""); }

INSTANTIATE_TEST_SUITE_P(ReadBvhText, TextBytes, testing::ValuesIn(bytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every file the tests carry, and cut short at many places.
TEST(ReadBvhText, EveryDataFileAndItsCutsReadAsTheFile) {
    std::vector<std::filesystem::path> files = {kinetra_test::sourceDir() / "examples" / "walk_sample.bvh"};
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(kinetra_test::sourceDir() / "tests" / "data")) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = kinetra_test::readBytes(file);
        ASSERT_EQ(kinetra_test::compareTextAndFileReads(bytes), "");
        ASSERT_EQ(kinetra_test::compareTextAndFileReads(crlf(bytes)), "");
        // Cuts spread over the file, whatever its size (the sweep cuts the
        // small ones at every byte).
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 10);
        for (std::size_t length = 1; length < bytes.size(); length += step) {
            ASSERT_EQ(kinetra_test::compareTextAndFileReads(bytes.substr(0, length)), "") << "cut at " << length;
        }
    }
}

TEST(ReadBvhText, NameLabelsTheFailureOnly) {
    const std::string bad = "HIERARCHY\nROOT 1x\n";
    EXPECT_EQ(failureOf([&] { readBvhText(bad, {}, "memory.bvh"); }).fileName(), "memory.bvh");
    EXPECT_EQ(failureOf([&] { readBvhText(bad); }).fileName(), "");
    const auto file = readBvhText(sample, {}, "ignored");
    EXPECT_EQ(file.frameCount(), 2);
}

struct PlaceCase {
    const char* name;
    std::string text;  // with LF line ends; read also with CR LF
    bool tolerant;
    const char* fault;  // the text from the lexeme at fault on (its last occurrence)
    int line;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

const std::string frameLines = sample.substr(sample.find("Frame Time"));

const PlaceCase placeCases[] = {
    // A byte the strict table refuses, where no lexeme is pending.
    {"BadByte", "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.0 0.0 0.0 #\n", false, "#", 4},
    // A lexeme the byte breaks: placed at the lexeme's start.
    {"BrokenLexeme", "HIERARCHY\nROOT 1abc\n", false, "1abc", 2},
    {"Exponent", "HIERARCHY\nROOT Hips\n{\n\tOFFSET 1e-05 0.0 0.0\n", false, "1e-05", 4},
    // A lexeme the grammar does not want.
    {"SyntaxError", "HIERARCHY\n\nMOTION\n", false, "MOTION", 3},
    // The end of the text: just past its last byte.
    {"EndOfText", "HIERARCHY", false, "", 1},
    {"EndOfTextAfterALineEnd", "HIERARCHY\n", false, "", 2},
    {"TolerantNulInAName", std::string("HIERARCHY\nROOT  Hi\0ps\n", sizeof "HIERARCHY\nROOT  Hi\0ps\n" - 1), true, "Hi",
     2},
    {"TolerantNotANumber", "HIERARCHY\nROOT Hips\n{\n\tOFFSET 1.5.2 0 0\n", true, "1.5.2", 4},
    // Tolerant values beyond the declared ones, not a whole frame more:
    // at the first of them, raised only at the end of the text.
    {"TolerantExtraValues", sample + "7.0\n", true, "7.0",
     static_cast<int>(std::count(sample.begin(), sample.end(), '\n')) + 1},
};

class Places : public testing::TestWithParam<PlaceCase> {};

TEST_P(Places, FailureSaysWhereOnItsLineAndInTheFile) {
    const PlaceCase& c = GetParam();
    TempDir dir;
    for (const bool crLf : {false, true}) {
        SCOPED_TRACE(crLf ? "CR LF" : "LF");
        const std::string bytes = crLf ? crlf(c.text) : c.text;
        const std::size_t at = c.text.rfind(c.fault);
        const std::size_t lineFeed = at > 0 ? c.text.rfind('\n', at - 1) : std::string::npos;
        const auto column = static_cast<std::int64_t>(at - (lineFeed == std::string::npos ? 0 : lineFeed + 1)) + 1;
        const std::int64_t offset = static_cast<std::int64_t>(at) + (crLf ? c.line - 1 : 0);
        const std::string name = dir.file("place.bvh", bytes).string();
        const BvhReadOptions options{c.tolerant};
        for (const BvhReadFailure& failure :
             {failureOf([&] { readBvhFile(name, options); }), failureOf([&] { readBvhText(bytes, options); })}) {
            EXPECT_EQ(failure.kind(), BvhFailureKind::LexingError);
            EXPECT_EQ(failure.what(), "Lexing error at line " + std::to_string(c.line) + ".");
            EXPECT_EQ(failure.line(), c.line);
            EXPECT_EQ(failure.column(), column);
            EXPECT_EQ(failure.offset(), offset);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BvhReadFailure, Places, testing::ValuesIn(placeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BvhReadFailure, OtherKindsHaveNoPlace) {
    const std::string zeroFrames = bytesCases[std::size(bytesCases) - 1].bytes;
    const BvhReadFailure failure = failureOf([&] { readBvhText(zeroFrames); });
    EXPECT_EQ(failure.kind(), BvhFailureKind::InvalidMotionSize);
    EXPECT_EQ(failure.column(), 0);
    EXPECT_EQ(failure.offset(), 0);
    const BvhReadFailure open = failureOf([&] { readBvhFile("no such file.bvh"); });
    EXPECT_EQ(open.column(), 0);
    EXPECT_EQ(open.offset(), 0);
}

// A line far longer than the chunks a file is read in: the column counts
// from the line's start in an earlier chunk, through text mode, on one
// thread and on several.
TEST(BvhReadFailure, PlacedOnALineLongerThanAChunk) {
    const int frames = 60000;
    std::string text =
        sample.substr(0, sample.find("Frames: 2")) + "Frames: " + std::to_string(frames) + "\nFrame Time: 0.033333\n";
    const std::size_t lineStart = text.size();
    for (int f = 0; f < frames * 12; ++f) text += "0.5 ";
    const std::size_t bad = text.size() - 8;
    text[bad] = 'x';  // "0.5 x.5 0.5 " near the end of the one motion line
    text += "\n";
    const int line = static_cast<int>(std::count(text.begin(), text.end() - 1, '\n')) + 1;
    TempDir dir;
    for (const bool crLf : {false, true}) {
        SCOPED_TRACE(crLf ? "CR LF" : "LF");
        const std::string bytes = crLf ? crlf(text) : text;
        const std::string name = dir.file("long.bvh", bytes).string();
        for (const unsigned threads : {1u, 4u}) {
            for (const bool tolerant : {false, true}) {
                BvhReadOptions options{tolerant};
                options.threads = threads;
                const BvhReadFailure failure = failureOf([&] { readBvhFile(name, options); });
                EXPECT_EQ(failure.line(), line);
                EXPECT_EQ(failure.column(), static_cast<std::int64_t>(bad - lineStart) + 1);
                EXPECT_EQ(failure.offset(), static_cast<std::int64_t>(bad) + (crLf ? line - 1 : 0));
            }
        }
        EXPECT_EQ(kinetra_test::compareTextAndFileReads(bytes), "");
    }
}

TEST(BvhReadFailure, KindsHaveDistinctStableNames) {
    const std::pair<BvhFailureKind, const char*> names[] = {
        {BvhFailureKind::OpenFailure, "open-failure"},
        {BvhFailureKind::LexingError, "lexing-error"},
        {BvhFailureKind::InvalidMotionSize, "invalid-motion-size"},
        {BvhFailureKind::MotionNotInitialized, "motion-not-initialized"},
    };
    for (const auto& [kind, name] : names) EXPECT_STREQ(Kinetra_DataAccess::bvhFailureKindName(kind), name);
    EXPECT_STREQ(Kinetra_DataAccess::bvhFailureKindName(static_cast<BvhFailureKind>(99)), "unknown");
}

#ifndef _WIN32
// A stream that cannot hold a BVH file is not read to its end: an endless
// one fails at once, on the line of its first byte that is not a blank.
TEST(Reader, EndlessStreamsThatCannotBeBvhEndAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    const BvhReadFailure zeros = failureOf([] { readBvhFile("/dev/zero"); });
    EXPECT_STREQ(zeros.what(), "Lexing error at line 1.");
    EXPECT_EQ(zeros.column(), 1);

    std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed reader by EPIPE
    TempDir dir;
    const std::string path = (dir.path() / "endless").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary);
        out << "\r\n \r\n\t";
        const std::string lines(1 << 16, 'y');
        for (int i = 0; i < 1 << 14 && out; ++i) out << lines << '\n';  // 1 GB unless stopped
    });
    const BvhReadFailure failure = failureOf([&] { readBvhFile(path, BvhReadOptions{true}); });
    EXPECT_STREQ(failure.what(), "Lexing error at line 3.");
    EXPECT_EQ(failure.column(), 2);
    EXPECT_EQ(failure.offset(), 6);  // every line end of it CR LF, so it is known
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}
#endif

}  // namespace
