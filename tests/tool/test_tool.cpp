// The kinetra-bvh tool, run as a user runs it, on fixtures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_access/bvh_reader.h"
#include "test_support.h"

using kinetra_test::OwnedRecord;
using kinetra_test::TempDir;

namespace {

// What one run of the tool left behind. `status` is the exit code, or -1 when the shell that ran
// the command did not exit normally, so no expected code can match it by chance. `out` is empty
// when the caller sent standard output elsewhere; `err` is captured in every run.
struct ToolRun {
    int status;
    std::string out, err;
};

// Makes a path one shell word: blanks, `$`, backslashes and control bytes inside single quotes
// reach the tool as they are. The path itself must hold no single quote, which would end the word
// early.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs the tool with `arguments` (shell words), standard input from `input`,
// and, unless `stdoutTo` is given, its standard output captured.
ToolRun runTool(const std::string& arguments, const std::string& input = "/dev/null",
                const std::string& stdoutTo = "") {
    // The captured streams go to a folder of this run's own. In the caller's folder they would
    // turn up in the listings that tests compare and among what `check` walks.
    TempDir dir;
    const auto out = dir.path() / "out", err = dir.path() / "err";
    // `stdoutTo` goes in unquoted, as a shell word, while `input` is quoted as a path. With the
    // default /dev/null a tool that reads standard input meets its end at once instead of waiting
    // on the terminal of the test run.
    const std::string command = std::string("'") + KINETRA_TOOL_PATH + "' " + arguments + " >" +
                                (stdoutTo.empty() ? quoted(out) : stdoutTo) + " 2>" + quoted(err) + " <" +
                                quoted(std::filesystem::path(input));
    // std::system gives a wait status, not an exit code: it has to go through WIFEXITED and
    // WEXITSTATUS before a comparison with 0, 1 or 2 means anything.
    const int raw = std::system(command.c_str());
    // With `stdoutTo` given the shell never creates `out`, hence the existence test; `err` is
    // created by the redirection even if nothing is written to it. Both are read here, while `dir`
    // still exists.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::filesystem::exists(out) ? kinetra_test::readBytes(out) : "",
            kinetra_test::readBytes(err)};
}

// The tests hard-code this file's figures: 1 root, 16 joints and 5 end sites, 54 channels per
// frame, 6 frames, a height of 157.8. Editing the sample means editing those expectations too.
const std::filesystem::path sample = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

// Reads the same file twice, through the tool and through the library in this process, and
// compares the two, so the expected values need no copy here.
TEST(Tool, JsonDumpMatchesTheRecordFieldByField) {
    const ToolRun run = runTool("dump --json " + quoted(sample));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    OwnedRecord record;
    Kinetra_DataAccess::BvhReader::read(&record.data, sample.string());
    // Must stop the test on a mismatch: indexing a const JSON array past its end, as the loop
    // would, is undefined.
    ASSERT_EQ(json["nodes"].size(), record->getNodes().size());
    for (std::size_t i = 0; i < record->getNodes().size(); ++i) {
        const auto& node = record->getNodes()[i];
        const auto& entry = json["nodes"][i];
        EXPECT_EQ(entry["treeIndex"], node.treeIndex);
        EXPECT_EQ(entry["id"], node.id);
        EXPECT_EQ(entry["name"], std::string(node.name));
        EXPECT_EQ(entry["parentId"], node.parentId);
        EXPECT_EQ(entry["channelOffset"], node.channelOffset);
        EXPECT_EQ(entry["channelCount"], node.channelCount);
        // The parser keeps decimals as double, so the value is narrowed to float before the exact
        // comparison. 0.1 read as a double differs from 0.1f, yet narrows to it; the dump must
        // therefore print enough digits for each float to come back unchanged.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(entry["offset"][k].get<float>(), node.offset[k]);
    }
    EXPECT_EQ(json["frameCount"], record->getFrameCount());
    EXPECT_EQ(json["motionDataStride"], record->getMotionDataStride());
    EXPECT_EQ(json["frameTime"].get<float>(), record->getFrameTime());
    // Guards the indexing below in the same way as the node count above.
    ASSERT_EQ(json["motionData"].size(), static_cast<std::size_t>(record->getMotionDataSize()));
    for (int i = 0; i < record->getMotionDataSize(); ++i) {
        EXPECT_EQ(json["motionData"][static_cast<std::size_t>(i)].get<float>(), record->getMotionData()[i]) << i;
    }
}

TEST(Tool, JsonDumpWithoutMotionHasNull) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    // Cuts from the word MOTION to the end and leaves a bare hierarchy. Were the word not in the
    // fixture, erase would throw on npos, so the test cannot pass on an uncut file.
    text.erase(text.find("MOTION"));
    const ToolRun run = runTool("dump --json " + quoted(dir.file("still.bvh", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_TRUE(json["motionData"].is_null());
    // Without motion the count is -1, which keeps "no motion section" apart from a motion section
    // of 0 frames.
    EXPECT_EQ(json["frameCount"], -1);
    // Nodes are listed children before parents, so an end site comes first. In this fixture Chest
    // is at index 1, Leg at 3 and the root last, at 4; later tests index by these positions.
    EXPECT_EQ(json["nodes"][0]["name"], "End_Site");
}

TEST(Tool, CsvHasARowPerFrameAndAColumnPerChannel) {
    const ToolRun run = runTool("csv " + quoted(sample));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        // Counting commas works only because no name in the sample needs quoting; names that hold
        // commas are tested through Python's csv module further down.
        const auto columns = std::count(line.begin(), line.end(), ',') + 1;
        // One time column and the sample's 54 channels.
        EXPECT_EQ(columns, 55) << "row " << rows;
        if (rows == 0) {
            // Named by channel kind, the sample's CHANNELS lines listing as many as they count.
            EXPECT_EQ(line.substr(0, 35), "time,Hips.Xposition,Hips.Yposition,");
        }
        ++rows;
    }
    // The header and 6 frames.
    EXPECT_EQ(rows, 7);
}

TEST(Tool, InfoAndTreeDescribeTheSample) {
    const ToolRun info = runTool("info " + quoted(sample));
    ASSERT_EQ(info.status, 0);
    // Searches for parts of the output rather than comparing it whole, so lines added to the
    // summary do not break this test.
    EXPECT_NE(info.out.find("roots: 1, joints: 16, end sites: 5"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("channels per frame: 54"), std::string::npos);
    EXPECT_NE(info.out.find("frames: 6, frame time: 0.033333 s"), std::string::npos);
    const ToolRun tree = runTool("tree " + quoted(sample));
    ASSERT_EQ(tree.status, 0);
    // The whole first line, up to its newline: the root has no indentation, and its channels are
    // given as a range of indices with their kinds in file order.
    EXPECT_EQ(tree.out.substr(0, tree.out.find('\n')),
              "Hips  offset (0, 93.5, 0)  channels 0-5 Xposition Yposition Zposition Zrotation Xrotation Yrotation");
    // Indentation is two blanks per level, so ten blanks put this end site at level 5. The
    // newlines at both ends of the pattern make it match a complete line.
    EXPECT_NE(tree.out.find("\n          End_Site  offset (0, 16.5, 0)  no channels\n"), std::string::npos) << tree.out;
}

TEST(Tool, FailingFileGivesTheLibrarysMessage) {
    TempDir dir;
    const auto bad = dir.file("bad.bvh", "HIERARCHY\nROOT Left-Arm\n");
    for (const std::string command : {"info", "tree", "csv", "dump --json"}) {
        const ToolRun run = runTool(command + " " + quoted(bad));
        EXPECT_EQ(run.status, 1) << command;
        // Only the first line is compared, since an excerpt of the faulty line may follow. If
        // there were no newline, npos + 1 wraps to 0, the substring is empty and the comparison
        // fails, as it should.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  "kinetra-bvh: " + bad.string() + ": Lexing error at line 2.\n")
            << command;
    }
    // info goes on with the other files.
    const ToolRun run = runTool("info " + quoted(bad) + " " + quoted(sample));
    // One failing file is enough for status 1, even though the file after it was read and
    // described.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("channels per frame: 54"), std::string::npos);
    const ToolRun missing = runTool("info " + quoted(dir.path() / "none.bvh"));
    // Compared whole: a file that could not be opened has no line to show, so nothing follows the
    // reason. The path appears twice, once from the tool's prefix and once inside the library's
    // message.
    EXPECT_EQ(missing.err, "kinetra-bvh: " + (dir.path() / "none.bvh").string() + ": Failed to open file:  '" +
                               (dir.path() / "none.bvh").string() + "'.\nreason: No such file or directory\n");
}

TEST(Tool, CheckSummarisesAFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    // Four files, of which three count: folders are searched to any depth here used, the extension
    // matches in either case (b.BVH), and notes.txt is passed over.
    dir.file("a.bvh", kinetra_test::smallBvh(2));
    dir.file("sub/b.BVH", kinetra_test::smallBvh(1));
    dir.file("sub/c.bvh", "HIERARCHY\n");
    dir.file("notes.txt", "not a bvh file");
    const ToolRun run = runTool("check " + quoted(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("read: 3 files"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accepted: 2\n"), std::string::npos) << run.out;
    // Rejections are grouped by message with a count in front. c.bvh ends after its first line,
    // which the tolerant dialect cannot read either, hence 0 of the 1.
    EXPECT_NE(
        run.out.find("rejected: 1\n  1  Lexing error at line 2.\nwith --tolerant: 0 of the 1 rejected would be read\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "kinetra-bvh: " + (dir.path() / "sub" / "c.bvh").string() + ": Lexing error at line 2.\n");
    // With the only rejected file gone the same folder gives 0, so the status 1 above came from
    // that file and not from notes.txt.
    std::filesystem::remove(dir.path() / "sub" / "c.bvh");
    EXPECT_EQ(runTool("check " + quoted(dir.path())).status, 0);
}

// A file only the tolerant dialect reads: integers for decimals, a name with
// a colon and a blank, a nan, and one frame more than declared.
std::string tolerantOnlyText() {
    // Each replace below must be given the exact length of the text it finds, such as 18 for
    // "OFFSET 0.0 5.0 0.0", or remains of the old text stay behind. None adds or removes a
    // newline, so the line numbers the tests expect are those of the plain fixture.
    std::string text = kinetra_test::smallBvh(2);
    text.replace(text.find("OFFSET 0.0 5.0 0.0"), 18, "OFFSET 0 5 0");
    text.replace(text.find("JOINT Leg"), 9, "JOINT mixamorig:Left Leg");
    // Only the declared count changes; both rows of values stay, so the second is the one too
    // many.
    text.replace(text.find("Frames: 2"), 9, "Frames: 1");
    text.replace(text.find("0.5 1.5"), 7, "nan 1.5");
    return text;
}

TEST(Tool, TolerantDumpHasKindsWarningsAndNonFiniteStrings) {
    TempDir dir;
    const auto file = dir.file("tolerant.bvh", tolerantOnlyText());
    // The strict reader has to refuse the file first; otherwise the run after it would not show
    // that --tolerant makes the difference.
    EXPECT_EQ(runTool("dump --json " + quoted(file)).status, 1);
    const ToolRun run = runTool("dump --json --tolerant " + quoted(file));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // Index 3 is the joint Leg under its new name, with the colon and the blank kept as written.
    EXPECT_EQ(json["nodes"][3]["name"], "mixamorig:Left Leg");
    EXPECT_EQ(json["nodes"][4]["channelKinds"],
              nlohmann::json::parse(R"(["Xposition","Yposition","Zposition","Zrotation","Xrotation","Yrotation"])"));
    // An end site has an empty array, not null, so a consumer can loop over every node's kinds
    // without a test.
    EXPECT_EQ(json["nodes"][0]["channelKinds"], nlohmann::json::array());
    // JSON has no number for nan, so the value is written as a string; a consumer of `motionData`
    // must expect strings among the numbers.
    EXPECT_EQ(json["motionData"][0], "nan");
    // The frames found, not the 1 declared.
    EXPECT_EQ(json["frameCount"], 2);
    EXPECT_EQ(json["warnings"], nlohmann::json::parse(R"([
        {"kind":"integer-for-decimal","line":8,"count":3},
        {"kind":"unusual-name","line":15,"count":1},
        {"kind":"nan-or-inf","line":28,"count":1},
        {"kind":"frame-count","line":29,"count":1}])"));
    // A strict dump has the kinds but no warnings.
    const auto strict = nlohmann::json::parse(runTool("dump --json " + quoted(sample)).out);
    // The key is left out altogether in strict mode, which is different from an empty array.
    EXPECT_FALSE(strict.contains("warnings"));
    // The last node is the root, as parents follow their children, and it has the six position and
    // rotation channels.
    EXPECT_EQ(strict["nodes"].back()["channelKinds"].size(), 6u);
}

TEST(Tool, TolerantInfoAndCheckTellWhatWasTolerated) {
    TempDir dir;
    dir.file("a.bvh", kinetra_test::smallBvh(2));
    const auto file = dir.file("b.bvh", tolerantOnlyText());
    const ToolRun info = runTool("info --tolerant " + quoted(file));
    ASSERT_EQ(info.status, 0) << info.err;
    // The wording follows the count: "3 times" here, "1 time" for the frame count below.
    EXPECT_NE(info.out.find("  tolerated: integer-for-decimal (first at line 8, 3 times)\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("  tolerated: frame-count (first at line 29, 1 time)\n"), std::string::npos);
    const ToolRun check = runTool("check --tolerant " + quoted(dir.path()));
    EXPECT_EQ(check.status, 0) << check.err;
    // The summary counts files, not occurrences: the three integers of b.bvh make "1 file", while
    // info said "3 times" for the same file.
    EXPECT_NE(check.out.find("accepted: 2\n  tolerated integer-for-decimal: 1 file\n"), std::string::npos) << check.out;
    const ToolRun strict = runTool("check " + quoted(dir.path()));
    EXPECT_EQ(strict.status, 1);
    // Strictly, only b.bvh is rejected. A strict check also tries the tolerant reading on what it
    // rejects, which is where the 1 of 1 comes from.
    EXPECT_NE(strict.out.find("with --tolerant: 1 of the 1 rejected would be read\n"), std::string::npos) << strict.out;
}

TEST(Tool, CsvNamesColumnsByIndexWhereKindsDoNotMatchTheCount) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    // The first such line in the fixture is Chest's. It still declares 3 channels but names one
    // kind, and the strict reader takes it, as the run below has no --tolerant.
    text.replace(text.find("CHANNELS 3 Zrotation Xrotation Yrotation"), 40, "CHANNELS 3 Zrotation");
    const ToolRun run = runTool("csv " + quoted(dir.file("short.bvh", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the joint whose kinds fall short is named by index, and all three of its columns are,
    // including the one that had a kind. The columns stay 1 + 12, so values and headers still line
    // up.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "time,Hips.Xposition,Hips.Yposition,Hips.Zposition,Hips.Zrotation,Hips.Xrotation,Hips.Yrotation,"
              "Chest.0,Chest.1,Chest.2,Leg.Zrotation,Leg.Xrotation,Leg.Yrotation");
}

TEST(Tool, ThreadsGiveTheSameOutput) {
    // A file large enough to be read on several threads.
    TempDir dir;
    const auto file = dir.file("long.bvh", kinetra_test::smallBvh(60000));
    for (const std::string command : {"info", "dump", "check"}) {
        // The run without --threads is the reference for those with it. A failure here stops the
        // test, as there would be nothing to compare with.
        const ToolRun one = runTool(command + " " + quoted(file));
        ASSERT_EQ(one.status, 0) << command << one.err;
        for (const char* threads : {"0", "4"}) {
            const ToolRun many = runTool(command + " --threads " + threads + " " + quoted(file));
            EXPECT_EQ(many.status, 0) << command << many.err;
            if (command == "check") {  // whose summary tells the time taken
                EXPECT_NE(many.out.find("accepted: 1\n"), std::string::npos) << many.out;
            } else {
                EXPECT_EQ(many.out, one.out) << command << " --threads " << threads;
            }
        }
    }
    // A thread count below zero is a mistake in the call, hence 2, and not 1 as for a file that
    // cannot be read.
    EXPECT_EQ(runTool("info --threads -1 " + quoted(file)).status, 2);
}

// Every command that offers --threads reads the file's motion on them: the
// threads it starts are counted with strace, skipped where there is none.
TEST(Tool, CommandsReadOnTheThreadsAsked) {
    // A trial run on `true` covers both an absent strace and one that is not permitted to trace,
    // which would otherwise look like failures of the tool.
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace (Debian's strace) is not installed or may not trace here";
    TempDir dir;
    const auto file = dir.file("long.bvh", kinetra_test::smallBvh(60000));
    // One trace file for all commands: strace without -A starts it anew at each run, so a command
    // cannot pass on the calls of the one before.
    const auto trace = dir.path() / "trace";
    for (const std::string command : {"info", "tree", "positions", "render", "view"}) {
        // LeakSanitizer cannot run under a tracer: the sanitizer builds trace
        // without it.
        const std::string line =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -e "
            "trace=clone,clone3 -o " +
            quoted(trace) + " '" + KINETRA_TOOL_PATH + "' " + command + " --threads 3 " + quoted(file) +
            " -o /dev/null >/dev/null 2>&1";
        // strace ends with the status of the program it traced, so 0 here also says that the tool
        // itself succeeded.
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        const std::string calls = kinetra_test::readBytes(trace);
        // The trace holds only clone and clone3, and "clone" finds either. Tracing begins with the
        // tool's own process, so a call recorded there was made by the tool and not by the shell
        // that started it.
        EXPECT_NE(calls.find("clone"), std::string::npos) << command << " --threads 3 started no thread";
    }
}

TEST(Tool, UsageErrorsHelpAndVersion) {
    struct Case {
        const char* arguments;
        int status;
    };
    // No command, an unknown one, too few files, too many, an unknown option, and an option that
    // belongs to another command. Each is refused with 2, the status kept apart from 1 for a file
    // or a write that failed.
    for (const Case& c : {Case{"", 2}, Case{"frobnicate x", 2}, Case{"tree", 2}, Case{"tree a b", 2}, Case{"dump", 2},
                          Case{"info --bogus x", 2}, Case{"check", 2}, Case{"tree --json x", 2}}) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find("usage: kinetra-bvh"), std::string::npos) << c.arguments;
    }
    const ToolRun help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"info", "tree", "dump", "csv", "check"}) {
        // The newline and two blanks tie the match to the start of an entry in the command list,
        // and the blank after the name keeps a longer name from matching.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        // Each command has its own help, naming its arguments and -o.
        const ToolRun own = runTool(std::string(command) + " --help");
        EXPECT_EQ(own.status, 0) << command;
        EXPECT_NE(own.out.find(std::string("kinetra-bvh ") + command + " [OPTIONS]"), std::string::npos) << own.out;
        EXPECT_NE(own.out.find("-o,--output FILE"), std::string::npos) << own.out;
        EXPECT_NE(own.out.find("--tolerant"), std::string::npos) << own.out;
        EXPECT_NE(own.out.find("--threads N"), std::string::npos) << own.out;
    }
    for (const char* flag : {"--version", "-V"}) {
        const ToolRun version = runTool(flag);
        EXPECT_EQ(version.status, 0);
        // Compared whole, so this text has to change together with the tool's version.
        EXPECT_EQ(version.out, "kinetra-bvh 0.1.0\n");
    }
}

// The same output whether the file comes by name or on standard input,
// goes to standard output or to -o FILE, and whether options come before
// or after the file or the file follows "--".
TEST(Tool, StandardInputOutputFileAndOptionPlaces) {
    TempDir dir;
    const std::string expected = runTool("tree " + quoted(sample)).out;
    // Without this, a tool that printed nothing at all would satisfy the comparisons below.
    ASSERT_FALSE(expected.empty());
    // Works as an exact comparison because the tree output does not contain the file's name, which
    // is "-" in this run.
    EXPECT_EQ(runTool("tree -", sample.string()).out, expected);
    EXPECT_EQ(runTool("tree -- " + quoted(sample)).out, expected);
    EXPECT_EQ(runTool("tree " + quoted(sample) + " --tolerant").out, expected);
    for (const std::string command : {"tree", "info", "csv", "dump"}) {
        const auto written = dir.path() / (command + ".out");
        const ToolRun run = runTool(command + " -o " + quoted(written) + " " + quoted(sample));
        EXPECT_EQ(run.status, 0) << command << run.err;
        // With -o nothing may reach standard output as well.
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(kinetra_test::readBytes(written), runTool(command + " " + quoted(sample)).out) << command;
    }
    // -o naming the input replaces it only after reading it.
    const auto replaced = dir.file("replaced.bvh", kinetra_test::readBytes(sample));
    // Input and output are the same file. Opening the output for writing before the input was read
    // would empty it, and the tree compared on the next line could not come out.
    EXPECT_EQ(runTool("tree " + quoted(replaced) + " -o " + quoted(replaced)).status, 0);
    EXPECT_EQ(kinetra_test::readBytes(replaced), expected);
    const auto second = dir.file("second.bvh", kinetra_test::readBytes(sample));
    // Here the output is the second of two inputs, so it must stay untouched until the last input
    // has been read, not just the first.
    EXPECT_EQ(runTool("info " + quoted(sample) + " " + quoted(second) + " -o " + quoted(second)).status, 0);
    const std::string summaries = kinetra_test::readBytes(second);
    // Twelve lines for the two files together; a second file emptied too early would leave its
    // summary missing.
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), '\n'), 12) << summaries;
    // A file whose name starts with a dash, after "--".
    dir.file("-walk.bvh", kinetra_test::readBytes(sample));
    // The working directory belongs to the whole process and the tool inherits it. It has to
    // change because a full path would start with a slash and so never look like an option; it is
    // put back before the checks, so later tests start from where they expect.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const ToolRun dashed = runTool("info -- -walk.bvh");
    const ToolRun unended = runTool("info -walk.bvh");
    std::filesystem::current_path(previous);
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    // rfind with position 0 tries a match only at the start, so this tests a prefix.
    EXPECT_EQ(dashed.out.rfind("-walk.bvh\n  roots: 1, joints: 16, end sites: 5\n", 0), 0u) << dashed.out;
    // Without "--" the same name is parsed as options, which gives the usage error.
    EXPECT_EQ(unended.status, 2);
    // check reads standard input as one more file.
    const ToolRun checked = runTool("check --list --no-timing - " + quoted(sample), sample.string());
    EXPECT_EQ(checked.status, 0) << checked.err;
    // Cut before the totals. The two entries come in the order of the arguments, and standard
    // input is listed under the name "-".
    EXPECT_EQ(checked.out.substr(0, checked.out.find("read:")), "accepted  -\naccepted  " + sample.string() + "\n");
    // A JSON dump of standard input without --json.
    EXPECT_EQ(nlohmann::json::parse(runTool("dump -", sample.string()).out)["frameCount"], 6);
}

TEST(Tool, FailedWritesAreErrors) {
    TempDir dir;
    for (const std::string command : {"info", "tree", "csv", "dump", "check"}) {
        // Writes to /dev/full fail with "No space left on device". Output small enough to stay in
        // a buffer meets that error only when it is flushed, so the final flush has to be checked
        // too for a short text like info's to give status 1.
        const ToolRun run = runTool(command + " " + quoted(sample), "/dev/null", "/dev/full");
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err, "kinetra-bvh: write error: No space left on device\n") << command;
    }
    // Two levels of this path do not exist: the tool reports that and does not create folders for
    // its output.
    const auto unwritable = dir.path() / "no" / "such" / "folder.json";
    const ToolRun run = runTool("dump -o " + quoted(unwritable) + " " + quoted(sample));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kinetra-bvh: " + unwritable.string() + ": No such file or directory\n");
}

// The names in a folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Hidden names are included, which the tests on leftover temporary files depend on, as those
    // names begin with a dot. The iterator leaves out "." and "..".
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // The iterator's order is unspecified, so only a sorted list can be compared with a literal
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Tool, OutputFilesAreReplacedWholeOrLeftAsTheyWere) {
    TempDir dir;
    const auto bad = dir.file("bad.bvh", "HIERARCHY\nROOT\n");
    for (const std::string command : {"dump", "render"}) {
        // The earlier content is a marker: if it is still there after a failed run, the file was
        // neither emptied nor replaced.
        const auto target = dir.file(command + ".out", "earlier");
        // A command that fails before writing leaves the earlier file.
        EXPECT_EQ(runTool(command + " " + quoted(bad) + " -o " + quoted(target)).status, 1) << command;
        // A target opened and truncated at the start of the run would be empty here.
        EXPECT_EQ(kinetra_test::readBytes(target), "earlier") << command;
        EXPECT_EQ(runTool(command + " " + quoted(sample) + " -o " + quoted(target)).status, 0) << command;
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole outputs into the
        // log.
        EXPECT_TRUE(kinetra_test::readBytes(target) == runTool(command + " " + quoted(sample) + " -o -").out)
            << command;
    }
    // A name that is a folder: refused, and no temporary file stays behind.
    const auto folder = dir.path() / "taken";
    std::filesystem::create_directory(folder);
    const ToolRun intoFolder = runTool("render " + quoted(sample) + " -o " + quoted(folder));
    EXPECT_EQ(intoFolder.status, 1);
    EXPECT_EQ(intoFolder.err, "kinetra-bvh: " + folder.string() + ": Is a directory\n");
    // The full listing is compared, so a leftover file of whatever name fails the test.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"bad.bvh", "dump.out", "render.out", "taken"}));
}

// A command interrupted while it writes its output file (SIGINT, SIGTERM,
// SIGHUP) ends by that signal, leaves the file that was there, and no
// temporary file.
TEST(Tool, InterruptedOutputLeavesNoTemporaryFile) {
    TempDir dir;
    // Large enough that writing the output takes a while; the signal has to arrive between the
    // creation of the temporary file and its end.
    const auto input = dir.file("long.bvh", kinetra_test::smallBvh(100000));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Written anew for each signal, so every round starts from the same earlier content.
        const auto output = dir.file("positions.csv", "earlier");
        // Built before the fork, so the child only has to pass on pointers to them.
        const std::string out = output.string(), in = input.string();
        // Forked directly rather than run through runTool, because the test needs the tool's own
        // process id and its own wait status; with a shell in between, the signal could reach the
        // shell instead.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child. A successful exec never returns, so _exit(127) is reached only when the
        // tool could not be started; it leaves without running the test program's own exit
        // handlers in the copy.
        if (child == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::execl(KINETRA_TOOL_PATH, KINETRA_TOOL_PATH, "positions", in.c_str(), "-o", out.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits for the temporary file, then interrupts the command.
        bool seen = false;
        int status = 0;
        // Up to 20000 rounds with a pause of 500 microseconds bound the wait at somewhat over 10
        // seconds; it ends earlier once the file is seen or the command is gone.
        for (int poll = 0; poll < 20000 && !seen; ++poll) {
            // The temporary file lies in the folder of the output, not in the system's temporary
            // folder, and is known by the start of its name. Changing that prefix in the tool
            // means changing it here.
            for (const std::string& name : folderNames(dir.path())) seen = seen || name.rfind(".kinetra-", 0) == 0;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
            // With WNOHANG waitpid returns 0 while the child runs, so only a child that has
            // already ended leaves the loop here.
            if (::waitpid(child, &status, WNOHANG) == child) break;
        }
        // Must stop the test: a child that ended in the loop has been reaped, and its process id
        // may no longer be signalled.
        ASSERT_TRUE(seen) << "the command ended before its temporary file was seen";
        ::kill(child, signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The tool must die of the signal itself, not exit with a code after cleaning up, so that
        // whoever started it can tell an interruption from a failure.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // Neither the temporary file nor a half-written output: only the input and the earlier
        // file remain.
        EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"long.bvh", "positions.csv"}));
        EXPECT_EQ(kinetra_test::readBytes(output), "earlier");
    }
}

// KINETRA_KERNEL forces a family's kernel, output unchanged; a name the
// family does not have is told once on stderr, and the fastest kernel runs.
TEST(Tool, KernelNamedInTheEnvironmentRunsOrIsToldOfOnce) {
    const std::string commands[] = {"convert " + quoted(sample) + " -o -", "positions " + quoted(sample)};
    std::vector<std::string> expected;
    // Recorded before the loop sets the variable, so these are the outputs of the default kernels.
    for (const std::string& command : commands) expected.push_back(runTool(command).out);
    // `err` runs parallel to `commands`: err[0] belongs to convert and err[1] to positions. An
    // empty string means that the command must print nothing on stderr.
    const struct Case {
        const char* value;
        std::string err[2];  // the start of each command's stderr
    } cases[] = {
        {"motion-run:values,motion-text:values,pose:frames", {"", ""}},
        {"motion-run:quick",
         {"kinetra: KINETRA_KERNEL: no motion-run kernel 'quick' (there are ",
          "kinetra: KINETRA_KERNEL: no motion-run kernel 'quick' (there are "}},
        {"pose:quick", {"", "kinetra: KINETRA_KERNEL: no pose kernel 'quick' (there are "}},  // convert poses nothing
    };
    // The variable is set in this process and reaches the tool through the shell's environment, so
    // it is unset again at the end of each case and does not touch the tests that follow.
    for (const Case& c : cases) {
        ::setenv("KINETRA_KERNEL", c.value, 1);
        for (std::size_t k = 0; k < std::size(commands); ++k) {
            SCOPED_TRACE(std::string(c.value) + ": " + commands[k]);
            const ToolRun run = runTool(commands[k]);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.out == expected[k]);
            const std::string& err = c.err[k];
            // Compares only the start, as the list of kernels after it depends on the build. For
            // an empty `err` this holds whatever was printed, so the next check, that both are
            // empty or neither is, does the work there.
            EXPECT_EQ(run.err.substr(0, err.size()), err);
            EXPECT_EQ(run.err.empty(), err.empty()) << run.err;
            // At most one line: the notice may not be repeated for each frame or thread that asks
            // for the kernel.
            EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        ::unsetenv("KINETRA_KERNEL");
    }
}

TEST(Tool, OutputThroughLinksAndPipesReachesWhatTheyName) {
    TempDir dir;
    const std::string expected = runTool("info " + quoted(sample)).out;
    // A symbolic link stays a link, and its target gets the text.
    const auto linked = dir.file("linked.txt", "earlier");
    // Output put in place by renaming a file over the given path would replace this link, so the
    // tool has to follow it to its target first.
    std::filesystem::create_symlink(linked, dir.path() / "link");
    EXPECT_EQ(runTool("info " + quoted(sample) + " -o " + quoted(dir.path() / "link")).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
    EXPECT_EQ(kinetra_test::readBytes(linked), expected);
    // A named pipe is written to, not replaced by a file.
    const auto pipe = dir.path() / "pipe";
    // A named pipe cannot be replaced or renamed over without cutting off its reader, so the text
    // must be written straight into it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto received = dir.path() / "received";
    // cat runs in the background because opening a pipe for writing blocks until a reader has
    // opened it. The tool's status is saved before `wait`, which would overwrite `$?`, and `wait`
    // lets cat finish before `received` is read.
    const std::string command = "cat " + quoted(pipe) + " >" + quoted(received) + " & '" + KINETRA_TOOL_PATH +
                                "' info " + quoted(sample) + " -o " + quoted(pipe) + "; status=$?; wait; exit $status";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(kinetra_test::readBytes(received), expected);
}

// Runs Python's own parser on `file`: csv.reader's rows, as a JSON array.
bool pythonParse(const std::string& program, const std::filesystem::path& file, nlohmann::json& result) {
    // False means that Python is not there or that the program failed on the file; the callers
    // skip their remaining checks in both cases.
    if (std::system("/usr/bin/python3 -c '' 2>/dev/null") != 0) return false;
    TempDir dir;
    const auto out = dir.path() / "parsed.json";
    // `program` stands between single quotes, so it may use only double quotes, and it must print
    // one JSON document to standard output.
    const std::string command = "/usr/bin/python3 -c '" + program + "' " + quoted(file) + " >" + quoted(out);
    if (std::system(command.c_str()) != 0) return false;
    result = nlohmann::json::parse(kinetra_test::readBytes(out));
    return true;
}

// Names a CSV writer must quote, and two nodes of the same name.
std::string awkwardNamesText() {
    std::string text = kinetra_test::smallBvh(2);
    // The comma and the double quotes are the characters that force quoting in CSV. The root and
    // the second joint end up with the very same name, so a header made of names alone would have
    // duplicate columns.
    text.replace(text.find("JOINT Chest"), 11, "JOINT Chest, upper");
    text.replace(text.find("JOINT Leg"), 9, "JOINT Leg \"left\"");
    text.replace(text.find("ROOT Hips"), 9, "ROOT Leg \"left\"");
    return text;
}

TEST(Tool, CsvQuotesNamesAndReadsBackWithPythonsCsvModule) {
    TempDir dir;
    const auto csvFile = dir.path() / "motion.csv";
    const ToolRun run =
        runTool("csv --tolerant -o " + quoted(csvFile) + " " + quoted(dir.file("names.bvh", awkwardNamesText())));
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json rows;
    // newline="" leaves the line ends to the csv module, as it needs them to treat quoted fields
    // properly.
    if (!pythonParse("import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\")))))",
                     csvFile, rows)) {
        GTEST_SKIP() << "CsvQuotesNamesAndReadsBackWithPythonsCsvModule: /usr/bin/python3 not found";
    }
    // The header and two frames.
    ASSERT_EQ(rows.size(), 3u);
    // The root and the second joint share a name: the node ids tell them apart.
    const std::vector<std::string> header = rows[0];
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(header[0], "time");
    // The suffix is the node's id: 1 for the root, 4 for the second joint, although the root comes
    // last in the list of nodes. Chest's name is unique, so its columns get no suffix. The quotes,
    // doubled in the file, come back single here.
    EXPECT_EQ(header[1], "Leg \"left\".Xposition#1");
    // Column 0 is the time and 1 to 6 are the root's six channels, so Chest starts at 7 and the
    // second joint at 10.
    EXPECT_EQ(header[7], "Chest, upper.Zrotation");
    EXPECT_EQ(header[10], "Leg \"left\".Zrotation#4");
    for (const auto& row : rows) EXPECT_EQ(row.size(), 13u);
    // The fixture's values rise by one from 0.5 through both frames: the first ends at 11.5 and
    // the second, with another 12 values, at 23.5. csv.reader gives text, hence the string.
    EXPECT_EQ(rows[2][12], "23.5");
}

TEST(Tool, JsonIsValidUtf8WhateverTheNamesBytes) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    // The byte e9 followed by "l" is no UTF-8 sequence, while the name below is proper UTF-8, so
    // one file tests both ways of writing a name.
    text.replace(text.find("JOINT Chest"), 11, "JOINT Jo\xe9l");  // Latin-1
    text.replace(text.find("JOINT Leg"), 9, "JOINT Zo\xc3\xab");  // UTF-8
    const auto file = dir.file("names.bvh", text);
    const ToolRun run = runTool("dump --tolerant " + quoted(file));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);  // throws on invalid UTF-8
    // The lone byte e9 is read as Latin-1, U+00E9, and written as c3 a9. The next name is already
    // UTF-8 and must not be converted a second time, which would double its bytes.
    EXPECT_EQ(json["nodes"][1]["name"], "Jo\xc3\xa9l");
    EXPECT_EQ(json["nodes"][3]["name"], "Zo\xc3\xab");
    // Python's json module reads it to the same names.
    const auto jsonFile = dir.file("dump.json", run.out);
    nlohmann::json names;
    if (!pythonParse("import json, sys; print(json.dumps([n[\"name\"] for n in json.load(open(sys.argv[1], "
                     "encoding=\"utf-8\"))[\"nodes\"]]))",
                     jsonFile, names)) {
        GTEST_SKIP() << "JsonIsValidUtf8WhateverTheNamesBytes: /usr/bin/python3 not found";
    }
    EXPECT_EQ(names[1], "Jo\xc3\xa9l");
    EXPECT_EQ(names[3], "Zo\xc3\xab");
}

TEST(Tool, FailuresComeWithTheLineAndAHint) {
    TempDir dir;
    std::string exponent = kinetra_test::smallBvh(1);
    exponent.replace(exponent.find("OFFSET 0.0 5.0 0.0"), 18, "OFFSET 0.0 5e0 0.0");
    std::string extraValue = kinetra_test::smallBvh(1);
    // Puts a thirteenth value on the last line of motion, before its newline, where the hierarchy
    // asks for twelve.
    extraValue.replace(extraValue.rfind('\n'), 1, " 7.5\n");
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // what follows the library's message
    };
    // The caret lines count columns: in "extra value" ten values of four bytes with their blank,
    // then "10.5 " and "11.5 ", make 40 + 10 = 50 blanks before the caret. The marker is as wide
    // as the word, so 7.5 gives one caret and two tildes. A hint follows only in the cases that
    // name one.
    const Case cases[] = {
        {"exponent", exponent,
         "  8 |     OFFSET 0.0 5e0 0.0\n"
         "    |                ^~~\n"
         "hint: this file reads with --tolerant (exponent-or-leading-point)\n"},
        {"extra value", extraValue,
         "  28 | 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5 7.5\n"
         "     | " +
             std::string(50, ' ') + "^~~\n"},
        {"empty", "", "hint: the file is empty\n"},
        // The end of the text far past the last word: the caret after it.
        {"blanks at the end", "HIERARCHY" + std::string(150, ' '), "  1 | HIERARCHY\n    |          ^\n"},
        {"not bvh", "hello world\n", "  1 | hello world\n    | ^~~~~\nhint: a BVH file starts with HIERARCHY\n"},
    };
    for (const Case& c : cases) {
        const auto file = dir.file(std::string(c.name) + ".bvh", c.text);
        const ToolRun run = runTool("tree " + quoted(file));
        EXPECT_EQ(run.status, 1) << c.name;
        const auto firstLineEnd = run.err.find('\n') + 1;
        // The line number differs between the cases, so only the text before it is compared here;
        // the excerpt compared next carries the number.
        EXPECT_EQ(run.err.substr(0, std::string("kinetra-bvh: " + file.string() + ": Lexing error at line ").size()),
                  "kinetra-bvh: " + file.string() + ": Lexing error at line ")
            << c.name;
        // Everything after the first line, exactly: a hint too many fails as surely as one
        // missing.
        EXPECT_EQ(run.err.substr(firstLineEnd), c.expected) << c.name;
    }
    const ToolRun folder = runTool("info " + quoted(dir.path()));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("\nreason: Is a directory (use check for folders)\n"), std::string::npos) << folder.err;
}

// A line far longer than a terminal's: a window of about 100 bytes around
// the column, marked "..." where it is cut, and the caret under the value.
TEST(Tool, LongLinesAreShownAsAWindow) {
    TempDir dir;
    const int frames = 40000;  // 12 channels: 1.9 MB of motion on one line
    std::string text = kinetra_test::smallBvh(1);
    // Removes the declared count, the frame time and the values, leaving the word MOTION to build
    // on.
    text.erase(text.find("Frames:"));
    text += "Frames: " + std::to_string(frames) + "\nFrame Time: 0.1\n";
    // Value number 240000 of 480000 is the one the strict reader refuses, so the excerpt has text
    // to cut on both sides.
    for (int v = 0; v < frames * 12; ++v) text += v == frames * 6 ? "1.5e0 " : "0.25 ";
    text += "\n";
    // All values stand on the last line and the text ends with its newline, so the number of
    // newlines is that line's number.
    const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const ToolRun run = runTool("info " + quoted(dir.file("long.bvh", text)));
    EXPECT_EQ(run.status, 1);
    const std::string number = std::to_string(line);
    std::string before, after;  // 40 bytes before the value, 55 after it
    for (int i = 0; i < 8; ++i) before += "0.25 ";
    for (int i = 0; i < 11; ++i) after += " 0.25";
    // The caret is preceded by 43 blanks: 3 for the "..." and 40 for the eight values before the
    // fault. The window itself is 40 + 5 + 55 = 100 bytes.
    const std::string expected = "  " + number + " | ..." + before + "1.5e0" + after + "...\n  " +
                                 std::string(number.size(), ' ') + " | " + std::string(43, ' ') +
                                 "^~~~~\nhint: this file reads with --tolerant (exponent-or-leading-point)\n";
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), expected);
    // Bounds the message as a whole, path included, so no part of it can grow with the length of
    // the line.
    EXPECT_LT(run.err.size(), 400u);
}

// Standard input is read into memory (no temporary file, so no usable
// temporary folder is needed) and diagnosed as a file is, line, caret and
// hints alike; a stream that cannot begin a BVH file ends at once.
TEST(Tool, StandardInputIsReadAndDiagnosedAsAFile) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    text.replace(text.find("OFFSET 0.0 5.0 0.0"), 18, "OFFSET 0.0 5e0 0.0");
    const auto file = dir.file("bad.bvh", text);
    const ToolRun named = runTool("tree " + quoted(file));
    const ToolRun piped = runTool("tree -", file.string());
    EXPECT_EQ(piped.status, 1);
    // "kinetra-bvh: -" is 14 characters long, so a search from index 14 finds the colon after the
    // dash and not the one after the program's name.
    EXPECT_EQ(piped.err.substr(0, piped.err.find(':', 14)), "kinetra-bvh: -");
    // The first lines differ in the name they give, "-" or the path; from the first newline on the
    // two must agree.
    EXPECT_EQ(piped.err.substr(piped.err.find('\n')), named.err.substr(named.err.find('\n')));
    EXPECT_NE(piped.err.find("^~~"), std::string::npos) << piped.err;

    TempDir other;
    const std::filesystem::path out = other.path() / "out";
    // TMPDIR names a folder that does not exist, so an attempt to spool the input there would
    // fail. Both streams go to `out`, so a stray warning breaks the comparison below as well.
    const std::string command = "TMPDIR=" + quoted(dir.path() / "none") + " '" + KINETRA_TOOL_PATH + "' tree - <" +
                                quoted(sample) + " >" + quoted(out) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << kinetra_test::readBytes(out);
    EXPECT_EQ(kinetra_test::readBytes(out), runTool("tree " + quoted(sample)).out);

    for (const char* source : {"yes |", "cat /dev/zero |"}) {
        const std::filesystem::path err = other.path() / "err";
        // The inner `sh -c` is there because timeout runs a single command, not a pipeline. A
        // pipeline's status is that of its last command, the tool, so the endless writer before it
        // does not affect the result.
        const std::string endless =
            std::string("timeout 60 sh -c \"") + source + " '" + KINETRA_TOOL_PATH + "' info - 2>" + quoted(err) + "\"";
        const int status = std::system(endless.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << source;
        EXPECT_EQ(WEXITSTATUS(status), 1) << source << " (124: timed out)";
        EXPECT_EQ(kinetra_test::readBytes(err).substr(0, 38), "kinetra-bvh: -: Lexing error at line 1") << source;
    }
    // The same endless bytes by name: a device has no size to go by, so this path too must give up
    // at the first bytes. Nothing limits the time of this run.
    const ToolRun zeros = runTool("info /dev/zero");
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err.substr(0, 47), "kinetra-bvh: /dev/zero: Lexing error at line 1.");
}

TEST(Tool, CheckOptions) {
    TempDir dir;
    dir.file("a.bvh", kinetra_test::smallBvh(2));
    // A name with a byte that is not UTF-8, so that the outputs below show how each of them writes
    // it.
    dir.file("b\xe9.bvh", "HIERARCHY\n");
    const ToolRun json = runTool("check --json " + quoted(dir.path()));
    EXPECT_EQ(json.status, 1);
    // With --json the reasons are in the objects, and nothing is repeated on stderr.
    EXPECT_EQ(json.err, "");
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> objects;
    // One complete object per line, so the output can be parsed as it arrives.
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 2u) << json.out;
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"path":")" + (dir.path() / "a.bvh").string() +
                                                R"(","outcome":"accepted","message":null,"warnings":[]})"));
    // In JSON the byte e9 becomes the UTF-8 for U+00E9, as node names do in a dump; the list for
    // people below writes the same byte as \xe9.
    EXPECT_EQ(objects[1]["path"], (dir.path() / "b\xc3\xa9.bvh").string());
    EXPECT_EQ(objects[1]["outcome"], "rejected");
    EXPECT_EQ(objects[1]["message"], "Lexing error at line 2.");

    const ToolRun quiet = runTool("check --quiet " + quoted(dir.path()));
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    // --quiet silences standard output only; the reasons still come on stderr.
    EXPECT_NE(quiet.err.find("Lexing error at line 2."), std::string::npos);
    const ToolRun list = runTool("check --list --no-timing " + quoted(dir.path()));
    // --no-timing leaves out the time taken, the part that changes between runs, so the whole
    // output can be compared.
    EXPECT_EQ(list.out, "accepted  " + (dir.path() / "a.bvh").string() + "\nrejected  " +
                            (dir.path() / "b\\xe9.bvh").string() +
                            ": Lexing error at line 2.\nread: 2 files, 0.0 MB\naccepted: 1\nrejected: 1\n"
                            "  1  Lexing error at line 2.\nwith --tolerant: 0 of the 1 rejected would be read\n");

    // No .bvh file, or no such path: usage errors, not rejected files.
    std::filesystem::create_directories(dir.path() / "empty");
    // The folder is not empty but holds nothing that counts as a BVH file, which is reported as a
    // mistake in the call.
    dir.file("empty/notes.txt", "");
    const ToolRun empty = runTool("check " + quoted(dir.path() / "empty"));
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "kinetra-bvh: no .bvh files under " + (dir.path() / "empty").string() + "\n");
    EXPECT_EQ(empty.out, "");
    const ToolRun missing = runTool("check " + quoted(dir.path() / "mistyped"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "kinetra-bvh: check: " + (dir.path() / "mistyped").string() + ": No such file or directory\n");
}

// What a file holds reaches a person's terminal with its control characters
// and the bytes that are not UTF-8 written as \xHH: a name or a faulty line
// cannot erase the error and print an "OK" of its own. The machine outputs
// keep the bytes as their formats have them.
TEST(Tool, NamesAndLinesFromTheFileCannotDriveATerminal) {
    TempDir dir;
    // Covers three kinds of bytes: ASCII controls, the pair c2 9b, which is valid UTF-8 but
    // encodes the control U+009B, and a lone fc, which is no UTF-8 at all. The closing carriage
    // return is not part of `shown`, as the outputs compared below end without it.
    const std::string attack = "Sp\x1b[2K\x1b[1A\x1b[32mOK: file accepted\x1b[0m\a \xc2\x9b \xfc\r";
    const std::string shown = "Sp\\x1b[2K\\x1b[1A\\x1b[32mOK: file accepted\\x1b[0m\\x07 \\xc2\\x9b \\xfc";
    std::string text = kinetra_test::readBytes(sample);
    text.replace(text.find("JOINT Spine"), 11, "JOINT " + attack);
    text.replace(text.find("JOINT Neck"), 10, "JOINT Nacken_\xc3\xa9");  // UTF-8: kept
    const auto file = dir.file("attack.bvh", text);
    // Looks only for ASCII controls, with the newline allowed. The cast matters where char is
    // signed: bytes from 0x80 up would be negative and count as below 0x20. The other escaped
    // bytes are covered by the searches for `shown`.
    const auto withNoControls = [](const std::string& output) {
        return std::none_of(output.begin(), output.end(),
                            [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f; });
    };

    const ToolRun strict = runTool("tree " + quoted(file));  // the faulty line, in strict mode
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(withNoControls(strict.err)) << strict.err;
    EXPECT_NE(strict.err.find("  6 |  JOINT " + shown + "\n"), std::string::npos) << strict.err;
    // The caret stands under the name's first word as shown.
    const std::string word = "Sp\\x1b[2K\\x1b[1A\\x1b[32mOK:";
    // The marker must count columns as printed: an escape byte takes one byte in the file but four
    // columns as \x1b. The word is 18 bytes long and 27 columns wide, so the caret is followed by
    // 26 tildes.
    EXPECT_NE(strict.err.find("\n    |  " + std::string(6, ' ') + "^" + std::string(word.size() - 1, '~') + "\n"),
              std::string::npos)
        << strict.err;

    const ToolRun tree = runTool("tree --tolerant " + quoted(file));
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_TRUE(withNoControls(tree.out)) << tree.out;
    EXPECT_NE(tree.out.find("\n  " + shown + "  offset ("), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find(" Nacken_\xc3\xa9  offset ("), std::string::npos) << tree.out;

    const ToolRun csv = runTool("csv --tolerant " + quoted(file));
    ASSERT_EQ(csv.status, 0) << csv.err;
    // CSV is for programs, so the escape bytes pass through unchanged.
    EXPECT_NE(csv.out.find("Sp\x1b[2K\x1b[1A"), std::string::npos);
    const ToolRun json = runTool("dump --json --tolerant " + quoted(file));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(nlohmann::json::accept(json.out));  // the name escaped as JSON escapes it:
    EXPECT_NE(
        json.out.find(R"("name":"Sp\u001b[2K\u001b[1A\u001b[32mOK: file accepted\u001b[0m\u0007 \u00c2\u009b \u00fc")"),
        std::string::npos);

    // File names: in info's summary, check's list and messages, the
    // read's failure.
    const auto named = dir.file("\x1b[2K\x1b[32mOK\x1b[0m.bvh", "HIERARCHY\n");
    const std::string namedShown = (dir.path() / "\\x1b[2K\\x1b[32mOK\\x1b[0m.bvh").string();
    for (const char* command : {"info", "check", "check --list --no-timing", "tree"}) {
        const ToolRun run = runTool(std::string(command) + " " + quoted(named));
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(withNoControls(run.out) && withNoControls(run.err)) << command << ":\n" << run.out << run.err;
        // Both streams are searched together, since the commands differ in where they put the
        // message.
        EXPECT_NE((run.out + run.err).find(namedShown + ": Lexing error at line 2."), std::string::npos)
            << command << ":\n"
            << run.out << run.err;
    }
    const auto good = dir.file("\x1b[31mgood.bvh", kinetra_test::smallBvh(1));
    const ToolRun info = runTool("info " + quoted(good));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind((dir.path() / "\\x1b[31mgood.bvh").string() + "\n", 0), 0u) << info.out;

    // convert tells what it renamed.
    const ToolRun convert =
        runTool("convert --tolerant --sanitize-names " + quoted(file) + " -o " + quoted(dir.path() / "out.bvh"));
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(withNoControls(convert.err)) << convert.err;
    // Only the start of the new name is checked, which leaves the exact replacement of the
    // remaining characters open.
    EXPECT_NE(convert.err.find("renamed '" + shown + "' to 'Sp_"), std::string::npos) << convert.err;
}

// A folder that cannot be listed is reported with the system's reason, and
// the files that can be read are still checked. A name longer than the
// system takes makes one that root cannot list either.
TEST(Tool, CheckReportsFoldersItCannotListWithTheReason) {
    TempDir dir;
    dir.file("a.bvh", kinetra_test::smallBvh(1));
    // Made one level at a time from the level above, since no path can name
    // the deepest ones; removed by rm, which walks it the same way.
    const std::string level(250, 'd');
    // Runs rm from its destructor, so the folders go even when an ASSERT returns early. Declared
    // after `dir`, it is destroyed first, before `dir` comes to its own end.
    struct Remove {
        std::string command;
        ~Remove() { (void)std::system(command.c_str()); }
    } removeDeep{"rm -rf " + quoted(dir.path() / level)};
    // The descent keeps one descriptor open, for the current level, and creates the next relative
    // to it, so the length of the full path never matters here.
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int i = 0; i < 18; ++i) {
        ASSERT_EQ(mkdirat(folder, level.c_str(), 0700), 0);
        const int below = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
        // Closed before the check on `below`, so a failing check does not leave the descriptor
        // open.
        close(folder);
        ASSERT_GE(below, 0);
        folder = below;
    }
    const int deepFile = openat(folder, "deep.bvh", O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(deepFile, 0);
    close(deepFile);
    close(folder);
    const ToolRun run = runTool("check --no-timing " + quoted(dir.path()));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(": File name too long\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no .bvh files"), std::string::npos) << run.err;
    // Only a.bvh is counted: a file below the point where listing stops is neither read nor
    // rejected, and the status 1 comes from the folder.
    EXPECT_NE(run.out.find("read: 1 files"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accepted: 1\n"), std::string::npos) << run.out;
    // Only the folder that cannot be listed: a problem, not "no .bvh files".
    const ToolRun deep = runTool("check " + quoted(dir.path() / level));
    // 1 and not 2: that nothing was found is no proof that nothing is there when a folder could
    // not be listed.
    EXPECT_EQ(deep.status, 1) << deep.err;
    EXPECT_NE(deep.err.find(": File name too long\n"), std::string::npos) << deep.err;

    // A path through a file names no folder: the system says so.
    const ToolRun through = runTool("check " + quoted(dir.path() / "a.bvh" / "b.bvh"));
    EXPECT_EQ(through.status, 2);
    EXPECT_EQ(through.err, "kinetra-bvh: check: " + (dir.path() / "a.bvh" / "b.bvh").string() + ": Not a directory\n");
}

TEST(Tool, CheckTellsWhyAFileOrFolderCouldNotBeRead) {
    if (geteuid() == 0)
        GTEST_SKIP() << "CheckTellsWhyAFileOrFolderCouldNotBeRead: running as root, which reads any file";
    TempDir dir;
    dir.file("a.bvh", kinetra_test::smallBvh(1));
    std::filesystem::create_directories(dir.path() / "locked");
    dir.file("locked/b.bvh", kinetra_test::smallBvh(1));
    const auto lockedFile = dir.file("c.bvh", kinetra_test::smallBvh(1));
    // With mode 0 the folder can be neither listed nor entered, so b.bvh inside stays unseen;
    // c.bvh is found but cannot be opened. The two failures come from different steps and have
    // different messages.
    ASSERT_EQ(chmod((dir.path() / "locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(lockedFile.c_str(), 0), 0);
    const ToolRun run = runTool("check " + quoted(dir.path()));
    const ToolRun alone = runTool("check " + quoted(dir.path() / "locked"));
    // Restored before the checks, so that the folder can be emptied again however they turn out.
    // c.bvh needs no such step, as removing a file depends on the rights of its folder.
    chmod((dir.path() / "locked").c_str(), 0700);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kinetra-bvh: " + (dir.path() / "locked").string() + ": Permission denied\n"),
              std::string::npos)
        << run.err;
    // check puts the reason on the same line as the message, where info starts a new line for it.
    EXPECT_NE(run.err.find("c.bvh'. reason: Permission denied\n"), std::string::npos) << run.err;
    EXPECT_EQ(alone.status, 1);  // not the usage error of a folder without .bvh files
}

// Each level of nesting: a joint with no channels and one child.
std::string nestedText(int depth) {
    std::string text = "HIERARCHY\nROOT J0\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 0\n";
    // Opens joints J1 to J(depth-1) inside each other, J0 being the root, so the end site lies at
    // level `depth`. As many closing braces follow further down.
    for (int d = 1; d < depth; ++d) text += "JOINT J" + std::to_string(d) + "\n{\nOFFSET 0.0 1.0 0.0\nCHANNELS 0\n";
    text += "End Site\n{\nOFFSET 0.0 1.0 0.0\n}\n";
    for (int d = 0; d < depth; ++d) text += "}\n";
    return text;
}

TEST(Tool, TreeOutputStaysProportionalToDeepNesting) {
    TempDir dir;
    // With two blanks per level and no limit, the indentation alone would come to about 25 MB for
    // 5000 levels; the bound below allows about 600 kB.
    const int depth = 5000;
    const ToolRun run = runTool("tree " + quoted(dir.file("deep.bvh", nestedText(depth))));
    ASSERT_EQ(run.status, 0) << run.err;
    // One line per joint and one for the end site.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), depth + 1);
    // At most 64 blanks of indentation and a depth marker per line.
    EXPECT_LT(run.out.size(), static_cast<std::size_t>(depth + 1) * 120);
    const std::string indent(64, ' ');
    // J32 is the last level indented in full, 32 times two blanks. From J33 on the indentation
    // stays at 64 and a marker gives the depth. A joint with no channels says "0 channels", an end
    // site "no channels".
    EXPECT_NE(run.out.find("\n" + indent + "J32  offset (0, 1, 0)  0 channels\n" + indent +
                           "[depth 33] J33  offset (0, 1, 0)  0 channels\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\n" + indent + "[depth 5000] End_Site  offset (0, 1, 0)  no channels\n"),
              std::string::npos);
}

TEST(Tool, InfoOfAFileWithoutMotion) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    text.erase(text.find("MOTION"));
    const ToolRun run = runTool("info " + quoted(dir.file("still.bvh", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    // The channel count comes from the hierarchy and is known without motion; only the line about
    // frames is replaced.
    EXPECT_NE(run.out.find("  channels per frame: 12\n  no motion section\n"), std::string::npos) << run.out;
}

// ---- Rest-pose guesses and the up axis of the pictures -----------------------

TEST(Tool, InfoTellsTheGuessedUpAxisHeightAndUnits) {
    const ToolRun run = runTool("info " + quoted(sample));
    ASSERT_EQ(run.status, 0) << run.err;
    // Axis and units are marked as guesses, since they are worked out from the rest pose and the
    // file does not state them.
    EXPECT_NE(run.out.find("  up axis: y (guess), rest-pose height: 157.8, units: cm (guess)\n"), std::string::npos)
        << run.out;
    // A lone bone has no head side and is no human's height.
    TempDir dir;
    const auto bone = dir.file("bone.bvh",
                               "HIERARCHY\nROOT A\n{\nOFFSET 0.0 0.0 0.0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET "
                               "0.0 10.0 0.0\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0.0\n");
    const ToolRun lone = runTool("info " + quoted(bone));
    // The height is still measured, 10 along the single bone, but the axis and the units are given
    // as unknown rather than guessed from too little.
    EXPECT_NE(lone.out.find("  up axis: unknown, rest-pose height: 10, units: unknown\n"), std::string::npos)
        << lone.out;
}

TEST(Tool, PicturesStandTheFigureUpByItsUpAxis) {
    // The sample turned Z up (x, y, z) -> (x, -z, y), under the same name in
    // another folder: drawn stood up, by the guess or by --up, it is the
    // sample's picture; drawn with --up y it is another.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "z");
    const auto turned = dir.path() / "z" / sample.filename();
    // Everything below depends on this file, so a failed conversion stops the test.
    ASSERT_EQ(runTool("convert " + quoted(sample) + " --up z -o " + quoted(turned)).status, 0);
    for (const char* command : {"render", "view"}) {
        SCOPED_TRACE(command);
        const ToolRun upright = runTool(std::string(command) + " " + quoted(sample) + " -o -");
        ASSERT_EQ(upright.status, 0) << upright.err;
        const ToolRun guessed = runTool(std::string(command) + " " + quoted(turned) + " -o -");
        const ToolRun given = runTool(std::string(command) + " " + quoted(turned) + " --up z -o -");
        const ToolRun lying = runTool(std::string(command) + " " + quoted(turned) + " --up y -o -");
        EXPECT_EQ(guessed.out, upright.out);
        EXPECT_EQ(given.out, upright.out);
        // Without this difference the equalities above would also hold for a tool that ignored the
        // up axis and for a conversion that turned nothing.
        EXPECT_NE(lying.out, upright.out);
        const ToolRun bad = runTool(std::string(command) + " " + quoted(turned) + " --up w -o -");
        // An unknown axis gives 1 here, not the 2 of the usage errors.
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find("--up: unknown axis 'w'"), std::string::npos) << bad.err;
    }
}

}  // namespace
