// Reads under a counting allocator: every allocation a read makes may fail
// and the failure comes out as std::bad_alloc with nothing changed or
// leaked; and hostile files are read within a stated bound of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "data_objects/bvh_lexing_data.h"
#include "input/text_mode.h"
#include "lex/lexer.h"
#include "parse/lexeme_parser.h"
#include "test_support.h"

namespace fs = std::filesystem;
using Kinetra_DataObjects::BvhData;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;
using kinetra_test::smallBvh;

namespace {

// Holds a plain function pointer, which lets a test tell the paths apart by comparing it and adds
// no allocation of its own to a counted read.
struct ReadPath {
    const char* name;
    void (*read)(BvhData* data, const std::string& fileName);
};

void readOnePass(BvhData* data, const std::string& fileName) { Kinetra_DataAccess::BvhReader::read(data, fileName); }

// Goes in two stages, text to lexemes and lexemes to record, with the text and the lexemes both
// still alive while the record is built. That counts towards this path's peak.
void readThroughLexemes(BvhData* data, const std::string& fileName) {
    const std::string text = Kinetra_DataAccess::loadTextFile(fileName);
    Kinetra_DataObjects::BvhLexingData lexingData;
    Kinetra_DataAccess::lexText(text, &lexingData);
    Kinetra_DataAccess::parseLexemes(lexingData, data);
}

// What one read allocated: how many blocks, and the most bytes at once.
struct Counted {
    // Filled in by countedRead when the read ends.
    std::size_t allocations = 0;
    std::size_t peakBytes = 0;
};

// Reads and returns the outcome's message. Counting starts inside the
// action, since the std::function around it allocates, and stops when the
// read ends either way.
std::string countedRead(const ReadPath& readPath, BvhData* data, const std::string& fileName, Counted* counted) {
    return failureMessage([&] {
        struct StopCounting {
            Counted* counted;
            // Runs during unwinding too, so a refused read is counted as well. The numbers are
            // taken before failureMessage handles the exception, which keeps its own allocations
            // out of them.
            ~StopCounting() {
                counted->allocations = kinetra_test::allocationCount();
                counted->peakBytes = kinetra_test::peakBytesSinceStart();
            }
        };
        kinetra_test::startCounting();
        // Made after startCounting and destroyed right after the read, so it brackets the read
        // alone.
        const StopCounting stop{counted};
        readPath.read(data, fileName);
    });
}

// The report is local to this function, so what it allocates counts as part of the read.
void readTolerant(BvhData* data, const std::string& fileName) {
    Kinetra_DataAccess::BvhReadReport report;
    Kinetra_DataAccess::BvhReader::read(data, fileName, Kinetra_DataAccess::BvhReadOptions{true}, &report);
}

// readBvhFile, with its outcome handed over as the other paths give theirs:
// the record takes the file's motion array, a failure is thrown as a pointer.
void readAsFile(BvhData* data, const std::string& fileName) {
    // *data is assigned last, so a failure at an earlier step leaves the caller's record as it
    // was.
    try {
        Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(fileName);
        // The copy shares the motion array with the file. Until the next line makes the file give
        // it up, the file still frees it.
        BvhData taken = file.record();
        file.releaseMotion().release();  // now taken's
        *data = std::move(taken);
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        // Whoever catches the pointer deletes it. If this allocation is the one made to fail,
        // std::bad_alloc leaves instead, as the failure test expects.
        throw static_cast<std::exception*>(new Kinetra_DataAccess::BvhReadFailure(failure));
    }
}

const ReadPath readPaths[] = {{"BvhReader::read", readOnePass},
                              {"lexText + parseLexemes", readThroughLexemes},
                              {"tolerant BvhReader::read with a report", readTolerant},
                              {"readBvhFile", readAsFile}};

struct NamedText {
    std::string name;
    std::string text;
};

// The texts are chosen to end differently: accepted with motion, accepted without it, and refused
// at different stages. Failures are thus injected on the error paths too.
std::vector<NamedText> injectionFiles() {
    std::string noFrames = smallBvh(2);
    // Both strings are 9 characters long, so only the number changes and the motion lines stay in
    // place under a count of zero.
    noFrames.replace(noFrames.find("Frames: 2"), 9, "Frames: 0");
    std::vector<NamedText> files = {
        {"small", smallBvh(2)},
        {"sample", kinetra_test::readBytes(kinetra_test::sourceDir() / "examples" / "walk_sample.bvh")},
        {"lexing error", smallBvh(2) + "x.\n"},
        {"invalid motion size", noFrames},
        {"no motion", smallBvh(0).substr(0, smallBvh(0).find("MOTION"))},
    };
    // Added only when the corpus listing has it; without it the list is simply shorter.
    for (const fs::path& file : kinetra_test::corpusFiles()) {
        if (file.filename() == "example.bvh" && file.parent_path().filename() == "bvhio") {
            files.push_back({"corpus bvhio/example.bvh", kinetra_test::readBytes(file)});
        }
    }
    return files;
}

// Reads each file once to learn how many allocations the read makes, then repeats the read once
// for each of them with that one failing. This relies on a read making the same sequence of
// allocations each time.
TEST(AllocationFailure, EveryAllocationOfAReadFailsCleanly) {
    kinetra_test::TempDir dir;
    for (const NamedText& file : injectionFiles()) {
        const std::string path = dir.file("injected.bvh", file.text).string();
        for (const ReadPath& readPath : readPaths) {
            SCOPED_TRACE(file.name + " by " + readPath.name);
            OwnedRecord record;
            // The record starts out filled, so the test can see whether a failed read changed what
            // was there.
            readOnePass(&record.data, dir.file("before.bvh", smallBvh(1)).string());
            // Copies the pointer to the motion array and not the values, which is why the check
            // below can compare addresses.
            const BvhData before = record.data;

            Counted counted;
            const std::string plainOutcome = countedRead(readPath, &record.data, path, &counted);
            const std::size_t allocations = counted.allocations;
            // A successful read has put a new array into the record. It is freed and the old
            // contents are put back, so each injected failure starts from the same state; after a
            // refusal there is nothing to undo.
            if (plainOutcome.empty()) {
                delete[] record.data.getMotionData();
                record.data = before;
            }
            // With a count of zero the loop below would check nothing and still pass.
            ASSERT_GT(allocations, 0u);
            std::cout << "  " << file.name << " by " << readPath.name << ": " << allocations << " allocations\n";

            for (std::size_t k = 1; k <= allocations; ++k) {
                // Taken before the failure is armed and compared after the exception is gone, so
                // any difference is memory the read kept.
                const std::size_t liveBefore = kinetra_test::liveBytes();
                kinetra_test::startCounting();
                // Armed after the count restarts, so k = 1 is the first allocation of the read
                // itself.
                kinetra_test::failAllocation(k);
                bool badAlloc = false;
                std::string other;
                try {
                    readPath.read(&record.data, path);
                } catch (const std::bad_alloc&) {
                    badAlloc = true;
                } catch (std::exception* failure) {
                    other = failure->what();
                    delete failure;
                }
                // Switched off before the assertions, because gtest and the message strings
                // allocate through the same operators.
                kinetra_test::failAllocation(0);
                // Stored before the assertions, whose own allocations would shift the number.
                const std::size_t liveAfter = kinetra_test::liveBytes();
                ASSERT_TRUE(badAlloc) << "allocation " << k << " of " << allocations << " failed, and the read said '"
                                      << other << "'";
                ASSERT_EQ(liveAfter, liveBefore) << "allocation " << k << " failed and memory leaked";
                // The same address shows that the old array was not replaced; the next check
                // compares the records' contents.
                ASSERT_EQ(record.data.getMotionData(), before.getMotionData());
                ASSERT_EQ(kinetra_test::describeDifference(record.data, before), "") << "allocation " << k;
            }
        }
    }
}

// Small files that ask for far more than they hold. Each is read with at
// most 16 times its size + 8 MB allocated at once, and gives the outcome the
// format's rules give.
struct BoundCase {
    const char* name;
    std::string text;
    std::string message;          // "" when accepted
    std::string tolerantMessage;  // the tolerant dialect counts frames as found
};

std::string lexingErrorAtEnd(const std::string& text) {
    return "Lexing error at line " + std::to_string(1 + std::count(text.begin(), text.end(), '\n')) + ".";
}

std::string lineOf(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    return "Lexing error at line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')) + ".";
}

// Declares `channels` channels but lists a single kind, so a number above 1 promises more than the
// file holds.
std::string oneChannelRoot(const std::string& channels, const std::string& motion) {
    return "HIERARCHY\nROOT Hips\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS " + channels +
           " Xposition\nEnd Site\n{\nOFFSET 0.0 1.0 0.0\n}\n}\nMOTION\n" + motion;
}

// Only the root has a channel, so one value fills the frame at any depth. The last loop writes
// depth + 1 closing braces, one for each joint and one for the root.
std::string deeplyNested(int depth) {
    std::string text = "HIERARCHY\nROOT Hips\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 1 Xposition\n";
    for (int d = 0; d < depth; ++d) text += "JOINT j" + std::to_string(d) + "\n{\nOFFSET 0.0 1.0 0.0\nCHANNELS 0\n";
    text += "End Site\n{\nOFFSET 0.0 1.0 0.0\n}\n";
    for (int d = 0; d <= depth; ++d) text += "}\n";
    return text + "MOTION\nFrames: 1\nFrame Time: 0.1\n2.5\n";
}

std::vector<BoundCase> boundCases() {
    // 700000000 frames of 3 channels make 2100000000 values, about 8.4 GB as floats, while the
    // file gives three. Allocating from the declared count would break the bound at once.
    const std::string hugeFrames = oneChannelRoot("3", "Frames: 700000000\nFrame Time: 0.1\n1.0 2.0 3.0\n");
    const std::string hugeChannels = oneChannelRoot("2147483647", "Frames: 1\nFrame Time: 0.1\n1.0 2.0 3.0\n");
    // The root already declares 2147483647 channels, the largest 32-bit int, so the one channel of
    // the added joint takes the total past the range. The error is expected at that joint's
    // CHANNELS line.
    std::string pastIntRange = hugeChannels;
    pastIntRange.replace(pastIntRange.find("End Site"), 8,
                         "JOINT Leg\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 1 Xrotation\nEnd Site");
    // The added joint needs a closing brace of its own, so two in a row become three.
    pastIntRange.replace(pastIntRange.find("}\n}\n"), 4, "}\n}\n}\n");
    const std::string fewValues = oneChannelRoot("1", "Frames: 10000000\nFrame Time: 0.1\n1.0 2.0 3.0 4.0 5.0\n");
    // The name is 1048576 characters long.
    const std::string longName =
        "HIERARCHY\nROOT " + std::string(1 << 20, 'n') +
        "\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 1 Xposition\nEnd Site\n{\nOFFSET 0.0 1.0 0.0\n}\n}\n"
        "MOTION\nFrames: 1\nFrame Time: 0.1\n2.5\n";
    return {
        {"HugeFrameCountWithThreeValues", hugeFrames, lexingErrorAtEnd(hugeFrames), ""},
        {"HugeChannelCount", hugeChannels, lexingErrorAtEnd(hugeChannels), lexingErrorAtEnd(hugeChannels)},
        {"ChannelTotalPastTheIntRange", pastIntRange, lineOf(pastIntRange, "CHANNELS 1 Xrotation"),
         lineOf(pastIntRange, "CHANNELS 1 Xrotation")},
        {"TenMillionValuesDeclaredFiveGiven", fewValues, lexingErrorAtEnd(fewValues), ""},
        {"HundredThousandNestedJoints", deeplyNested(100000), "", ""},
        {"MegabyteName", longName, "", ""},
    };
}

TEST(MemoryBounds, HostileFilesStayWithinTheirBound) {
    kinetra_test::TempDir dir;
    for (const BoundCase& c : boundCases()) {
        const std::string path = dir.file("hostile.bvh", c.text).string();
        // The fixed 8388608 bytes dominate for the short texts: a file of 200 bytes may use 3200
        // more. For the long ones the factor of 16 matters.
        const std::size_t bound = 16 * c.text.size() + (std::size_t{8} << 20);
        for (const ReadPath& readPath : readPaths) {
            SCOPED_TRACE(std::string(c.name) + " by " + readPath.name);
            OwnedRecord record;
            Counted counted;
            const std::string message = countedRead(readPath, &record.data, path, &counted);
            const std::size_t peak = counted.peakBytes;
            // Comparing the function pointers picks out the tolerant path. Its outcome differs
            // where only the frame count is too high, since it accepts the frames it finds.
            EXPECT_EQ(message, readPath.read == readTolerant ? c.tolerantMessage : c.message);
            EXPECT_LE(peak, bound);
            std::cout << "  " << c.name << " by " << readPath.name << ": peak " << peak << " bytes for a file of "
                      << c.text.size() << " (bound " << bound << ")\n";
        }
    }
}

TEST(MemoryBounds, DeepNestingAndLongNamesGiveTheirRecords) {
    kinetra_test::TempDir dir;
    OwnedRecord nested;
    readOnePass(&nested.data, dir.file("nested.bvh", deeplyNested(100000)).string());
    // The root, 100000 joints and one end site.
    ASSERT_EQ(nested->getNodes().size(), 100002u);
    EXPECT_EQ(nested->getNodes().back().parentId, -1);  // the root closes last
    // The joints declare zero channels, so the root's single channel is the whole stride.
    EXPECT_EQ(nested->getMotionDataStride(), 1);

    OwnedRecord named;
    for (const BoundCase& c : boundCases()) {
        if (std::string(c.name) == "MegabyteName") readOnePass(&named.data, dir.file("name.bvh", c.text).string());
    }
    // The reader keeps the first 80 bytes of a longer name and accepts the file.
    EXPECT_EQ(std::string(named->getNodes().back().name), std::string(80, 'n'));
}

}  // namespace
