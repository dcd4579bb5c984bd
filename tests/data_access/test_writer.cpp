// BvhWriter: round trips through the strict reader over real files, the
// exact layout, float texts, name mending, and the failures that must leave
// no file behind.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_access/bvh_reader.h"
#include "data_access/bvh_writer.h"
#include "failure/raise_write_failure.h"
#include "motion_text/motion_text.h"
#include "number/float_text.h"
#include "test_support.h"
#include "write/strict_names.h"
#include "write/text_output.h"
#include "write/write_plan.h"
#include "write_round_trip.h"

using Kinetra_DataAccess::BvhLineEnd;
using Kinetra_DataAccess::BvhReader;
using Kinetra_DataAccess::BvhReadOptions;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataAccess::BvhWriteOptions;
using Kinetra_DataAccess::BvhWriter;
using Kinetra_DataAccess::BvhWriteReport;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;
using kinetra_test::TempDir;

namespace {

namespace fs = std::filesystem;

// The message of the BvhWriteFailure that `action` throws; "" when none.
std::string writeFailure(const std::function<void()>& action, Kinetra_DataAccess::BvhWriteFailureKind* kind = nullptr) {
    // Only BvhWriteFailure is caught. An exception of another type leaves the helper, and the test
    // fails on it instead of comparing its message.
    try {
        action();
    } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
        // `*kind` is set only when a failure was caught, so a caller has to start it at a value
        // that its own check would not accept by mistake.
        if (kind != nullptr) *kind = failure.kind();
        return failure.what();
    }
    return "";
}

// What one read gave. An empty `message` means the read went through; the other two members are
// worth looking at only then, so the tests assert on `message` first.
struct Loaded {
    OwnedRecord record;
    BvhReadReport report;
    std::string message;
};

// Fills `out` in place and turns a failed read into `out.message`, so that the caller can either
// assert on it or, as expectRoundTrip does with the strict read, take it as an answer.
void load(Loaded& out, const fs::path& file, bool tolerant) {
    out.message = failureMessage(
        [&] { BvhReader::read(&out.record.data, file.string(), BvhReadOptions{tolerant}, &out.report); });
}

// The options under which names and childless joints that the strict format refuses are mended
// instead of failing the write. The other options keep their defaults; callers set `threads` or
// `lineEnd` on the copy they get.
BvhWriteOptions mending() {
    BvhWriteOptions options;
    options.sanitizeNames = true;
    options.addEndSites = true;
    return options;
}

// Tolerant read, write, strict read: the record must come back as the
// write's report says. A file the strict format reads must also give the
// very same record read strict, with nothing mended.
void expectRoundTrip(const fs::path& file, const BvhWriteOptions& options) {
    SCOPED_TRACE(file.string());
    Loaded original;
    load(original, file, true);
    // In this helper an ASSERT returns from the helper only. A loop over many files therefore goes
    // on with the next file, and the trace above tells which one failed.
    ASSERT_EQ(original.message, "");
    // This folder holds nothing but the written file, which the count of entries at the end relies
    // on.
    TempDir dir;
    const fs::path written = dir.path() / "written.bvh";
    BvhWriteReport report;
    ASSERT_EQ(writeFailure([&] {
                  BvhWriter::write(original.record.data, original.report.channelKinds, written.string(), options,
                                   &report);
              }),
              "");
    Loaded reread;
    // Read strict whatever the input was: the writer's output has to satisfy the strict reader
    // even where the original needed the tolerant one.
    load(reread, written, false);
    ASSERT_EQ(reread.message, "");
    // The comparison takes the write's report, since renamed nodes and added end sites are
    // differences that the write announced. Anything else that differs gives a text and fails.
    EXPECT_EQ(kinetra_test::describeRoundTripDifference(original.record.data, original.report.channelKinds, report,
                                                        reread.record.data, reread.report.channelKinds),
              "");
    Loaded strict;
    load(strict, file, false);
    // A strict read that fails is no error here, as real files may need the tolerant reader. Where
    // it succeeds, the mending options must have had nothing to do, so both lists of the report
    // have to be empty.
    if (strict.message.empty()) {
        EXPECT_EQ(kinetra_test::describeDifference(strict.record.data, reread.record.data), "");
        EXPECT_TRUE(report.renames.empty());
        EXPECT_TRUE(report.addedEndSites.empty());
    }
    EXPECT_EQ(fs::directory_iterator(dir.path()) != fs::directory_iterator(), true);
    // One entry, the target itself. A temporary file left beside it would make this two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a file left over";
}

const fs::path sample = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

// The corpus files and the examples.
std::vector<fs::path> realFiles() {
    std::vector<fs::path> files = kinetra_test::corpusFiles();
    for (const auto& entry : fs::directory_iterator(kinetra_test::sourceDir() / "examples")) {
        if (entry.path().extension() == ".bvh") files.push_back(entry.path());
    }
    return files;
}

TEST(WriterRoundTrip, EveryCorpusFileAndExampleReadsBackBitIdentical) {
    for (const fs::path& file : realFiles()) expectRoundTrip(file, mending());
}

TEST(WriterRoundTrip, LineEndsAndIndentationReadBackAlike) {
    struct Case {
        BvhLineEnd lineEnd;
        std::string indent;
    };
    // An empty indent and one of mixed characters are both legal, since the strict reader does not
    // depend on indentation. Both line ends occur with more than one indent, so that the two
    // options are seen to be independent.
    for (const Case& c : {Case{BvhLineEnd::Lf, "\t"}, Case{BvhLineEnd::CrLf, "  "}, Case{BvhLineEnd::CrLf, ""},
                          Case{BvhLineEnd::Lf, " \t"}}) {
        // Mending stays off, so the sample itself must already hold strict names and no childless
        // joints.
        BvhWriteOptions options;
        options.lineEnd = c.lineEnd;
        options.indent = c.indent;
        expectRoundTrip(sample, options);

        OwnedRecord record;
        BvhReadReport report;
        BvhReader::read(&record.data, sample.string(), {}, &report);
        std::ostringstream out;
        BvhWriter::write(record.data, report.channelKinds, out, "-", options);
        const std::string text = out.str();
        const bool crlf = c.lineEnd == BvhLineEnd::CrLf;
        // Visits each '\n' and demands a '\r' before it exactly when CR LF was asked for. The test
        // of `at > 0` keeps a line feed at byte 0 from reading before the text.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_EQ(at > 0 && text[at - 1] == '\r', crlf) << "at byte " << at;
        }
        const std::string lineEnd = crlf ? "\r\n" : "\n";
        // The root's OFFSET is one level deep, so one indent stands between the line end and the
        // keyword. For CR LF and two spaces the text looked for is "\r\n  OFFSET"; with an empty
        // indent the keyword follows the line end directly.
        EXPECT_NE(text.find(lineEnd + c.indent + "OFFSET"), std::string::npos);
    }
}

// Threaded writes: the same bytes whatever the thread count and however the
// frames fall into batches, and a failing sink stops every thread.
class StringSink final : public Kinetra_DataAccess::BvhOutputSink {
public:
    // Throws the write's failure once more than `limit` bytes were given.
    explicit StringSink(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}
    void put(const char* bytes, std::size_t size) override {
        // The limit is checked before anything is appended, so a refused piece adds nothing:
        // `text` holds whole pieces only and never grows past the limit.
        // FailingSinkStopsEveryThreadWithTheSameMessage compares it after the failure.
        if (text.size() + size > limit_)
            Kinetra_DataAccess::throwWriteFailure(Kinetra_DataAccess::BvhWriteFailureKind::SystemError, "sink",
                                                  "it is full");
        text.append(bytes, size);
    }
    std::string text;

private:
    std::size_t limit_;
};

// The text of `data` written with `threads` in batches of about `batchBytes`.
std::string threadedText(const Kinetra_DataObjects::BvhData& data, const kinetra_test::ChannelKinds& kinds,
                         unsigned threads, std::size_t batchBytes) {
    // planWrite and writeBvhText get the same options, as the plan made from them is what the text
    // is then written by. Mending is on so that corpus files with loose names can be written too.
    BvhWriteOptions options = mending();
    options.threads = threads;
    const auto plan = Kinetra_DataAccess::planWrite(data, kinds, options, "sink");
    StringSink sink;
    Kinetra_DataAccess::writeBvhText(data, kinds, plan, options, sink, batchBytes);
    return sink.text;
}

// 0 is passed on as it stands. Whatever number of threads the writer makes of it, the text must
// not change.
const unsigned threadCounts[] = {2, 3, 8, 0};

TEST(ThreadedWriter, EveryCorpusFileAndExampleGivesTheSameBytes) {
    for (const fs::path& file : realFiles()) {
        SCOPED_TRACE(file.string());
        Loaded loaded;
        load(loaded, file, true);
        ASSERT_EQ(loaded.message, "");
        // The reference text: one thread and the smallest batch size. Each threaded text is
        // compared with it byte for byte.
        const std::string one = threadedText(loaded.record.data, loaded.report.channelKinds, 1, 1);
        // Batches of one frame and of a few.
        struct Case {
            unsigned threads;
            std::size_t batchBytes;
        };
        // Thread count and batch size vary together, so that batches finish in different orders.
        // Bytes put out of order or lost at a batch edge show up as a different text.
        for (const Case& c : {Case{2, 1}, Case{3, 2000}, Case{8, 500}, Case{0, 2000}}) {
            ASSERT_EQ(threadedText(loaded.record.data, loaded.report.channelKinds, c.threads, c.batchBytes), one)
                << c.threads << " threads, batches of " << c.batchBytes << " bytes";
        }
    }
}

// walk_sample's hierarchy over many frames of values of every kind the
// float text takes: few decimals, whole numbers, tiny, huge, any bits.
class ThreadedWriterLargeRecord : public ::testing::Test {
protected:
    // Replaces the sample's motion by generated values while its hierarchy and channel kinds stay.
    // The record then points into `motion_`, which must not be resized while a test runs, since
    // that could move the values away from the pointer.
    void SetUp() override {
        BvhReader::read(&record_.data, sample.string(), {}, &report_);
        // The fixed seed gives the same sequence of random words in each run, so a failure can be
        // repeated.
        std::mt19937 random(18);
        std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
        std::uniform_int_distribution<std::uint32_t> bits;
        motion_.resize(static_cast<std::size_t>(record_->getMotionDataStride()) * frames);
        for (std::size_t i = 0; i < motion_.size(); ++i) {
            // The four kinds alternate from value to value, so neighbouring values in a line take
            // different paths through the float text code.
            switch (i % 4) {
            case 0: motion_[i] = std::round(angle(random) * 1000.0f) / 1000.0f; break;
            case 1: motion_[i] = angle(random); break;
            case 2: motion_[i] = std::round(angle(random)); break;
            default: {
                float value;
                std::uint32_t word = bits(random);
                std::memcpy(&value, &word, sizeof value);
                // Random bits can also spell a NaN or an infinity, which the writer refuses with a
                // failure. Those are replaced by a tiny finite value so that the record stays
                // writable.
                motion_[i] = std::isfinite(value) ? value : 1e-30f;
            }
            }
        }
        // Kept so that TearDown can hand the record its own motion again.
        own_ = record_->getMotionData();
        record_->setMotionData(motion_.data());
        record_->setFrameCount(frames);
    }
    // The record must not keep pointing into `motion_`: members are destroyed in reverse order of
    // declaration, so the vector goes before `record_` does.
    void TearDown() override { record_->setMotionData(own_); }

    // FirstValueNotFiniteIsNamedInAnyBlock breaks a value of frame 2500, so this has to stay above
    // that.
    static constexpr int frames = 3000;
    OwnedRecord record_;
    BvhReadReport report_;
    std::vector<float> motion_;
    float* own_ = nullptr;
};

TEST_F(ThreadedWriterLargeRecord, GivesTheSameBytesInManyBatches) {
    // One thread in the smallest batches gives the reference, as in the corpus test above.
    const std::string one = threadedText(record_.data, report_.channelKinds, 1, 1);
    for (const unsigned threads : threadCounts) {
        EXPECT_EQ(threadedText(record_.data, report_.channelKinds, threads, 4096), one) << threads << " threads";
    }
    // Through the public entry, in batches of the default size.
    std::ostringstream out;
    // No batch size is given through this entry, so the writer's own default is tested against the
    // same reference text.
    BvhWriteOptions options = mending();
    options.threads = 4;
    BvhWriter::write(record_.data, report_.channelKinds, out, "-", options);
    EXPECT_EQ(out.str(), one);
}

// The motion lines are the values' texts joined by spaces, each line ended
// as asked, on one thread and on several.
TEST_F(ThreadedWriterLargeRecord, MotionLinesAreTheValuesTextsJoined) {
    // The stride is the number of values in one frame, and so in one motion line.
    const std::size_t stride = static_cast<std::size_t>(record_->getMotionDataStride());
    for (const BvhLineEnd lineEnd : {BvhLineEnd::Lf, BvhLineEnd::CrLf}) {
        const std::string end = lineEnd == BvhLineEnd::CrLf ? "\r\n" : "\n";
        std::string lines;
        for (std::size_t i = 0; i < motion_.size(); ++i) {
            char one[Kinetra_DataAccess::maxFloatTextLength];
            // writeFloatText returns the end of what it wrote and adds no terminator, so the text
            // is taken as the range from `one` to that pointer.
            lines.append(one, Kinetra_DataAccess::writeFloatText(one, motion_[i]));
            // The last value of a frame gets the line end and the others a space, with no space
            // before the line end. With a stride of 3, i = 0 and 1 give a space and i = 2 gives
            // the line end, since (2 + 1) % 3 is 0.
            lines += (i + 1) % stride == 0 ? end : " ";
        }
        for (const unsigned threads : {1u, 4u}) {
            std::ostringstream out;
            BvhWriteOptions options = mending();
            options.lineEnd = lineEnd;
            options.threads = threads;
            BvhWriter::write(record_.data, report_.channelKinds, out, "-", options);
            const std::string text = out.str();
            // Finds the line end that closes the "Frame Time: " line and steps over it, which
            // gives the first byte of the motion. CR LF takes a step of two bytes, LF a step of
            // one.
            const std::size_t motion = text.find(end, text.find("Frame Time: ")) + end.size();
            // Compares up to the end of the text, so nothing may follow the last motion line.
            // Since only a bool is checked, a mismatch does not print both long texts.
            EXPECT_TRUE(text.compare(motion, std::string::npos, lines) == 0)
                << threads << " threads, " << (lineEnd == BvhLineEnd::CrLf ? "CR LF" : "LF");
        }
    }
}

TEST_F(ThreadedWriterLargeRecord, FailingSinkStopsEveryThreadWithTheSameMessage) {
    const std::string full = threadedText(record_.data, report_.channelKinds, 1, 1);
    // The sink fills up near the start, in the middle, and one byte before the end. In the last
    // case all but the final piece are accepted, so a failure that comes when almost everything is
    // done must be reported as well.
    for (const std::size_t limit : {std::size_t{100}, full.size() / 3, full.size() - 1}) {
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, full after " + std::to_string(limit) + " bytes");
            BvhWriteOptions options = mending();
            options.threads = threads;
            const auto plan = Kinetra_DataAccess::planWrite(record_.data, report_.channelKinds, options, "sink");
            StringSink sink(limit);
            // However many threads are at work when the sink throws, one failure with the sink's
            // own message must reach the caller. A thread that was not stopped or joined would
            // show here as a hang or a crash.
            EXPECT_EQ(writeFailure([&] {
                          Kinetra_DataAccess::writeBvhText(record_.data, report_.channelKinds, plan, options, sink,
                                                           4096);
                      }),
                      "Cannot write 'sink': it is full.");
            // The accepted bytes must be a prefix of the full text: batches go to the sink in file
            // order, and none is given after the one that failed. An empty sink passes too.
            EXPECT_EQ(full.compare(0, sink.text.size(), sink.text), 0) << "the bytes given are not the text's start";
        }
    }
}

// The motion is checked in blocks: the value named is the first that is not
// finite, whichever block it lies in and whatever follows it.
TEST_F(ThreadedWriterLargeRecord, FirstValueNotFiniteIsNamedInAnyBlock) {
    const std::size_t stride = static_cast<std::size_t>(record_->getMotionDataStride());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The places are either side of a multiple of 1024, in the middle of a line far into the
    // record, and the very last value, where an end that falls short would miss it.
    for (const std::size_t at : {std::size_t{1023}, std::size_t{1024}, 2500 * stride + 5, motion_.size() - 1}) {
        const float kept = motion_[at];
        // The parity of the index picks the kind of bad value: 1023 gets a NaN and 1024 a negative
        // infinity. The expected message below picks its word by the same rule.
        motion_[at] = at % 2 == 0 ? -inf : nan;
        // A second bad value further on must not be the one named. It is left out where it would
        // lie past the end, as it does for the last value.
        if (at + 700 < motion_.size()) motion_[at + 700] = nan;
        // Frame and channel both count from 0. If the stride were 100, value 1023 would be frame
        // 10, channel 23.
        const std::string expected = "Cannot write 'sink': the motion value of frame " + std::to_string(at / stride) +
                                     ", channel " + std::to_string(at % stride) + " is " +
                                     (at % 2 == 0 ? "infinite." : "NaN.");
        // planWrite alone has to throw, without any sink: the whole motion is checked before the
        // first byte of output.
        EXPECT_EQ(
            writeFailure([&] { Kinetra_DataAccess::planWrite(record_.data, report_.channelKinds, mending(), "sink"); }),
            expected);
        // Put back so that the next round has only its own two bad values. The later one simply
        // becomes 1.0, since these rounds need it to be finite and nothing more.
        motion_[at] = kept;
        if (at + 700 < motion_.size()) motion_[at + 700] = 1.0f;
    }
}

TEST(Writer, WritesTheStrictLayout) {
    TempDir dir;
    OwnedRecord record;
    BvhReadReport report;
    std::string input = kinetra_test::smallBvh(1);
    // Makes the last offset of Chest's end site a negative zero, eight bytes replaced by nine, so
    // that the expected text shows whether the sign survives reading and writing.
    input.replace(input.find("1.5 0.0\n"), 8, "1.5 -0.0\n");
    BvhReader::read(&record.data, dir.file("in.bvh", input).string(), {}, &report);
    std::ostringstream out;
    BvhWriter::write(record.data, report.channelKinds, out, "-");
    // Written with the default options, so this also pins down the default tab and LF. The motion
    // line has 12 values: 6 for Hips, then 3 for Chest and 3 for Leg, in the order in which the
    // nodes are opened.
    EXPECT_EQ(out.str(),
              "HIERARCHY\n"
              "ROOT Hips\n"
              "{\n"
              "\tOFFSET 0.0 0.0 0.0\n"
              "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
              "\tJOINT Chest\n"
              "\t{\n"
              "\t\tOFFSET 0.0 5.0 0.0\n"
              "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
              "\t\tEnd Site\n"
              "\t\t{\n"
              "\t\t\tOFFSET 0.0 1.5 -0.0\n"
              "\t\t}\n"
              "\t}\n"
              "\tJOINT Leg\n"
              "\t{\n"
              "\t\tOFFSET 1.0 -5.0 0.0\n"
              "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
              "\t\tEnd Site\n"
              "\t\t{\n"
              "\t\t\tOFFSET 0.0 -4.0 0.0\n"
              "\t\t}\n"
              "\t}\n"
              "}\n"
              "MOTION\n"
              "Frames: 1\n"
              "Frame Time: 0.0333333\n"
              "0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5\n");
}

TEST(Writer, RecordWithoutMotionWritesTheHierarchyOnly) {
    TempDir dir;
    std::string input = kinetra_test::smallBvh(1);
    // Cuts from MOTION to the end. Such a record is writable, unlike one that has a motion section
    // with 0 frames, which RecordFaultsNameTheReasonAndLeaveNoFile expects to be refused.
    input.erase(input.find("MOTION"));
    expectRoundTrip(dir.file("still.bvh", input), {});
}

TEST(Writer, ReplacesAnExistingFileAndWritesTheStreamsBytes) {
    TempDir dir;
    // The old file must be replaced as a whole: bytes left over from it would make the comparison
    // with the stream's text fail.
    const fs::path target = dir.file("out.bvh", "old contents");
    OwnedRecord record;
    BvhReadReport report;
    BvhReader::read(&record.data, sample.string(), {}, &report);
    BvhWriter::write(record.data, report.channelKinds, target.string());
    std::ostringstream out;
    BvhWriter::write(record.data, report.channelKinds, out, "-");
    EXPECT_EQ(kinetra_test::readBytes(target), out.str());
}

TEST(FloatText, IsTheShortestFixedTextWithAPoint) {
    // The table holds both signed zeros, whole numbers that need ".0" added, a large and a small
    // value that other formats would give an exponent, and 2^24, from where on the floats are all
    // whole numbers.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {0.1f, "0.1"},
        {0.033333f, "0.033333"},
        {-93.5f, "-93.5"},
        {1e10f, "10000000000.0"},
        {1e7f, "10000000.0"},  // not "9999999.9", one character shorter: the value's own whole part
        {1e-5f, "0.00001"},
        {16777216.0f, "16777216.0"},
    };
    for (const auto& c : cases) {
        char text[Kinetra_DataAccess::maxFloatTextLength];
        // Both arguments are evaluated before the string's constructor copies the range, so the
        // text is already in the buffer when it is read.
        EXPECT_EQ(std::string(text, Kinetra_DataAccess::writeFloatText(text, c.value)), c.text);
    }
}

// The one pair of floats whose shortest decimal, nearer than half a unit,
// lies so close to the midpoint to the float above that the reader, rounding
// to double first, takes that float (found by kinetra_float_text_exhaustive):
// the text takes a digit more, which reads back both ways.
TEST(FloatText, TakesADigitMoreWhereTheShortestReadsBackAsTheNeighbour) {
    // The floats are given by their bits, so the case does not depend on how the compiler converts
    // a decimal. The neighbour is the next larger magnitude, one more in the bits; the second row
    // is the first with its sign bit set.
    const struct {
        std::uint32_t bits, neighbour;
        const char *shortest, *text;
    } cases[] = {
        {0x15AE43FDu, 0x15AE43FEu, "0.00000000000000000000000007038531", "0.000000000000000000000000070385307"},
        {0x95AE43FDu, 0x95AE43FEu, "-0.00000000000000000000000007038531", "-0.000000000000000000000000070385307"},
    };
    // Compares bits, so that a mismatch in the last place cannot hide behind a rounded printout.
    const auto bitsOf = [](float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    for (const auto& c : cases) {
        float value;
        std::memcpy(&value, &c.bits, sizeof value);
        // These two checks show that the case is real: read straight to float the short decimal
        // gives the value, but rounded to double first and then to float it gives the neighbour.
        EXPECT_EQ(bitsOf(std::strtof(c.shortest, nullptr)), c.bits) << c.shortest;
        EXPECT_EQ(bitsOf(static_cast<float>(std::strtod(c.shortest, nullptr))), c.neighbour) << c.shortest;
        // One byte more than the longest text, for the terminator that strtof and strtod need and
        // writeFloatText does not write.
        char text[Kinetra_DataAccess::maxFloatTextLength + 1];
        *Kinetra_DataAccess::writeFloatText(text, value) = '\0';
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(bitsOf(std::strtof(text, nullptr)), c.bits) << text;
        EXPECT_EQ(bitsOf(static_cast<float>(std::strtod(text, nullptr))), c.bits) << text;
    }
}

// Compared with the C library's strtod narrowed to float, which is how the
// strict format defines a decimal's value.
TEST(FloatText, EveryKindOfFloatReadsBackExactly) {
    // The ends of the range: the largest finite values have the longest whole parts, and the
    // smallest subnormal needs the longest row of zeros after the point.
    std::vector<float> values = {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max()};
    std::mt19937 random(18);
    for (int i = 0; i < 200000; ++i) {
        // The generator's result type may be wider than 32 bits, hence the cast. Random bits
        // spread evenly over all exponents, which a uniform distribution of values would not do.
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Drops NaN and infinity, which have no float text. That is about one pattern in 256,
        // those whose eight exponent bits are all set.
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const float value : values) {
        char text[Kinetra_DataAccess::maxFloatTextLength + 1];
        *Kinetra_DataAccess::writeFloatText(text, value) = '\0';
        // Neither an exponent nor a whole number without a point may appear; the next line checks
        // the point.
        ASSERT_EQ(std::strpbrk(text, "eE"), nullptr) << text;
        ASSERT_NE(std::strchr(text, '.'), nullptr) << text;
        const float back = static_cast<float>(std::strtod(text, nullptr));
        // memcmp and not ==, because == would take 0.0 and -0.0 for the same value.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

// The standard library's shortest text, given its point, wherever it reads
// back: the writer's own digit search for common values must agree.
TEST(FloatText, MatchesTheStandardShortestText) {
    std::mt19937 random(24);
    // `wide` goes past 2^24 = 16777216, beyond which floats have no fraction; `narrow` gives small
    // values with many fraction digits.
    std::uniform_real_distribution<float> wide(-2e7f, 2e7f), narrow(-2.0f, 2.0f);
    std::uniform_int_distribution<int> decimals(0, 8);
    for (int i = 0; i < 200000; ++i) {
        float value = i % 2 ? wide(random) : narrow(random);
        // Every third value is rounded. As the choice of range goes by i % 2, both ranges get
        // rounded values: i = 0 is a narrow one and i = 3 a wide one. With two decimals, 1.23456
        // becomes 123.456, then 123, then 1.23.
        if (i % 3 == 0) {  // values as files hold them: a few decimals
            const double scale = std::pow(10.0, decimals(random));
            value = static_cast<float>(std::round(static_cast<double>(value) * scale) / scale);
        }
        char expected[Kinetra_DataAccess::maxFloatTextLength];
        // Without a precision, to_chars gives the shortest digits that read back to the float. The
        // two bytes held back are for the ".0" that the next line adds to a whole number, as in
        // "3" becoming "3.0".
        char* end = std::to_chars(expected, expected + sizeof expected - 2, value, std::chars_format::fixed).ptr;
        if (std::find(expected, end, '.') == end) end = std::copy_n(".0", 2, end);
        *end = '\0';
        // Here the standard's shortest text fails when it is read through double, so the writer
        // rightly gives something else, as in
        // TakesADigitMoreWhereTheShortestReadsBackAsTheNeighbour. There is nothing to compare
        // then.
        if (static_cast<float>(std::strtod(expected, nullptr)) != value) continue;  // rounds the other way via double
        char text[Kinetra_DataAccess::maxFloatTextLength];
        ASSERT_EQ(std::string(text, Kinetra_DataAccess::writeFloatText(text, value)), expected);
    }
}

// The integer path for values with few decimals against the general one:
// random bits, whole binades, and floats whose shortest text lies close to a
// midpoint between two floats, where reading through double may round the
// other way.
TEST(FloatText, FastPathWritesWhatTheGeneralPathWrites) {
    // The edges where one path may hand over to another: both zeros, the smallest subnormal and
    // the smallest normal value, and 2^24 with the float just below it.
    std::vector<float> values = {-0.0f,
                                 0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::nextafter(16777216.0f, 0.0f),
                                 16777216.0f};
    std::mt19937 random(31);
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const float start : {1.0f, 0.001f, 151.0f, 4194304.0f}) {  // runs of neighbouring floats
        float value = start;
        // Each run is 50000 floats in a row without a gap, so an error that only a few bit
        // patterns show is not stepped over. From 4194304 = 2^22 the step is 0.5, so that run
        // covers 25000 units.
        for (int i = 0; i < 50000; ++i, value = std::nextafter(value, 1e30f)) values.push_back(value);
    }
    std::uniform_real_distribution<float> motion(-200.0f, 200.0f);
    for (int i = 0; i < 100000; ++i) {
        const float value = motion(random);
        // A float has 24 significant bits and the point halfway to the next needs 25, so the
        // midpoint is exact in double.
        const double midpoint = (static_cast<double>(value) + std::nextafter(value, 1e30f)) / 2;
        for (int k = 1; k <= 9; ++k) {  // the midpoint's k-digit neighbours, read as the reader reads them
            char text[64];
            // Rounding the midpoint to k digits lands close to it on one side or the other.
            // Reading that decimal back gives one of the two floats, whose short text is then
            // likely to lie near a tie.
            std::snprintf(text, sizeof text, "%.*f", k, midpoint);
            values.push_back(static_cast<float>(std::strtod(text, nullptr)));
        }
    }
    for (const float value : values) {
        char fast[Kinetra_DataAccess::maxFloatTextLength], general[Kinetra_DataAccess::maxFloatTextLength];
        // Compares the texts and not the values read back: two paths could give different digits
        // that both read back, and the output would then depend on the path taken.
        ASSERT_EQ(std::string(fast, Kinetra_DataAccess::writeFloatText(fast, value)),
                  std::string(general, Kinetra_DataAccess::writeFloatTextInGeneral(general, value)));
    }
}

// Every binade that writeFloatText's branch-free digit count takes and
// those beside it (their edges whole, a stride through the rest), the values
// with few binary digits (where ties lie), powers of two, decimals of 0 to 9
// fraction digits, and values beside the midpoints between floats.
std::vector<float> quickPathValues() {
    // Builds a float from its IEEE 754 bits: 1 for the sign, 8 for the exponent and 23 for the
    // fraction.
    const auto fromBits = [](std::uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    std::vector<float> values = {-0.0f, 0.0f, std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min()};
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        // The exponent field is biased by 127: 118 stands for 2^-9, and 146 for 2^19, whose binade
        // ends just below 2^20.
        for (std::uint32_t exponent = 118; exponent <= 146; ++exponent) {  // |value| from 2^-9 to 2^20
            const std::uint32_t binade = sign << 31 | exponent << 23;
            for (std::uint32_t f = 0; f < 4096; ++f) values.push_back(fromBits(binade | f));
            // Counts down from the all-ones fraction, which gives the 4096 floats just below the
            // next power of two. The line before gives the 4096 from the power itself upwards.
            for (std::uint32_t f = 0; f < 4096; ++f) values.push_back(fromBits(binade | (0x7fffff - f)));
            // Goes on where the two edges leave off, from 4096 up to 0x7ff000, in steps that are
            // odd, so that the low bits change from value to value. That is about 8400 values per
            // binade.
            for (std::uint32_t f = 4096; f < 0x7ff000; f += 997) values.push_back(fromBits(binade | f));
            for (std::uint32_t zeros = 0; zeros < 23; ++zeros) {
                for (std::uint32_t odd = 1; odd < 64; odd += 2) {
                    // At most six significant fraction bits, moved to each place in the fraction.
                    // The mask drops what is shifted out at the top: 3 << 22 is 0xC00000 and
                    // becomes 0x400000, which is 1.5 times the binade's power of two.
                    values.push_back(fromBits(binade | ((odd << zeros) & 0x7fffff)));
                }
            }
        }
    }
    std::mt19937 random(42);
    std::uniform_real_distribution<double> motion(-200.0, 200.0);
    for (int i = 0; i < 20000; ++i) {
        const double value = motion(random);
        for (int k = 0; k <= 9; ++k) {
            const double scale = std::pow(10.0, k);
            // The value rounded to k decimals, as files tend to hold them: with k = 3, -38.16327
            // becomes -38.163.
            values.push_back(static_cast<float>(std::round(value * scale) / scale));
            // Dividing by the scale moves the value to smaller magnitudes as k grows, so that k
            // digits are tried at many sizes: 150 with k = 4 is 0.015.
            const float f = static_cast<float>(value / scale);
            const double midpoint = (static_cast<double>(f) + std::nextafter(f, 1e30f)) / 2;
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", k, midpoint);
            values.push_back(static_cast<float>(std::strtod(text, nullptr)));
        }
    }
    return values;
}

// The branch-free digit count for common values against the digit search it
// stands in for, and against strtod.
TEST(FloatText, QuickDigitCountWritesWhatTheDigitSearchWrites) {
    for (const float value : quickPathValues()) {
        char quick[Kinetra_DataAccess::maxFloatTextLength + 1], search[Kinetra_DataAccess::maxFloatTextLength];
        char* const end = Kinetra_DataAccess::writeFloatText(quick, value);
        // Compared before the terminator is written, so both strings hold exactly what the two
        // functions produced. `search` needs no room for a terminator, since it is never read as a
        // C string.
        ASSERT_EQ(std::string(quick, end),
                  std::string(search, Kinetra_DataAccess::writeFloatTextByProbing(search, value)));
        *end = '\0';
        const float back = static_cast<float>(std::strtod(quick, nullptr));
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << quick;
    }
}

// Each test runs once per motion text kernel built in; one the CPU lacks is
// skipped.
class MotionTextKernel : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a kernel whose instructions the CPU
        // lacks is never called.
        if (!kernel().available()) GTEST_SKIP() << "this CPU lacks what kernel " << kernel().name << " needs";
    }
    static const Kinetra_DataAccess::BvhMotionTextKernel& kernel() {
        return Kinetra_DataAccess::motionTextKernel(GetParam());
    }
    // The kernel's text of the values, written into exactly the room it may
    // use, so that a store past it is seen by the address sanitizer.
    static std::string written(const float* values, std::size_t count) {
        // The room is counted per value and not per text, so a kernel may store past the end of a
        // value's text as long as it stays within count times that room.
        std::vector<char> room(count * Kinetra_DataAccess::motionTextRoomPerValue);
        return std::string(room.data(), kernel().function(room.data(), values, count));
    }
    static std::string expected(const float* values, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            char one[Kinetra_DataAccess::maxFloatTextLength];
            text.append(one, Kinetra_DataAccess::writeFloatText(one, values[i]));
            // The kernel puts a space after each value, the last included: 0.5 and 1.0 give "0.5
            // 1.0 ". The line end is not part of its text.
            text += ' ';
        }
        return text;
    }
};

// The values in runs of every length from 1 to 37, so that each value
// passes through every lane and the leftovers after whole groups.
TEST_P(MotionTextKernel, WritesWhatWriteFloatTextWritesValueByValue) {
    const std::vector<float> values = quickPathValues();
    std::size_t length = 1;
    // The step uses the old length before the new one is set, so the runs follow on each other
    // without gap or overlap. The length goes 1, 2, up to 37 and then back to 1, as 37 % 37 + 1 is
    // 1.
    for (std::size_t i = 0; i < values.size(); i += length, length = length % 37 + 1) {
        // The last run is cut to the values that are left, so that the kernel is not made to read
        // past the vector.
        const std::size_t count = std::min(length, values.size() - i);
        ASSERT_EQ(written(values.data() + i, count), expected(values.data() + i, count)) << "from value " << i;
    }
}

// Values the kernels may leave to the value-at-a-time text (out of the
// common range, subnormal, nine fraction digits or more, ties) among
// common ones, at every position of lines of 1 to 12 values.
TEST_P(MotionTextKernel, MixesValuesOfEveryPathInEveryPosition) {
    // The bounds 6 below and the 0 to 15 of `pick` follow the sizes of these two arrays, 6 and 10.
    // A value added here needs those numbers changed too.
    const float common[] = {-38.163265f, 0.5f, 151.37713f, -0.0f, 0.008333f, 99999.99f};
    const float others[] = {1e-7f,       -3e5f,     std::numeric_limits<float>::denorm_min(), 1e30f,     0.0123456789f,
                            -0.0078125f, 0.015625f, std::numeric_limits<float>::max(),        131072.0f, 0.1f};
    for (std::size_t count = 1; count <= 12; ++count) {
        for (std::size_t at = 0; at < count; ++at) {
            for (const float other : others) {
                std::vector<float> line(count);
                // Shifts the common values by the length of the line, so the odd value meets
                // different neighbours: in a line of 4 the first one is common[4], 0.008333.
                for (std::size_t i = 0; i < count; ++i) line[i] = common[(i + count) % 6];
                line[at] = other;
                ASSERT_EQ(written(line.data(), count), expected(line.data(), count))
                    << count << " values, " << other << " at " << at;
            }
        }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, 15), length(1, 40);
    for (int n = 0; n < 20000; ++n) {
        std::vector<float> line(length(random));
        for (float& value : line) {
            const std::size_t i = pick(random);
            // Indices 0 to 5 are common values and 6 to 15 the others, so in these lines several
            // values that need the slower text often stand side by side, which the loops above do
            // not try.
            value = i < 6 ? common[i] : others[i - 6];
        }
        ASSERT_EQ(written(line.data(), line.size()), expected(line.data(), line.size()));
    }
}

std::string motionTextKernelName(const testing::TestParamInfo<std::size_t>& info) {
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and no name
    // twice, so a kernel's name has to keep to that.
    return Kinetra_DataAccess::motionTextKernel(info.param).name;
}

// The range leaves out its end, so the parameters are the indices 0 to count - 1 and a newly built
// kernel is tested without a change here.
INSTANTIATE_TEST_SUITE_P(EveryKernel, MotionTextKernel,
                         testing::Range(std::size_t{0}, Kinetra_DataAccess::motionTextKernelCount()),
                         motionTextKernelName);

TEST(StrictNames, TellIdentifiersFromTheRest) {
    // Leading underscores are fine as long as a letter follows them, and keywords are told by
    // their exact case: "end" and "ENDSITE" are free to use while "End" is not.
    for (const char* name : {"Hips", "_Hips", "__a1", "Left_Foot2", "x", "ENDSITE", "end", "site"}) {
        EXPECT_TRUE(Kinetra_DataAccess::isStrictIdentifier(name)) << name;
    }
    // The refused ones have no letter at all, have a digit where the first letter should be, hold
    // another character, are a keyword, or hold bytes outside ASCII.
    for (const char* name : {"", "_", "__0", "1abc", "_1", "mixamorig:Hips", "a b", "a-b", "a.L", "End", "Site", "Time",
                             "ROOT", "Xposition", "caf\xc3\xa9"}) {
        EXPECT_FALSE(Kinetra_DataAccess::isStrictIdentifier(name)) << name;
    }
}

TEST(StrictNames, MendedNamesAreIdentifiersAndUnique) {
    // "a:b" mends to "a_b", but a later name is validly called that and is kept, so it becomes
    // "a_b_2" and "a b" becomes "a_b_3". The 80 dots have no letter: "N_" goes in front and the
    // result is cut to 80 bytes. Valid names are left alone even when they repeat, as the two
    // "Hips" show.
    const std::vector<std::string> names = {
        "mixamorig:Hips", "1abc", "__0", "End", "", "a:b", "a_b", "a b", "Hips", "Hips", std::string(80, '.')};
    const std::vector<std::string> expected = {
        "mixamorig_Hips",           "N_1abc", "N___0", "End_", "N_", "a_b_2", "a_b", "a_b_3", "Hips", "Hips",
        "N_" + std::string(78, '_')};
    EXPECT_EQ(Kinetra_DataAccess::sanitizedNames(names), expected);
}

// Names over 80 bytes that mend to the same first 80 bytes, beside names
// that already hold the suffixes the mending would give: every result is
// an identifier of at most 80 bytes, and none repeats.
TEST(StrictNames, LongNamesThatMendAlikeStayWithinTheLengthAndUnique) {
    std::vector<std::string> names;
    // More than 80 bytes each, and different only after the cut. Twelve of them push the numbers
    // to two digits, where the suffix takes one byte more from the name.
    for (int i = 0; i < 12; ++i) names.push_back(std::string(100, 'a') + std::to_string(i));
    for (int i = 0; i < 12; ++i) names.push_back(std::string(85, 'b') + ":" + std::to_string(i));
    names.push_back(std::string(78, 'a') + "_2");  // valid, 80 bytes: kept, so the first mend skips it
    // 77 letters and three more characters, again 80 bytes: a valid name that already holds a
    // two-digit suffix.
    names.push_back(std::string(77, 'a') + "_10");
    // Starting with a digit, these two need "N_" in front as well as a number, all within the 80
    // bytes.
    names.push_back(std::string(90, '9'));
    names.push_back(std::string(90, '9') + "x");
    const std::vector<std::string> mended = Kinetra_DataAccess::sanitizedNames(names);
    ASSERT_EQ(mended.size(), names.size());
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(mended.begin(), mended.end()).size(), mended.size());
    for (std::size_t i = 0; i < mended.size(); ++i) {
        EXPECT_LE(mended[i].size(), 80u) << i;
        EXPECT_TRUE(Kinetra_DataAccess::isStrictIdentifier(mended[i])) << mended[i];
    }
    // Entries 24 and 25 come after the two groups of twelve. They were valid from the start, so
    // the mending has to go round them and not rename them.
    EXPECT_EQ(mended[24], names[24]);
    EXPECT_EQ(mended[25], names[25]);
}

// The strict format needs no indentation: past 32 levels it stops growing,
// so that a deep chain's text grows with its depth, not its square.
TEST(Writer, IndentationStopsAt32Levels) {
    // 31 joints just reach the limit, 33 go past it, and 2000 make a text whose size would show
    // indentation that goes on growing.
    for (const int depth : {31, 33, 2000}) {
        SCOPED_TRACE(depth);
        std::string text = "HIERARCHY\nROOT J0\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 1 Xrotation\n";
        // Only the root has a channel, so one motion value per frame is enough at each depth.
        for (int d = 1; d < depth; ++d) text += "JOINT J" + std::to_string(d) + "\n{\nOFFSET 0.0 1.0 0.0\nCHANNELS 0\n";
        text += "End Site\n{\nOFFSET 0.0 1.0 0.0\n}\n";
        // One closing brace for the root and one for each of the depth - 1 joints.
        for (int d = 0; d < depth; ++d) text += "}\n";
        text += "MOTION\nFrames: 1\nFrame Time: 0.04\n1.5\n";
        TempDir dir;
        const auto file = dir.file("deep.bvh", text);
        expectRoundTrip(file, {});
        OwnedRecord record;
        BvhReadReport report;
        BvhReader::read(&record.data, file.string(), {}, &report);
        std::ostringstream out;
        BvhWriter::write(record.data, report.channelKinds, out, "-");
        std::istringstream lines(out.str());
        std::size_t deepest = 0;
        // The place of the first character that is not a tab is the number of tabs in front. An
        // empty line would give npos, the largest value, and fail the check below.
        for (std::string line; std::getline(lines, line);) deepest = std::max(deepest, line.find_first_not_of('\t'));
        // The end site's OFFSET is the deepest line, one level below the end site, which itself
        // lies `depth` levels down. For 31 joints that is 32, just the limit; for 33 it would be
        // 34 and is held at 32.
        EXPECT_EQ(deepest, static_cast<std::size_t>(std::min(depth + 1, 32)));
        // Each joint has five lines with at most 32 tabs. For 2000 joints that allows 330,000
        // bytes beyond twice the input, while indentation without a limit would take about ten
        // million tabs.
        EXPECT_LT(out.str().size(), 2 * text.size() + static_cast<std::size_t>(depth) * 5 * 33);
    }
}

// A name of 80 bytes whose one letter is its last: the number that tells
// it from its twin takes the letter's place.
TEST(StrictNames, NumberedNamesKeepALetter) {
    // To make room for "_2" an 80 byte name is cut to 78. In the first two rows that cuts off the
    // only letters, so an "N" has to come in front, and the whole is still 80 bytes. In the third
    // row "ab" survives the cut and no "N" is needed.
    const struct {
        std::string name;
        std::string numbered;
    } cases[] = {
        {std::string(79, '\xff') + "H", "N" + std::string(78, '_') + "2"},
        {std::string(78, ':') + "Hx", "N" + std::string(78, '_') + "2"},
        {std::string(76, '.') + "abcd", std::string(76, '_') + "ab_2"},
    };
    for (const auto& c : cases) {
        // The same name twice: the first keeps the plain mended form, and the second has to take
        // the number.
        const std::vector<std::string> mended = Kinetra_DataAccess::sanitizedNames({c.name, c.name});
        ASSERT_EQ(mended.size(), 2u);
        EXPECT_EQ(mended[1], c.numbered) << c.name;
        for (const std::string& name : mended) EXPECT_TRUE(Kinetra_DataAccess::isStrictIdentifier(name)) << name;
        EXPECT_NE(mended[0], mended[1]);
    }
}

TEST(Writer, SanitizedNamesAreReportedAndReadBack) {
    TempDir dir;
    std::string input = kinetra_test::smallBvh(2);
    input.replace(input.find("Hips"), 4, "mixamorig:Hips");
    input.replace(input.find("Chest"), 5, "1 Chest");
    // "End" is a valid run of letters but a keyword, so it takes a path of its own in the mending.
    input.replace(input.find("Leg"), 3, "End");
    const fs::path file = dir.file("names.bvh", input);
    expectRoundTrip(file, mending());

    Loaded original;
    load(original, file, true);
    BvhWriteReport report;
    BvhWriteOptions options;
    // Only names are mended here: each joint of this input has a child, so addEndSites is not
    // needed.
    options.sanitizeNames = true;
    std::ostringstream out;
    BvhWriter::write(original.record.data, original.report.channelKinds, out, "-", options, &report);
    ASSERT_EQ(report.renames.size(), 3u);
    // Nodes in closing order: Chest's end site, Chest, Leg's end site, Leg, Hips.
    EXPECT_EQ(report.renames[0].node, 1u);
    // The blank becomes '_' and the leading digit calls for "N_" in front, which gives
    // "N_1_Chest".
    EXPECT_EQ(report.renames[0].from, "1 Chest");
    EXPECT_EQ(report.renames[0].to, "N_1_Chest");
    EXPECT_EQ(report.renames[1].to, "End_");
    EXPECT_EQ(report.renames[2].node, 4u);
    EXPECT_EQ(report.renames[2].to, "mixamorig_Hips");
}

TEST(Writer, ChildlessJointGetsAnEndSiteOnRequest) {
    TempDir dir;
    std::string input = kinetra_test::smallBvh(2);
    const auto site = input.find("    End Site");
    // Removes the block from "End Site" up to and including its closing line. That line is six
    // bytes, four spaces, a brace and the line feed, hence the + 6; taking off `site` turns the
    // end position into a length.
    input.erase(site, input.find("    }\n", site) + 6 - site);
    const fs::path file = dir.file("leaf.bvh", input);
    expectRoundTrip(file, mending());
    Loaded original;
    load(original, file, true);
    BvhWriteReport report;
    std::ostringstream out;
    BvhWriter::write(original.record.data, original.report.channelKinds, out, "-", mending(), &report);
    // Nodes are listed in closing order, so with its end site gone Chest closes first and is node
    // 0.
    EXPECT_EQ(report.addedEndSites, std::vector<std::size_t>{0});
}

// A record problem: the record, what breaks it, and the reason given.
struct RecordFault {
    const char* what;
    Kinetra_DataAccess::BvhWriteFailureKind kind;
    // Applied to a record freshly read in each round, so the faults do not add up.
    std::function<void(Loaded&)> breakIt;
    std::string reason;
};

float* motionOf(Loaded& loaded) { return loaded.record.data.getMotionData(); }
Kinetra_DataObjects::BvhHierarchyNode& nodeOf(Loaded& loaded, std::size_t i) {
    // getNodes gives read-only access, so the cast is what lets a test change one node in place
    // and leave the rest of the record as it was read.
    return const_cast<Kinetra_DataObjects::BvhHierarchyNode&>(loaded.record.data.getNodes()[i]);
}

// Each kind has its own name, the one its comment gives; a value that is
// no kind is "unknown".
TEST(WriterFailures, KindsHaveDistinctNames) {
    using K = Kinetra_DataAccess::BvhWriteFailureKind;
    std::set<std::string> names;
    // Runs from 0 to K::Other, so the kinds must be numbered without gaps and Other must stay the
    // last. A kind added after it would not be checked.
    for (int k = 0; k <= static_cast<int>(K::Other); ++k) {
        const std::string name = Kinetra_DataAccess::bvhWriteFailureKindName(static_cast<K>(k));
        EXPECT_NE(name, "unknown") << k;
        // insert reports false when the name is already in the set, which is how two kinds sharing
        // a name are found.
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
    EXPECT_STREQ(Kinetra_DataAccess::bvhWriteFailureKindName(K::NonFiniteValue), "non-finite-value");
    EXPECT_STREQ(Kinetra_DataAccess::bvhWriteFailureKindName(K::SystemError), "system-error");
    EXPECT_STREQ(Kinetra_DataAccess::bvhWriteFailureKindName(static_cast<K>(-1)), "unknown");
    // A failure made without a kind takes it from its error code.
    EXPECT_EQ(Kinetra_DataAccess::BvhWriteFailure("m", "f").kind(), K::Other);
    EXPECT_EQ(Kinetra_DataAccess::BvhWriteFailure("m", "f", std::make_error_code(std::errc::no_space_on_device)).kind(),
              K::SystemError);
}

TEST(WriterFailures, RecordFaultsNameTheReasonAndLeaveNoFile) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    using K = Kinetra_DataAccess::BvhWriteFailureKind;
    // Each reason is the middle of the message only; the check below adds "Cannot write" with the
    // target in front and the full stop at the end. The small record has 12 channels, so motion
    // value 13 is frame 1, channel 1.
    const RecordFault faults[] = {
        {"NaN motion", K::NonFiniteValue, [&](Loaded& l) { motionOf(l)[13] = nan; },
         "the motion value of frame 1, channel 1 is NaN"},
        {"infinite motion", K::NonFiniteValue, [&](Loaded& l) { motionOf(l)[0] = -inf; },
         "the motion value of frame 0, channel 0 is infinite"},
        {"NaN frame time", K::NonFiniteValue, [&](Loaded& l) { l.record.data.setFrameTime(nan); },
         "the frame time is NaN"},
        {"infinite offset", K::NonFiniteValue, [&](Loaded& l) { nodeOf(l, 1).offset[2] = inf; },
         "the offset of 'Chest' (node 1) is infinite"},
        {"bad name", K::NotAnIdentifier, [](Loaded& l) { std::strcpy(nodeOf(l, 4).name, "mixamorig:Hips"); },
         "the name of 'mixamorig:Hips' (node 4) is no strict identifier (letters, digits and '_', starting with a "
         "letter after any '_', no keyword); sanitizeNames mends it"},
        {"keyword name", K::NotAnIdentifier, [](Loaded& l) { std::strcpy(nodeOf(l, 3).name, "Time"); },
         "the name of 'Time' (node 3) is no strict identifier (letters, digits and '_', starting with a letter "
         "after any '_', no keyword); sanitizeNames mends it"},
        {"too few kinds", K::ChannelKindsDoNotFit, [](Loaded& l) { l.report.channelKinds[3].pop_back(); },
         "'Leg' (node 3) has 3 channels but 2 channel kinds"},
        {"no channel keyword", K::NotAChannelKind,
         [](Loaded& l) { l.report.channelKinds[3][0] = Kinetra_DataObjects::KwEnd; },
         "'Leg' (node 3) has the channel kind 25, which is no channel keyword"},
        {"kinds for an end site", K::EndSiteWithChannels,
         [](Loaded& l) { l.report.channelKinds[0].push_back(Kinetra_DataObjects::KwXposition); },
         "the end site 'End_Site' (node 0) has channels"},
        {"kinds missing", K::ChannelKindsDoNotFit, [](Loaded& l) { l.report.channelKinds.pop_back(); },
         "there are channel kinds for 4 nodes, but the record has 5"},
        {"stride", K::StrideMismatch, [](Loaded& l) { l.record.data.setMotionDataStride(11); },
         "the stride 11 is not the channel total 12"},
        {"no frames", K::NoFrames, [](Loaded& l) { l.record.data.setFrameCount(0); },
         "a MOTION section needs at least one frame, and the record has 0"},
        {"channel layout", K::ChannelsOutOfPlace, [](Loaded& l) { nodeOf(l, 3).channelOffset = 6; },
         "the channels of 'Leg' (node 3) (3 from column 6) do not follow on column 9 in file order"},
        {"parent", K::InvalidParentId, [](Loaded& l) { nodeOf(l, 1).parentId = 7; },
         "'Chest' (node 1) has the parent id 7, which is no node written before it"},
        {"no nodes", K::NoNodes,
         [](Loaded& l) {
             // Nodes and kinds are emptied together, so that the missing nodes are the one fault
             // and the two lists still agree in number.
             l.record.data.setNodes({});
             l.report.channelKinds.clear();
         },
         "the record has no nodes"},
        {"node ids", K::InvalidNodeIds, [](Loaded& l) { nodeOf(l, 1).id = 9; },
         "the node ids are not 1 to 5 once each ('Chest' (node 1) has id 9)"},
        {"closing order", K::NotInClosingOrder, [](Loaded& l) { std::swap(nodeOf(l, 0), nodeOf(l, 1)); },
         "the nodes are not listed in closing order, each after those below it"},
        {"childless joint", K::JointWithoutChildren,
         [](Loaded& l) {
             // Takes out Chest's end site, id 3, and then closes the gap: Leg goes from id 4 to 3,
             // and its end site from id 5 to 4 with its parent id from 4 to 3. Left as they were,
             // the ids would no longer be 1 to 4 and the record would have a second fault.
             auto nodes = l.record.data.getNodes();
             nodes.erase(nodes.begin());
             for (auto& node : nodes)
                 if (node.id > 3) {
                     --node.id;
                     if (node.parentId > 3) --node.parentId;
                 }
             l.record.data.setNodes(nodes);
             // The kinds are held per node in the same order, so the entry of the removed node has
             // to go too.
             l.report.channelKinds.erase(l.report.channelKinds.begin());
         },
         "'Chest' (node 0) is a root or joint without children, which the strict format cannot hold (addEndSites "
         "gives it an end site)"},
    };
    TempDir dir;
    for (const RecordFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        Loaded loaded;
        load(loaded, dir.file("in.bvh", kinetra_test::smallBvh(2)), false);
        ASSERT_EQ(loaded.message, "");
        fault.breakIt(loaded);
        // A folder of its own below `dir`, which also holds the input, so that "nothing left
        // behind" can be checked as an empty folder.
        const fs::path target = dir.path() / "out" / "target.bvh";
        fs::create_directories(target.parent_path());
        BvhWriteReport report;
        // A value that no write of this record would give. Finding it again afterwards shows that
        // a failed write does not touch the caller's report.
        report.addedEndSites = {99};
        // None of the faults expects Other, so a kind that was never set cannot pass.
        K kind = K::Other;
        EXPECT_EQ(
            writeFailure(
                [&] { BvhWriter::write(loaded.record.data, loaded.report.channelKinds, target.string(), {}, &report); },
                &kind),
            "Cannot write '" + target.string() + "': " + fault.reason + ".");
        EXPECT_EQ(kind, fault.kind) << Kinetra_DataAccess::bvhWriteFailureKindName(kind);
        EXPECT_TRUE(fs::is_empty(target.parent_path())) << "a file left behind";
        EXPECT_EQ(report.addedEndSites, std::vector<std::size_t>{99}) << "report changed by a failed write";
        std::ostringstream out;
        EXPECT_NE(writeFailure([&] { BvhWriter::write(loaded.record.data, loaded.report.channelKinds, out, "-"); }),
                  "");
        // Bytes given to a stream cannot be taken back, so the record has to be checked completely
        // before the first of them is written.
        EXPECT_EQ(out.str(), "") << "the stream got text before the record was checked";
    }
}

// The system refuses: each target, and the reason the message must give.
class WriterSystemFailures : public ::testing::Test {
protected:
    void SetUp() override { BvhReader::read(&record_.data, sample.string(), {}, &report_); }
#ifdef __linux__
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree at once, even while something still uses it.
        // It has to be gone before `dir_` is destroyed, as a folder with a mount on it cannot be
        // removed.
        if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }

    // A tmpfs of `size` at dir/mnt, or "" with the reason it cannot be had.
    std::string mountTmpfs(const char* size) {
        mountPoint_ = (dir_.path() / "mnt").string();
        fs::create_directories(mountPoint_);
        // Mounting needs a privilege that test runs often lack, so a refusal is handed back as
        // text for the skip message and is not a failure. errno is read at once, before another
        // call can change it.
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, size) != 0) return std::strerror(errno);
        // Set only after the mount succeeded, so that TearDown does not unmount what was never
        // mounted.
        mounted_ = true;
        return "";
    }

#else
    std::string mountTmpfs(const char*) { return "no tmpfs mounts on this system"; }
#endif

    // Returns "" when the write went through. For a failure it also checks that the kind is
    // SystemError, whatever the text says; `kind` starts as Other so that an unset kind is
    // noticed.
    std::string writeTo(const fs::path& target) {
        Kinetra_DataAccess::BvhWriteFailureKind kind = Kinetra_DataAccess::BvhWriteFailureKind::Other;
        const std::string message =
            writeFailure([&] { BvhWriter::write(record_.data, report_.channelKinds, target.string()); }, &kind);
        if (!message.empty()) {
            EXPECT_EQ(kind, Kinetra_DataAccess::BvhWriteFailureKind::SystemError);
        }
        return message;
    }

    TempDir dir_;
    OwnedRecord record_;
    BvhReadReport report_;
    std::string mountPoint_;
    bool mounted_ = false;
};

TEST_F(WriterSystemFailures, MissingFolder) {
    // The parent folder does not exist, and the writer must report that and not create it: the
    // folder above has to stay empty.
    const fs::path target = dir_.path() / "missing" / "out.bvh";
    EXPECT_EQ(writeTo(target), "Cannot write '" + target.string() + "': No such file or directory.");
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

#ifdef __linux__
TEST_F(WriterSystemFailures, FolderWithoutWritePermission) {
    // Root ignores permission bits: a read-only mount refuses root as well.
    const std::string problem = mountTmpfs("size=64k");
    if (!problem.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (" << problem << ")";
    // The kernel ignores source and type on a remount; they are named anyway,
    // since memcheck checks every string argument of mount.
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "cannot make the tmpfs read-only (" << std::strerror(errno) << ")";
    }
    // On a read-only mount not even a temporary file can be made beside the target, so the message
    // names the file system as the reason.
    const fs::path target = fs::path(mountPoint_) / "out.bvh";
    EXPECT_EQ(writeTo(target), "Cannot write '" + target.string() + "': Read-only file system.");
    EXPECT_TRUE(fs::is_empty(mountPoint_));
}

TEST_F(WriterSystemFailures, FullFileSystemKeepsTheOldFile) {
    const std::string problem = mountTmpfs("size=64k");
    if (!problem.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (" << problem << ")";
    const fs::path target = fs::path(mountPoint_) / "out.bvh";
    // The contents that must survive the failed writes below.
    kinetra_test::writeBytes(target, "old");
    // Far more frames than 64 KB hold, and enough for many batches of a
    // threaded write.
    const int frames = 20000;
    // Each value takes eight characters and a separator, so even a stride of 1 would give 180,000
    // bytes, well above the 65,536 of the mount.
    std::vector<float> motion(static_cast<std::size_t>(record_->getMotionDataStride()) * frames, 0.123456f);
    float* const own = record_->getMotionData();
    record_->setMotionData(motion.data());
    record_->setFrameCount(frames);
    // A single thread and several must meet the full file system with the same message. The checks
    // in this loop are EXPECTs, which go on after a failure; an ASSERT would leave the test before
    // the record gets its own motion back.
    for (const unsigned threads : {1u, 8u}) {
        BvhWriteOptions options;
        options.threads = threads;
        const std::string message =
            writeFailure([&] { BvhWriter::write(record_.data, report_.channelKinds, target.string(), options); });
        EXPECT_EQ(message, "Cannot write '" + target.string() + "': No space left on device.") << threads;
        EXPECT_EQ(kinetra_test::readBytes(target), "old");
        // Only the old file is left. A partly written file would also keep the space taken and so
        // change the conditions of the next round.
        EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint_), fs::directory_iterator()), 1);
    }
    // `motion` ends with this test body, before the fixture and its record do.
    record_->setMotionData(own);
}

TEST_F(WriterSystemFailures, StreamToAFullDevice) {
    // Opening /dev/full works, but writing to it fails for want of space. As the stream buffers,
    // the refusal may come only when it is flushed, and the write has to report it even then.
    std::ofstream full("/dev/full", std::ios::binary);
    if (!full) GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(writeFailure([&] { BvhWriter::write(record_.data, report_.channelKinds, full, "-"); }),
              "Cannot write '-': No space left on device.");
}

TEST_F(WriterSystemFailures, TargetIsAFolder) {
    const fs::path target = dir_.path() / "folder";
    // The folder has something in it, so that it cannot be silently replaced as an empty one might
    // be.
    fs::create_directories(target / "inside");
    EXPECT_EQ(writeTo(target), "Cannot write '" + target.string() + "': Is a directory.");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// A link is followed, and a device or a pipe is written to, never replaced.
TEST_F(WriterSystemFailures, LinksDevicesAndPipesStayWhatTheyAre) {
    std::ostringstream expected;
    BvhWriter::write(record_.data, report_.channelKinds, expected, "-");
    const fs::path file = dir_.file("file.bvh", "old"), link = dir_.path() / "link.bvh";
    fs::create_symlink(file, link);
    EXPECT_EQ(writeTo(link), "");
    // A finished file renamed over the link's own path would turn the link into a regular file and
    // leave the old contents where it pointed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(kinetra_test::readBytes(file), expected.str());
    // The file and the link, with no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

    // Some restricted systems have no /dev/full; the rest of the test does not need it.
    if (fs::is_character_file("/dev/full")) {
        EXPECT_EQ(writeTo("/dev/full"), "Cannot write '/dev/full': No space left on device.");
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }

    const fs::path pipe = dir_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe to write waits until someone opens it to read, so the reader needs its own
    // thread and has to start first. It reads until the writer closes its end.
    std::thread reader([&] { received = kinetra_test::readBytes(pipe); });
    const std::string message = writeTo(pipe);
    // The join comes before `received` is looked at: it makes sure that the other thread has
    // finished with the string.
    reader.join();
    EXPECT_EQ(message, "");
    EXPECT_EQ(received, expected.str());
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}
#else
// Under the same names as the Linux tests, so that other systems list them as skipped with the
// reason and do not drop them without a word.
TEST_F(WriterSystemFailures, LinksDevicesAndPipesStayWhatTheyAre) { GTEST_SKIP() << "needs POSIX pipes"; }
TEST_F(WriterSystemFailures, FolderWithoutWritePermission) { GTEST_SKIP() << "needs Linux mounts"; }
TEST_F(WriterSystemFailures, FullFileSystemKeepsTheOldFile) { GTEST_SKIP() << "needs Linux mounts"; }
TEST_F(WriterSystemFailures, StreamToAFullDevice) { GTEST_SKIP() << "needs /dev/full"; }
#endif

}  // namespace
