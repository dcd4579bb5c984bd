// A file read on several threads gives exactly what one thread gives: the
// record, the report's warnings with their first lines and counts, and the
// first failure in file order with its message and line. Small blocks and
// ranges make short files split into many ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "data_access/bvh_reader.h"
#include "input/threaded_motion.h"
#include "parse/parse_pipeline.h"
#include "read_every_way.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhDialect;
using Kinetra_DataAccess::BvhMotionSplit;
using Kinetra_DataAccess::BvhRawFile;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataAccess::BvhTextSettings;
using Kinetra_DataObjects::BvhData;

namespace {

constexpr int defaultFrames = 300;

// The small file's header and `frames` frames of 12 values of a few digits,
// `lineEnd` after each frame.
std::string motionFile(const std::string& lineEnd = "\n", int frames = defaultFrames) {
    const std::string header = kinetra_test::smallBvh(0);
    std::string text = header.substr(0, header.find("Frames: ")) + "Frames: " + std::to_string(frames) + lineEnd +
                       "Frame Time: 0.0333333" + lineEnd;
    char value[32];
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 12; ++c) {
            std::snprintf(value, sizeof value, "%.*f", 1 + (f + c) % 7, (f * 12 + c) * (c % 2 ? -0.731 : 1.37));
            text += value;
            text += c == 11 ? lineEnd : " ";
        }
    }
    return text;
}

// `text` with `replacement` for the first `length` bytes of frame `frame`'s
// line (counted from the motion's first line).
std::string changed(std::string text, int frame, std::size_t length, const std::string& replacement) {
    std::size_t at = text.find("Frame Time:");
    for (int line = 0; line <= frame; ++line) at = text.find('\n', at) + 1;
    return text.replace(at, length, replacement);
}

// `text` with `replacement` for the first value of frame `frame`.
std::string withFirstValue(const std::string& text, int frame, const std::string& replacement) {
    const std::string lineStart = changed(text, frame, 0, "\x01");
    const std::size_t at = lineStart.find('\x01');
    return changed(text, frame, lineStart.find(' ', at) - at - 1, replacement);
}

struct FileCase {
    const char* name;
    std::string text;
};

std::vector<FileCase> fileCases() {
    const std::string plain = motionFile();
    std::string allOnOneLine = plain;
    for (std::size_t at = allOnOneLine.find("Frame Time:") + 22; at < allOnOneLine.size() - 1; ++at) {
        if (allOnOneLine[at] == '\n') allOnOneLine[at] = ' ';
    }
    std::string fewer = plain.substr(0, plain.size() - 6);
    fewer += "\n";
    return {
        {"plain values", plain},
        {"CR LF line ends", motionFile("\r\n")},
        {"no line end at the end", plain.substr(0, plain.size() - 1)},
        {"a letter in frame 150", changed(plain, 150, 1, "x")},
        {"a syntax error in frame 40, a lexing error in frame 250",
         changed(changed(plain, 250, 1, "1.0.0 "), 40, 0, "{ ")},
        {"an integer in frame 100", withFirstValue(plain, 100, "7")},
        {"an integer too many in frame 100", changed(plain, 100, 0, "7 ")},
        {"exponents in frames 90 and 200", withFirstValue(withFirstValue(plain, 200, "1e-3"), 90, "2.5E2")},
        {"one value too few", fewer},
        {"a frame too many", plain + plain.substr(plain.rfind('\n', plain.size() - 2) + 1)},
        {"values beyond the frames, not whole frames", plain + "1.0 2.0\n"},
        {"the end mark in frame 120", changed(plain, 120, 0, "1.5 \x1a")},
        {"a lone CR in frame 60", changed(plain, 60, 0, "1.5\r")},
        {"tabs, blank lines and long numbers",
         changed(changed(plain, 70, 0, "\t\n\n   \t"), 170, 0, "123456789012345678901234567890.123456789012 ")},
        {"all values on one line", allOnOneLine},
        {"fewer lines than threads", motionFile("\n", 5)},
        {"more frames declared than the file holds",
         std::string(plain).replace(plain.find("Frames: "), 11, "Frames: 99999")},
    };
}

std::string readWith(const std::string& path, BvhDialect dialect, unsigned threads, std::size_t blockSize,
                     unsigned rangesPerThread = 4) {
    BvhMotionSplit split;
    split.threads = threads;
    split.blockSize = blockSize;
    split.minRangeBytes = 64;
    split.rangesPerThread = rangesPerThread;
    return kinetra_test::readOutcome([&](BvhData* record, BvhReadReport* report) {
        Kinetra_DataAccess::parseTextFile(path, record, BvhTextSettings{dialect, report}, blockSize, split);
    });
}

TEST(ThreadedRead, GivesTheOneThreadOutcomeOnEveryFile) {
    const kinetra_test::TempDir dir;
    for (const FileCase& c : fileCases()) {
        const std::string path = dir.file("case.bvh", c.text).string();
        for (const BvhDialect dialect : {BvhDialect::Strict, BvhDialect::Tolerant}) {
            const bool tolerant = dialect == BvhDialect::Tolerant;
            // Blocks of 16 KB count more than 255 times 16 bytes at once.
            for (const std::size_t blockSize : {std::size_t{64}, std::size_t{1000}, std::size_t{1} << 14}) {
                const std::string reference = readWith(path, dialect, 1, blockSize);
                for (const unsigned threads : {2u, 3u, 8u}) {
                    for (const unsigned rangesPerThread : {1u, 4u}) {
                        EXPECT_EQ(readWith(path, dialect, threads, blockSize, rangesPerThread), reference)
                            << c.name << (tolerant ? ", tolerant" : ", strict") << ", " << threads
                            << " threads, blocks of " << blockSize << ", " << rangesPerThread << " ranges per thread";
                    }
                }
            }
        }
    }
}

TEST(ThreadedRead, FailuresKeepTheirLineAndWarningsTheirFirstLine) {
    // The outcomes above equal the one-thread read's; this pins down what
    // that is for two of them, so that a read that went wrong alike on one
    // thread and on many cannot pass.
    const kinetra_test::TempDir dir;
    const std::string plain = motionFile();
    const int headerLines = 27;  // the motion's first frame is on line 28
    const std::string letter = dir.file("letter.bvh", changed(plain, 150, 1, "x")).string();
    EXPECT_EQ(readWith(letter, BvhDialect::Strict, 8, 64),
              "failure: Lexing error at line " + std::to_string(headerLines + 1 + 150) + ".");
    const std::string integer = dir.file("integer.bvh", withFirstValue(plain, 100, "7")).string();
    BvhMotionSplit split;
    split.threads = 8;
    split.blockSize = 64;
    split.minRangeBytes = 64;
    kinetra_test::OwnedRecord record;
    BvhReadReport report;
    EXPECT_EQ(kinetra_test::failureMessage([&] {
                  Kinetra_DataAccess::parseTextFile(integer, &record.data,
                                                    BvhTextSettings{BvhDialect::Tolerant, &report}, 64, split);
              }),
              "");
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].kind, Kinetra_DataAccess::BvhWarningKind::IntegerForDecimal);
    EXPECT_EQ(report.warnings[0].line, headerLines + 1 + 100);
}

TEST(ThreadedRead, ThreadsAreThoseAskedForThatTheBytesFill) {
    struct Case {
        unsigned threads;
        std::uint64_t minRangeBytes, bytes;
        unsigned expected;
    };
    const Case cases[] = {
        {1, 100, 100000, 1},  // one thread asked for
        {8, 100, 0, 1},       // no motion bytes
        {8, 100, 199, 1},     // less than two ranges: too small to gain
        {8, 100, 200, 2},    {8, 100, 799, 7}, {8, 100, 800, 8},
        {8, 100, 100000, 8}, {8, 0, 5, 5},  // no minimum: a byte per thread at least
    };
    for (const Case& c : cases) {
        BvhMotionSplit split;
        split.threads = c.threads;
        split.minRangeBytes = c.minRangeBytes;
        EXPECT_EQ(Kinetra_DataAccess::threadsFor(c.bytes, split), c.expected)
            << c.threads << " threads asked for, " << c.bytes << " bytes, ranges of " << c.minRangeBytes;
    }
    BvhMotionSplit onePerCore;
    onePerCore.threads = 0;
    onePerCore.minRangeBytes = 1;
    EXPECT_EQ(Kinetra_DataAccess::threadsFor(1u << 20, onePerCore), kinetra_common::resolveThreads(0));
    EXPECT_EQ(Kinetra_DataAccess::threadsFor(1, onePerCore), 1u);
}

TEST(ThreadedRead, OptionReachesTheReaderAndZeroMeansOnePerCore) {
    EXPECT_GE(kinetra_common::resolveThreads(0), 1u);
    EXPECT_EQ(kinetra_common::resolveThreads(3), 3u);
    const kinetra_test::TempDir dir;
    const std::string path = dir.file("plain.bvh", motionFile()).string();
    const auto viaReader = [&](unsigned threads) {
        return kinetra_test::readOutcome([&](BvhData* record, BvhReadReport* report) {
            Kinetra_DataAccess::BvhReadOptions options;
            options.threads = threads;
            Kinetra_DataAccess::BvhReader::read(record, path, options, report);
        });
    };
    EXPECT_EQ(viaReader(0), viaReader(1));
    EXPECT_EQ(viaReader(4), viaReader(1));
}

// A file whose bytes [changeBegin, changeEnd) read as `before` to the first
// read that covers them and as `after` to every later one: a file rewritten
// in place between the threads' counting pass and their reading pass.
class ChangingFile : public BvhRawFile {
public:
    ChangingFile(std::string before, std::string after, std::size_t changeBegin, std::size_t changeEnd)
        : BvhRawFile(nullptr),
          before_(std::move(before)),
          after_(std::move(after)),
          changeBegin_(changeBegin),
          changeEnd_(changeEnd) {}

    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override {
        if (offset >= before_.size()) return 0;
        const std::size_t got = std::min<std::size_t>(size, before_.size() - offset);
        const bool covers = offset < changeEnd_ && offset + got > changeBegin_;
        const std::string& text = covers && coveringReads_.fetch_add(1) > 0 ? after_ : before_;
        std::memcpy(buffer, text.data() + offset, got);
        return got;
    }

private:
    std::string before_, after_;
    std::size_t changeBegin_, changeEnd_;
    mutable std::atomic<int> coveringReads_{0};
};

TEST(ThreadedRead, AFileChangedBetweenThePassesWritesNoValueBeyondItsRange) {
    // 400 lines of four values; line 1 has four values in one version and
    // five in the other, of the same length. The array has room for exactly
    // the values the counting pass sees, so a range that wrote more than it
    // counted would pass it (and AddressSanitizer would say so).
    std::string text;
    for (int line = 0; line < 400; ++line) text += "0.5 1.5 2.5 3.5\n";
    const std::string four = "0.5 1.5 2.5 3.5\n", five = "0.5 1.5 2.5 3 5\n";
    struct Case {
        const char* name;
        std::string counted, read;
        std::int64_t room;
    };
    const Case cases[] = {
        {"a value more when read", four, five, 1600},
        {"a value fewer when read", five, four, 1601},
    };
    for (const Case& c : cases) {
        std::string before = text, after = text;
        before.replace(16, 16, c.counted);
        after.replace(16, 16, c.read);
        const ChangingFile file(before, after, 16, 32);
        BvhMotionSplit split;
        split.threads = 4;
        split.blockSize = 256;
        split.minRangeBytes = 64;
        split.rangesPerThread = 4;
        std::vector<float> target(static_cast<std::size_t>(c.room));
        const auto read = Kinetra_DataAccess::readMotionThreaded(file, 0, after.size(), target.data(), c.room, split);
        ASSERT_LE(read.values, c.room) << c.name;
        // What the threads stored is the file as the reading pass saw it, up
        // to the raw offset where the one-thread read goes on.
        ASSERT_LE(read.resume, after.size()) << c.name;
        std::vector<float> expected;
        const std::string prefix = after.substr(0, static_cast<std::size_t>(read.resume));
        for (const char* p = prefix.c_str(); *p;) {
            char* end = nullptr;
            const float value = std::strtof(p, &end);
            if (end == p) break;
            expected.push_back(value);
            p = end;
        }
        EXPECT_EQ(std::vector<float>(target.begin(), target.begin() + read.values), expected) << c.name;
        EXPECT_EQ(read.lineFeeds, static_cast<std::int64_t>(std::count(prefix.begin(), prefix.end(), '\n'))) << c.name;
    }
}

}  // namespace
