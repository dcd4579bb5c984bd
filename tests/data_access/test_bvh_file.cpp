// The value API beside BvhReader::read: readBvhFile and BvhFile, the
// BvhReadFailure that both report, bvhColumnNames and the version header.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "data_access/bvh_file.h"
#include "data_access/bvh_read_failure.h"
#include "data_access/bvh_reader.h"
#include "kinetra/version.h"
#include "test_support.h"

using Kinetra_DataAccess::bvhColumnNames;
using Kinetra_DataAccess::BvhFailureKind;
using Kinetra_DataAccess::BvhFile;
using Kinetra_DataAccess::BvhReader;
using Kinetra_DataAccess::BvhReadFailure;
using Kinetra_DataAccess::BvhReadOptions;
using Kinetra_DataAccess::readBvhFile;
using kinetra_test::describeDifference;
using kinetra_test::OwnedRecord;
using kinetra_test::smallBvh;
using kinetra_test::TempDir;

namespace {

// The failure readBvhFile throws for `name`; fails the test if none.
BvhReadFailure failureOfReadBvhFile(const std::string& name, bool tolerant = false) {
    // The braces build the options with just the dialect set: `tolerant` false is the strict
    // format that most callers here want.
    try {
        readBvhFile(name, BvhReadOptions{tolerant});
    } catch (const BvhReadFailure& failure) {
        return failure;
    }
    // Reached when nothing was thrown. ADD_FAILURE records the failure without returning, so the
    // function still has to give back a value; the placeholder below merely lets the caller's own
    // checks run on.
    ADD_FAILURE() << "no failure for " << name;
    return BvhReadFailure(BvhFailureKind::LexingError, "");
}

// The failure BvhReader::read throws as a pointer, copied; the object is
// deleted.
BvhReadFailure failureOfRead(const std::string& name) {
    OwnedRecord record;
    try {
        BvhReader::read(&record.data, name);
    } catch (std::exception* failure) {
        // Ownership is taken before the cast, so the exception is deleted on the early return as
        // well as on the way out through the failure below. The returned copy is made before
        // `owned` goes out of scope, so it never refers to the deleted object.
        const std::unique_ptr<std::exception> owned(failure);
        const auto* readFailure = dynamic_cast<const BvhReadFailure*>(failure);
        if (readFailure != nullptr) return *readFailure;
        ADD_FAILURE() << "not a BvhReadFailure: " << failure->what();
    }
    ADD_FAILURE() << "no failure for " << name;
    return BvhReadFailure(BvhFailureKind::LexingError, "");
}

// Reads one file through both interfaces and compares the results. The numbers follow from the
// sample: Hips has 6 channels, Chest 3 and Leg 3, so a frame is 12 floats wide and three frames
// hold 3 * 12 = 36.
TEST(BvhFile, HoldsWhatReadFills) {
    TempDir dir;
    const std::string name = dir.file("walk.bvh", smallBvh(3)).string();
    OwnedRecord record;
    BvhReader::read(&record.data, name);
    const BvhFile file = readBvhFile(name);
    EXPECT_EQ(describeDifference(file.record(), record.data), "");
    EXPECT_EQ(file.nodes().size(), record->getNodes().size());
    EXPECT_EQ(file.frameCount(), 3);
    EXPECT_EQ(file.stride(), 12);
    EXPECT_FLOAT_EQ(file.frameTime(), 0.0333333f);
    EXPECT_EQ(file.motionSize(), 36u);
    // Fatal, since the memcmp below would otherwise read through a null pointer.
    ASSERT_NE(file.motion(), nullptr);
    EXPECT_EQ(file.motion(), file.record().getMotionData());
    EXPECT_EQ(std::memcmp(file.motion(), record->getMotionData(), 36 * sizeof(float)), 0);
    // The report is always made: the channel kinds of every node.
    ASSERT_EQ(file.report().channelKinds.size(), file.nodes().size());
    // Of the sample's nodes Hips alone lists six kinds, so this also pins that the root's entry is
    // the last one, although its columns come first in a frame.
    EXPECT_EQ(file.report().channelKinds.back().size(), 6u);
}

TEST(BvhFile, WithoutMotionHasNone) {
    TempDir dir;
    std::string text = smallBvh(1);
    // Erasing from "MOTION" to the end leaves a file that is just a hierarchy, which the strict
    // format accepts.
    text.erase(text.find("MOTION"));
    const BvhFile file = readBvhFile(dir.file("still.bvh", text).string());
    EXPECT_EQ(file.motion(), nullptr);
    EXPECT_EQ(file.motionSize(), 0u);
    // -1 marks a count that was never set. It cannot be confused with a file that declares no
    // frames, because "Frames: 0" is refused as an invalid motion size.
    EXPECT_EQ(file.frameCount(), -1);
    EXPECT_EQ(file.stride(), -1);
}

TEST(BvhFile, MovesItsMotionAndLeavesAnEmptyFile) {
    // Checked when the test is compiled: a copy would leave two files owning one array.
    static_assert(!std::is_copy_constructible<BvhFile>::value, "a file owns its motion: no copies");
    static_assert(std::is_nothrow_move_constructible<BvhFile>::value && std::is_nothrow_move_assignable<BvhFile>::value,
                  "moves are cheap");
    TempDir dir;
    BvhFile first = readBvhFile(dir.file("a.bvh", smallBvh(2)).string());
    // The address is kept, not the values: finding the same address after each move shows that the
    // array itself was handed on and not copied.
    const float* motion = first.motion();
    BvhFile second(std::move(first));
    EXPECT_EQ(second.motion(), motion);
    EXPECT_EQ(second.record().getMotionData(), motion);
    // Both views of the array have to be cleared, the file's and its record's; a pointer left in
    // either would still lead to an array that `second` now owns.
    EXPECT_EQ(first.motion(), nullptr);  // NOLINT: the moved-from state is specified
    EXPECT_EQ(first.record().getMotionData(), nullptr);
    EXPECT_TRUE(first.nodes().empty());
    EXPECT_EQ(first.frameCount(), -1);

    // Assignment releases the target's own array (ASan and valgrind see a leak).
    BvhFile third = readBvhFile(dir.file("b.bvh", smallBvh(5)).string());
    // The target already holds a five-frame array, so the assignment has to free that one before
    // it takes over the two-frame one.
    third = std::move(second);
    EXPECT_EQ(third.motion(), motion);
    EXPECT_EQ(third.frameCount(), 2);

    // Ownership passes to the caller, and both pointers in the file become null. The frame count
    // stays at 2, so after a release a positive count no longer means that there is motion to
    // read.
    std::unique_ptr<float[]> taken = third.releaseMotion();
    EXPECT_EQ(taken.get(), motion);
    EXPECT_EQ(third.motion(), nullptr);
    EXPECT_EQ(third.record().getMotionData(), nullptr);
    EXPECT_EQ(third.frameCount(), 2);
}

TEST(BvhFile, AdoptsARecordThatReadFilled) {
    TempDir dir;
    // A bare BvhData, not an OwnedRecord: the array passes to `file` below, and a second owner
    // would free it twice.
    Kinetra_DataObjects::BvhData record;
    BvhReader::read(&record, dir.file("a.bvh", smallBvh(2)).string());
    const float* motion = record.getMotionData();
    const BvhFile file(record);
    EXPECT_EQ(file.motion(), motion);  // released by the file, not here
}

TEST(BvhFile, TolerantReadReportsWarnings) {
    TempDir dir;
    std::string text = smallBvh(1);
    // The 18 characters are the whole of "OFFSET 0.0 0.0 0.0", so the first offset in the text
    // becomes three integers and the rest of the file stays as it was.
    text.replace(text.find("OFFSET 0.0 0.0 0.0"), 18, "OFFSET 0 0 0");
    const std::string name = dir.file("integers.bvh", text).string();
    // The strict read comes first, to show that the file is refused without the option and that
    // the warning below stands for a real tolerance.
    EXPECT_EQ(failureOfReadBvhFile(name).kind(), BvhFailureKind::LexingError);
    const BvhFile file = readBvhFile(name, BvhReadOptions{true});
    // Warnings are gathered by kind: the three integers of the offset give one warning with a
    // count of 3, not three warnings.
    ASSERT_EQ(file.report().warnings.size(), 1u);
    EXPECT_EQ(file.report().warnings[0].kind, Kinetra_DataAccess::BvhWarningKind::IntegerForDecimal);
    EXPECT_EQ(file.report().warnings[0].count, 3);
}

TEST(BvhReadFailure, ReadBvhFileThrowsByValueWhatReadThrowsAsAPointer) {
    TempDir dir;
    // The path is only composed, never created, so opening it fails.
    const std::string name = (dir.path() / "missing.bvh").string();
    bool caught = false;
    try {
        // A handler for a reference to std::exception does not catch a thrown pointer, so reaching
        // it proves that readBvhFile throws an object. BvhReader::read throws a pointer and needs
        // the handler in failureOfRead.
        readBvhFile(name);
    } catch (const std::exception& failure) {  // what a first C++ program writes
        caught = true;
        EXPECT_NE(dynamic_cast<const BvhReadFailure*>(&failure), nullptr);
        EXPECT_STREQ(failure.what(), ("Failed to open file:  '" + name + "'.").c_str());
    }
    EXPECT_TRUE(caught);
    EXPECT_STREQ(failureOfRead(name).what(), failureOfReadBvhFile(name).what());
}

// One bad text and what both ways of reading must report for it. `line` is 0 where the failure
// belongs to no line of the file, as with the motion size.
struct FailureCase {
    const char* name;
    std::string text;
    BvhFailureKind kind;
    const char* message;
    int line;
};

// Cases print by name: gtest's default printer would dump their bytes,
// padding included, which memcheck rightly calls uninitialised.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase failureCases[] = {
    {"LexingError", "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.0 0.0 0.0 #\n", BvhFailureKind::LexingError,
     "Lexing error at line 4.", 4},
    {"SyntaxError", "HIERARCHY\n\nMOTION\n", BvhFailureKind::LexingError, "Lexing error at line 3.", 3},
    {"ZeroFrames", smallBvh(2).replace(smallBvh(2).find("Frames: 2"), 9, "Frames: 0"),
     BvhFailureKind::InvalidMotionSize, "Invalid motion data size.", 0},
};

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, KindLineAndFileName) {
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string name = dir.file("bad.bvh", c.text).string();
    // The list holds copies of both failures, which live until the loop ends, so the same checks
    // run on the pointer interface and on the value interface.
    for (const BvhReadFailure& failure : {failureOfRead(name), failureOfReadBvhFile(name)}) {
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_STREQ(failure.what(), c.message);
        EXPECT_EQ(failure.line(), c.line);
        EXPECT_EQ(failure.fileName(), name);
        // The error code is for the system's refusals; a fault in the text leaves it empty, which
        // converts to false.
        EXPECT_FALSE(failure.errorCode());
    }
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(BvhReadFailure, Failures, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BvhReadFailure, OpenFailuresCarryTheSystemsReason) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.bvh").string();
    const std::string folder = dir.path().string();
    struct Case {
        std::string name;
        std::vector<std::errc> reasons;  // the platform's choice among them
    };
    const Case cases[] = {
        {missing, {std::errc::no_such_file_or_directory}},
        // Windows' C runtime calls the empty name an invalid argument.
        {"", {std::errc::no_such_file_or_directory, std::errc::invalid_argument}},
        // Windows refuses to open a folder; elsewhere it opens and is refused.
        {folder, {std::errc::is_a_directory, std::errc::permission_denied}},
    };
    for (const Case& c : cases) {
        // One call is strict and the other tolerant: a file that cannot be opened fails alike in
        // both dialects.
        for (const BvhReadFailure& failure : {failureOfRead(c.name), failureOfReadBvhFile(c.name, true)}) {
            EXPECT_EQ(failure.kind(), BvhFailureKind::OpenFailure) << c.name;
            EXPECT_EQ(failure.line(), 0);
            EXPECT_EQ(failure.fileName(), c.name);
            EXPECT_EQ(std::string(failure.what()), "Failed to open file:  '" + c.name + "'.");
            bool known = false;
            // Comparing an error_code with a std::errc goes through the generic condition, so a
            // system's own code matches the portable reason it maps to.
            for (const std::errc reason : c.reasons) known = known || failure.errorCode() == reason;
            EXPECT_TRUE(known) << c.name << ": " << failure.errorCode().message();
        }
    }
}

TEST(BvhReadFailure, PermissionDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "PermissionDenied: files cannot be made unreadable with chmod on Windows";
#else
    if (geteuid() == 0) GTEST_SKIP() << "PermissionDenied: running as root, which may read any file";
    TempDir dir;
    const std::string name = dir.file("locked.bvh", smallBvh(1)).string();
    // Mode 0 takes the read permission from the owner too. If chmod fails the test stops, as the
    // read below would then succeed.
    ASSERT_EQ(chmod(name.c_str(), 0), 0);
    const BvhReadFailure failure = failureOfReadBvhFile(name);
    EXPECT_EQ(failure.kind(), BvhFailureKind::OpenFailure);
    EXPECT_EQ(failure.errorCode(), std::errc::permission_denied);
#endif
}

TEST(BvhReadFailure, NameWithANulIsNotReadAsTheShorterName) {
    TempDir dir;
    const std::string shorter = dir.file("walk.bvh", smallBvh(1)).string();
    // The NUL is built as a one-character string because a literal would be cut off at it. What
    // stands before it names a real, readable file, so handing the name to a C function would open
    // that file instead of failing.
    const std::string name = shorter + std::string(1, '\0') + ".txt";
    for (const BvhReadFailure& failure : {failureOfRead(name), failureOfReadBvhFile(name, true)}) {
        EXPECT_EQ(failure.kind(), BvhFailureKind::OpenFailure);
        // The message and the stored file name both stop at the NUL, whereas the error code says
        // that the name itself was invalid, not that the file was absent.
        EXPECT_EQ(std::string(failure.what()), "Failed to open file:  '" + shorter + "'.");
        EXPECT_EQ(failure.fileName(), shorter);
        EXPECT_EQ(failure.errorCode(), std::errc::invalid_argument);
    }
    // With the NUL in front nothing is left of the name, and the message shows an empty one.
    EXPECT_STREQ(failureOfRead(std::string(1, '\0') + "x").what(), "Failed to open file:  ''.");
}

// A text and the column names expected from it; `withReport` chooses between the file's own report
// and an empty one.
struct ColumnCase {
    const char* name;
    std::string text;
    bool withReport;
    std::vector<std::string> columns;
};

void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.name; }

// Two channelled nodes; the second lists fewer kinds than it declares, which
// only the tolerant dialect reads.
const std::string mismatchedKinds =
    "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 2 Xposition Yrotation\n"
    "  JOINT Arm\n  {\n    OFFSET 0 0 0\n    CHANNELS 3 Zrotation Xrotation\n    End Site\n    {\n"
    "      OFFSET 0 0 0\n    }\n  }\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n1 2 3 4 5\n";

// A column is named after its channel kind where the report lists as many kinds as the node has
// channels, and after its position in the node otherwise. The choice is made node by node: Arm
// declares 3 channels but lists 2 kinds and becomes Arm.0 to Arm.2, while Hips in the same file
// keeps its kinds. Numbers start again at 0 for each node, and no motion section is needed.
const ColumnCase columnCases[] = {
    {"KindsListed",
     smallBvh(1),
     true,
     {"Hips.Xposition", "Hips.Yposition", "Hips.Zposition", "Hips.Zrotation", "Hips.Xrotation", "Hips.Yrotation",
      "Chest.Zrotation", "Chest.Xrotation", "Chest.Yrotation", "Leg.Zrotation", "Leg.Xrotation", "Leg.Yrotation"}},
    {"KindsNotMatchingTheCount",
     mismatchedKinds,
     true,
     {"Hips.Xposition", "Hips.Yrotation", "Arm.0", "Arm.1", "Arm.2"}},
    {"NoReport", mismatchedKinds, false, {"Hips.0", "Hips.1", "Arm.0", "Arm.1", "Arm.2"}},
    {"NoMotionSection",
     smallBvh(1).substr(0, smallBvh(1).find("MOTION")),
     false,
     {"Hips.0", "Hips.1", "Hips.2", "Hips.3", "Hips.4", "Hips.5", "Chest.0", "Chest.1", "Chest.2", "Leg.0", "Leg.1",
      "Leg.2"}},
};

class Columns : public testing::TestWithParam<ColumnCase> {};

TEST_P(Columns, NamesEachMotionColumn) {
    const ColumnCase& c = GetParam();
    TempDir dir;
    // The tolerant dialect is used for all cases because the strict one refuses the mismatched
    // text.
    const BvhFile file = readBvhFile(dir.file("columns.bvh", c.text).string(), BvhReadOptions{true});
    const Kinetra_DataAccess::BvhReadReport none;
    EXPECT_EQ(bvhColumnNames(file.record(), c.withReport ? file.report() : none), c.columns);
    // The overload that takes just the file uses the file's own report, so it can match the
    // expected names only in the cases that use that report.
    if (c.withReport) {
        EXPECT_EQ(bvhColumnNames(file), c.columns);
    }
}

INSTANTIATE_TEST_SUITE_P(BvhColumnNames, Columns, testing::ValuesIn(columnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A default-made file has no nodes, hence no columns; the call must cope with that and not fail.
TEST(BvhColumnNames, EmptyRecordHasNone) { EXPECT_TRUE(bvhColumnNames(BvhFile()).empty()); }

// The three numbers, the version string and the project's version have to agree, so a change to
// one of them alone fails here.
TEST(Version, HeaderMatchesTheProjectVersion) {
    const std::string composed = std::to_string(KINETRA_VERSION_MAJOR) + "." + std::to_string(KINETRA_VERSION_MINOR) +
                                 "." + std::to_string(KINETRA_VERSION_PATCH);
    EXPECT_EQ(composed, KINETRA_VERSION_STRING);
    EXPECT_EQ(std::string(KINETRA_VERSION_STRING), KINETRA_PROJECT_VERSION);
}

}  // namespace
