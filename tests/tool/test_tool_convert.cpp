// kinetra-bvh convert, run as a user runs it: its output against the
// library's writer, frame selection, and the failures it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_skeleton_edits.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_writer.h"
#include "test_support.h"

using kinetra_test::TempDir;

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. `status` is the exit code, or -1 when the process did not
// end by exiting, a value no test here expects. `out` stays empty when the caller sent standard
// output somewhere of its own.
struct Result {
    int status;
    std::string out, err;
};

// Runs `kinetra-bvh convert ARGUMENTS`, standard output going to `stdoutTo`
// (a file in a fresh folder unless given).
Result convert(const std::string& arguments, const std::string& stdoutTo = "") {
    // Declared first so that it outlives the return expression below, which reads both captured
    // files from this folder.
    TempDir dir;
    const std::string out = stdoutTo.empty() ? (dir.path() / "out").string() : stdoutTo;
    const auto err = dir.path() / "err";
    // `arguments` goes to the shell as it stands, so callers must quote paths and patterns
    // themselves. Only the tool's path and the two redirection targets are quoted here. Standard
    // input comes from /dev/null, so a run can never wait for a terminal.
    const std::string command = std::string("'") + KINETRA_TOOL_PATH + "' convert " + arguments + " >'" + out +
                                "' 2>'" + err.string() + "' </dev/null";
    // std::system gives a wait status, not an exit code: the code is valid only when WIFEXITED
    // holds.
    const int raw = std::system(command.c_str());
    // A caller's own target is not read back. For /dev/full that matters, since reading it yields
    // zero bytes without end.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, stdoutTo.empty() ? kinetra_test::readBytes(out) : "",
            kinetra_test::readBytes(err)};
}

// Makes a path one shell word, spaces included. Single quotes cannot be escaped inside single
// quotes, so the path must hold none.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Several tests count on this file's content: 6 frames, the root Hips, and joints such as Chest,
// Neck, Head and LeftArm. Changing it changes their expected messages.
const fs::path sample = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

// A tolerant file: names with ':' and an exponent.
std::string tolerantText() {
    std::string text = kinetra_test::smallBvh(6);
    text.replace(text.find("Chest"), 5, "rig:Chest");
    // The search includes the line end to pick a value that closes a line, but only its first
    // three characters are replaced. 15e-1 is still 1.5, so the spelling changes and the motion
    // does not. If either text were gone from smallBvh, find would give npos and replace would
    // throw, so the helper cannot silently return an unchanged file.
    text.replace(text.find("1.5 0.0\n"), 3, "15e-1");
    return text;
}

// Runs the tool on a file that needs both options, then makes the same conversion through the
// library and compares bytes. A second run checks that --crlf changes the line ends and nothing
// else.
TEST(ToolConvert, WritesWhatTheLibraryWritesAndTellsTheChanges) {
    TempDir dir;
    const fs::path input = dir.file("in.bvh", tolerantText());
    const fs::path output = dir.path() / "out.bvh";
    const Result run = convert(quoted(input) + " --tolerant --sanitize-names -o " + quoted(output));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("tolerated: exponent-or-leading-point"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("renamed 'rig:Chest' to 'rig_Chest'"), std::string::npos) << run.err;

    // The library side must read and write with the same choices as the command line: `{true}`
    // answers to --tolerant, and sanitizeNames below to --sanitize-names.
    auto file = Kinetra_DataAccess::readBvhFile(input.string(), {true});
    Kinetra_DataAccess::BvhWriteOptions options;
    options.sanitizeNames = true;
    std::ostringstream expected;
    Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, expected, "-", options);
    EXPECT_EQ(kinetra_test::readBytes(output), expected.str());

    const Result toStdout = convert(quoted(input) + " --tolerant --sanitize-names --crlf -o -");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    // `lf` starts as the tool's CRLF output and is reduced to LF by the loop; `crlf` holds the
    // library's text, which it must then equal.
    std::string crlf = expected.str(), lf = toStdout.out;
    // Erasing at `at` removes only the carriage return, so "A\r\nB" becomes "A\nB" with `at` now
    // on the newline, and the search goes on from there.
    for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
    EXPECT_EQ(lf, crlf);
    // The comparison above would also hold if --crlf were ignored and plain newlines written; this
    // shows that the pairs were really there.
    EXPECT_NE(toStdout.out.find("HIERARCHY\r\n"), std::string::npos);
}

// Takes a run without --threads as the reference and requires the same bytes for other thread
// counts, both to a file and to standard output.
TEST(ToolConvert, ThreadsGiveTheSameFile) {
    TempDir dir;
    // Frames enough for several batches of motion text.
    const fs::path input = dir.file("in.bvh", kinetra_test::smallBvh(60000));
    const Result one = convert(quoted(input) + " -o -");
    ASSERT_EQ(one.status, 0) << one.err;
    // Guards the premise of the test: the text must exceed 3 MiB (3 << 20 = 3145728 bytes), or the
    // motion might be too short to be split up at all.
    ASSERT_GT(one.out.size(), std::size_t{3} << 20);
    for (const char* threads : {"4", "0"}) {
        // Both passes use this path, so the second one also has to replace an output file that
        // already exists.
        const fs::path output = dir.path() / "out.bvh";
        const Result run = convert(quoted(input) + " --threads " + threads + " -o " + quoted(output));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(kinetra_test::readBytes(output), one.out) << "--threads " << threads;
    }
    const Result toStdout = convert(quoted(input) + " --threads 3 -o -");
    EXPECT_EQ(toStdout.out, one.out);
}

TEST(ToolConvert, ThreadsGiveTheSameFileThroughTheSkeletonEdits) {
    TempDir dir;
    // tests/data/long_walk.bvh 128 times over: frames enough for the posing
    // edits (the fold, the rebase, the origin and the ground) to share among
    // several threads.
    const Kinetra_DataAccess::BvhFile walk =
        Kinetra_DataAccess::readBvhFile((kinetra_test::sourceDir() / "tests" / "data" / "long_walk.bvh").string());
    // 128 pointers to one clip, not 128 copies, so `walk` has to stay alive until concatenate is
    // done.
    const std::vector<const Kinetra_DataAccess::BvhFile*> clips(128, &walk);
    const Kinetra_DataAccess::BvhFile longWalk = Kinetra_Animation::concatenate(clips, true);
    // 5 * 2048 is 10240 frames, or 80 for each of the 128 repeats. A shorter source clip would
    // stop the test here instead of letting it pass without shared work. It also keeps frame 700,
    // used below, in range.
    ASSERT_GE(longWalk.frameCount(), 5 * 2048);
    std::ostringstream text;
    Kinetra_DataAccess::BvhWriter::write(longWalk.record(), longWalk.report().channelKinds, text, "-");
    const fs::path input = dir.file("long_walk.bvh", text.str());
    const std::string edits = " --drop Chest --rest-frame 700 --origin --ground";
    const Result one = convert(quoted(input) + edits + " --threads 1 -o -");
    ASSERT_EQ(one.status, 0) << one.err;
    // Shows that the fold took place; two runs that both skipped it would still agree with each
    // other.
    EXPECT_NE(one.err.find("folded Chest into their children"), std::string::npos) << one.err;
    const Result all = convert(quoted(input) + edits + " --threads 0 -o -");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, one.out);
    // The messages must not depend on the thread count either, neither in their wording nor in
    // their order.
    EXPECT_EQ(all.err, one.err);
}

TEST(ToolConvert, FramesKeepsTheListedFramesInOrder) {
    const auto file = Kinetra_DataAccess::readBvhFile(sample.string());  // 6 frames
    // Negative indices count from the end, so with 6 frames -1 is 5 and -6 is 0. A range leaves
    // out its end: 1:3 gives 1 and 2. Items are taken in the order listed and repeats are kept, so
    // 3,3,-6 gives 3, 3, 0.
    const struct {
        const char* list;
        std::vector<int> frames;
    } cases[] = {
        {"0", {0}}, {"-1", {5}}, {"1:3", {1, 2}}, {":2,5:", {0, 1, 5}}, {"3,3,-6", {3, 3, 0}}, {"-2:", {4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const Result run = convert(quoted(sample) + " --frames '" + c.list + "' -o -");
        ASSERT_EQ(run.status, 0) << run.err;
        TempDir dir;
        const auto kept = Kinetra_DataAccess::readBvhFile(dir.file("kept.bvh", run.out).string());
        // Has to stop the test on a mismatch, because the loop below indexes `kept` by the
        // expected count and would read past its motion.
        ASSERT_EQ(kept.frameCount(), static_cast<int>(c.frames.size()));
        const auto stride = static_cast<std::size_t>(file.stride());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // `stride` is the number of floats in a frame. Comparing bytes is stricter than
            // comparing values: each float must come back from the written text bit for bit, and
            // even 0 and -0 would differ.
            EXPECT_EQ(
                std::memcmp(kept.motion() + i * stride, file.motion() + static_cast<std::size_t>(c.frames[i]) * stride,
                            stride * sizeof(float)),
                0)
                << "frame " << i;
        }
    }
}

// Range bounds past either end stand for that end, as in Python's slices:
// each list's frames are the ones Python's own slicing of range(6) gives.
TEST(ToolConvert, RangesClampTheirBoundsAsPythonSlicesDo) {
    // Runs an empty program rather than looking for the file, so an interpreter that is present
    // but cannot start also leads to a skip.
    if (std::system("/usr/bin/python3 -c '' 2>/dev/null") != 0) {
        GTEST_SKIP() << "RangesClampTheirBoundsAsPythonSlicesDo: /usr/bin/python3 is not installed";
    }
    // Several bounds do not fit the integer types: 2147483648 and -2147483649 lie one past the
    // 32-bit limits, and the longest ones exceed 64 bits, so a parser that wraps or rejects them
    // fails here. Each range still selects at least one frame, which the plain run below needs for
    // its list.
    for (const char* range : {"0:2147483647", "-100:2", "4:99999999999999999999999", "-99999999999999999999:-4",
                              "2:2147483648", "-2147483649:1", ":9", "-9:"}) {
        SCOPED_TRACE(range);
        TempDir dir;
        const fs::path listed = dir.path() / "frames";
        std::string start = range, end = range;
        // Splits at the colon: "-100:2" gives start "-100" and end "2", while ":9" leaves start
        // empty, which Python's slice syntax accepts as an open bound.
        start.erase(start.find(':')), end.erase(0, end.find(':') + 1);
        // For "-100:2" the program is print(",".join(map(str, list(range(6))[-100:2]))) and prints
        // 0,1. It uses double quotes only, because the shell command wraps it in single quotes.
        const std::string program = "print(\",\".join(map(str, list(range(6))[" + (start.empty() ? "" : start) + ":" +
                                    (end.empty() ? "" : end) + "])))";
        ASSERT_EQ(std::system(("/usr/bin/python3 -c '" + program + "' >" + quoted(listed)).c_str()), 0);
        std::string frames = kinetra_test::readBytes(listed);
        // Drops print's newline, which would otherwise end the shell command before its -o option.
        frames.erase(frames.find_last_not_of('\n') + 1);
        const Result clamped = convert(quoted(sample) + " --frames '" + range + "' -o -");
        ASSERT_EQ(clamped.status, 0) << clamped.err;
        const Result plain = convert(quoted(sample) + " --frames " + frames + " -o -");
        ASSERT_EQ(plain.status, 0) << frames << ": " << plain.err;
        EXPECT_EQ(clamped.out, plain.out) << "Python gives " << frames;
    }
}

// A strict read keeps the first 80 bytes of a longer name; convert, which
// writes the cut name, says so.
TEST(ToolConvert, TellsOfNamesAStrictReadCut) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    text.replace(text.find("Chest"), 5, std::string(90, 'C'));
    const fs::path input = dir.file("long.bvh", text);
    const Result run = convert(quoted(input) + " -o " + quoted(dir.path() / "out.bvh"));
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares the whole of standard error, so one note and nothing else may appear. The cut is
    // told but is no failure: the status above is 0.
    EXPECT_EQ(run.err, input.string() + ": names longer than 80 bytes cut to 80 (first at line 6, 1 time)\n");
    // A name of 80 bytes is no cut name.
    text = kinetra_test::smallBvh(1);
    text.replace(text.find("Chest"), 5, std::string(80, 'C'));
    const Result exact = convert(quoted(dir.file("exact.bvh", text)) + " -o " + quoted(dir.path() / "out.bvh"));
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.err, "");
}

// Covers failures in choosing frames, reading and writing. Single indices do not clamp as range
// bounds do: with 6 frames, -6 to 5 are valid, and 6 and -7 are errors. The last two cases use one
// file: a strict read stops at its text, while a tolerant read succeeds and the name is then
// refused for want of --sanitize-names.
TEST(ToolConvert, FailuresAreReportedAndLeaveNoFile) {
    TempDir dir;
    const fs::path tolerant = dir.file("in.bvh", tolerantText());
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {quoted(sample) + " --frames 6", "--frames: frame 6 is out of range: the file has 6 frames"},
        {quoted(sample) + " --frames -7", "--frames: frame -7 is out of range: the file has 6 frames"},
        {quoted(sample) + " --frames 1,x", "--frames: 'x' is neither a frame index nor a range A:B"},
        {quoted(sample) + " --frames 3:1", "--frames: '3:1' selects no frame"},
        {quoted(tolerant), "Lexing error at line"},
        {quoted(tolerant) + " --tolerant", "the name of 'rig:Chest' (node 1) is no strict identifier"},
    };
    // The output gets a folder of its own because `dir` already holds the input. Checking that the
    // folder is empty then also catches a partial file left under some other name.
    const fs::path output = dir.path() / "out" / "converted.bvh";
    fs::create_directories(output.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = convert(c.arguments + " -o " + quoted(output));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(output.parent_path()));
    }
}

TEST(ToolConvert, StandardOutputToAFullDeviceFails) {
    // /dev/full is a Linux device that opens normally and fails each write for lack of space, so
    // the failure shows up only while the output is being written or flushed.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const Result run = convert(quoted(sample) + " -o -", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kinetra-bvh: write error: No space left on device\n");
}

// ---- Skeleton edits ---------------------------------------------------------

// A Mixamo-style sample: every name with the prefix "rig:".
std::string prefixedSample() {
    std::string text = kinetra_test::readBytes(sample);
    // Inserts after each keyword, turning "ROOT Hips" into "ROOT rig:Hips". The search then moves
    // on 4 characters, past the keyword's start; without that step it would find the same keyword
    // again and never end.
    for (const char* keyword : {"ROOT ", "JOINT "})
        for (std::size_t at = 0; (at = text.find(keyword, at)) != std::string::npos; at += 4)
            text.insert(at + std::strlen(keyword), "rig:");
    return text;
}

TEST(ToolConvert, SkeletonEditsInTheirOrderAsTheLibraryMakesThem) {
    TempDir dir;
    const fs::path input = dir.file("in.bvh", prefixedSample());
    // The first row is a header and must not count as a rename. The second pair is quoted to cover
    // that form of CSV field. These two renames and Head=Skull make the 3 reported below.
    const fs::path map = dir.file("map.csv", "old,new\nChest,UpperChest\n\"Neck\",\"Neck1\"\n");
    const fs::path output = dir.path() / "out.bvh";
    // Given in another order than they apply in.
    const Result run =
        convert(quoted(input) +
                " --tolerant --in-place --up z --drop 'Left*Arm' --units m --strip-prefix rig: "
                "--rename-map " +
                quoted(map) + " --rename Head=Skull --mirror --rest-frame 2 --ground -o " + quoted(output));
    ASSERT_EQ(run.status, 0) << run.err;

    namespace edits = Kinetra_Animation;
    auto file = Kinetra_DataAccess::readBvhFile(input.string(), {true});
    // The old names are given without "rig:", so the prefix has to go before the renames are
    // looked up. The drop pattern below depends on this too: 'Left*Arm' would not match a name
    // starting with "rig:".
    file = edits::renamed(file, {{"Chest", "UpperChest"}, {"Neck", "Neck1"}, {"Head", "Skull"}}, "rig:");
    file = std::move(edits::subset(file, {}, {"Left*Arm"}).file);
    // The guesses are the file's as read: cm, Y up.
    file = edits::toUnits(file, edits::LengthUnit::Metre, edits::LengthUnit::Centimetre);
    // A SignedAxis holds an axis index and a sign, with x, y, z as 0, 1, 2: this turns +y up into
    // +z up.
    file = edits::withUpAxis(file, {2, 1}, edits::SignedAxis{1, 1});
    file = std::move(edits::mirrored(file).file);
    file = edits::rebased(file, 2);
    // After the turn, up is z, so this edit and the grounding take {2, 1}. With the file's
    // original y they would work along a horizontal axis.
    file = edits::inPlace(file, edits::SignedAxis{2, 1});
    file = edits::grounded(file, edits::SignedAxis{2, 1});
    std::ostringstream expected;
    Kinetra_DataAccess::BvhWriteOptions options;
    // Needed to match the tool's output after skeleton edits; the first test, which makes none,
    // matches without it.
    options.addEndSites = true;
    Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, expected, "-", options);
    EXPECT_EQ(kinetra_test::readBytes(output), expected.str());

    // One line per edit, in the order applied.
    const std::string prefix = input.string() + ": ";
    const std::vector<std::string> lines = {"stripped the prefix 'rig:'",
                                            "renamed 3 joints",
                                            "dropped LeftArm",
                                            "scaled from cm (guessed) to m",
                                            "turned from y (guessed) up to z up",
                                            "mirrored across x, swapping 4 left/right pairs",  // the left arm is gone
                                            "rebased the rest pose onto frame 2",
                                            "took the roots' travel out on the ground plane",
                                            "stood the lowest joint at height 0"};
    std::size_t at = 0;
    for (const std::string& line : lines) {
        // Searching from the previous hit enforces the order. When a line is missing, `at` stays
        // where it was, so the later lines are still checked and reported.
        const std::size_t found = run.err.find(prefix + line + "\n", at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << run.err;
        if (found != std::string::npos) at = found;
    }
}

// Each refusal must exit with 1, name the input file and the option at fault, and write nothing.
// Where two options work together, as with --units m --from-units km, the message has to name the
// one whose value is bad.
TEST(ToolConvert, SkeletonEditRefusalsNameTheOptionAndLeaveNoFile) {
    TempDir dir;
    const fs::path map = dir.file("bad.csv", "Hips Pelvis\n");
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--drop 'Tail*'", "--drop: cannot drop 'Tail*': it matches no joint"},
        {"--keep 'Left*'", "--keep: cannot drop the root 'Hips'"},
        {"--drop Hips", "--drop: cannot drop the root 'Hips'"},
        {"--units km", "--units: unknown unit 'km' (use m, cm, mm, in or ft)"},
        {"--up sideways", "--up: unknown axis 'sideways'"},
        // The file's own units, up axis and mirror axis are named as theirs.
        {"--units m --from-units km", "--from-units: unknown unit 'km'"},
        {"--up y --from-up sideways", "--from-up: unknown axis 'sideways'"},
        {"--mirror --mirror-axis w", "--mirror-axis: unknown axis 'w'"},
        {"--rest-frame 6", "--rest-frame: cannot rebase onto frame 6: the clip has 6 frames (0 to 5)"},
        {"--scale -2", "--scale: cannot scale by -2"},
        {"--rename Hips", "--rename: 'Hips' is not OLD=NEW"},
        {"--rename Tail=Tip", "--rename: cannot rename 'Tail': no joint is named so"},
        {"--strip-prefix rig:", "--strip-prefix: cannot strip 'rig:': no joint name starts with it"},
        {"--rename-map " + quoted(map), "--rename-map: '" + map.string() + "' line 1 has no comma"},
        {"--rename-map " + quoted(dir.path() / "none.csv"), "--rename-map: cannot open"},
    };
    const fs::path output = dir.path() / "out" / "converted.bvh";
    fs::create_directories(output.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = convert(quoted(sample) + " " + c.arguments + " -o " + quoted(output));
        EXPECT_EQ(run.status, 1);
        // Includes the program name and the input path, so a message that names the option but not
        // the file fails.
        EXPECT_NE(run.err.find("kinetra-bvh: " + sample.string() + ": " + c.message), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(output.parent_path()));
    }
    // A file without left/right names cannot be mirrored.
    const fs::path plain = dir.file("plain.bvh", kinetra_test::smallBvh(2));
    const Result run = convert(quoted(plain) + " --mirror -o " + quoted(output));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--mirror: cannot mirror: no left/right pairs found"), std::string::npos) << run.err;
    // What the file is for an edit, given without the edit, would do nothing:
    // a usage error.
    for (const std::string alone : {"--from-units cm:--units", "--from-up z:--up", "--mirror-axis z:--mirror"}) {
        // Each entry packs the arguments and the missing option around a colon: "--from-units
        // cm:--units" runs with "--from-units cm" and expects "--from-units requires --units".
        const std::string option = alone.substr(0, alone.find(' ')), needed = alone.substr(alone.find(':') + 1);
        const Result usage = convert(quoted(sample) + " " + alone.substr(0, alone.find(':')) + " -o " + quoted(output));
        // Status 2 marks a command line that makes no sense in itself, as against 1 for a request
        // that failed on this file.
        EXPECT_EQ(usage.status, 2) << alone;
        EXPECT_NE(usage.err.find(option + " requires " + needed), std::string::npos) << usage.err;
        EXPECT_TRUE(fs::is_empty(output.parent_path()));
    }
}

}  // namespace
