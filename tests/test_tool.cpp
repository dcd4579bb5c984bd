// The kinetra-bvh tool, run as a user runs it, on fixtures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "data_access/bvh_reader.h"
#include "test_support.h"

using kinetra_test::OwnedRecord;
using kinetra_test::TempDir;

namespace {

// `status` is the exit code, or -1 when the command did not exit normally.
struct ToolRun {
    int status;
    std::string out, err;
};

// The command goes through the shell, so paths in `arguments` must be quoted. Output and errors go
// to separate files, which are read before `dir` is destroyed and removes them. Input from
// /dev/null keeps the tool from waiting on a terminal.
ToolRun runTool(const std::string& arguments) {
    TempDir dir;
    const auto out = dir.path() / "out", err = dir.path() / "err";
    const std::string command = std::string("'") + KINETRA_TOOL_PATH + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, kinetra_test::readBytes(out), kinetra_test::readBytes(err)};
}

// Single quotes keep blanks and shell characters literal; the path itself must not contain a
// single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Initialised before main runs. This depends on no other global object, as sourceDir builds its
// path from a macro.
const std::filesystem::path sample = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

// The library reads the same file directly, and its record is the reference for the tool's JSON.
TEST(Tool, JsonDumpMatchesTheRecordFieldByField) {
    const ToolRun run = runTool("dump --json " + quoted(sample));
    // Stops here on failure, with the tool's error text shown, rather than parsing output that may
    // be empty.
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    OwnedRecord record;
    Kinetra_DataAccess::BvhReader::read(&record.data, sample.string());
    // The sizes must agree before the loop indexes both lists; the motion values below are guarded
    // in the same way.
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
        // JSON numbers are held as doubles. Narrowing to float before comparing demands that the
        // printed digits lead back to exactly the same float.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(entry["offset"][k].get<float>(), node.offset[k]);
    }
    EXPECT_EQ(json["frameCount"], record->getFrameCount());
    EXPECT_EQ(json["motionDataStride"], record->getMotionDataStride());
    EXPECT_EQ(json["frameTime"].get<float>(), record->getFrameTime());
    ASSERT_EQ(json["motionData"].size(), static_cast<std::size_t>(record->getMotionDataSize()));
    for (int i = 0; i < record->getMotionDataSize(); ++i) {
        EXPECT_EQ(json["motionData"][static_cast<std::size_t>(i)].get<float>(), record->getMotionData()[i]) << i;
    }
}

TEST(Tool, JsonDumpWithoutMotionHasNull) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    // Erases from MOTION to the end of the text, leaving a file with a hierarchy only.
    text.erase(text.find("MOTION"));
    const ToolRun run = runTool("dump --json " + quoted(dir.file("still.bvh", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_TRUE(json["motionData"].is_null());
    // Without a motion section the frame count is -1, which differs from a motion section with 0
    // frames.
    EXPECT_EQ(json["frameCount"], -1);
    // Nodes are listed in the order they close, so the end site inside Chest comes before Chest
    // and the root.
    EXPECT_EQ(json["nodes"][0]["name"], "End_Site");
}

TEST(Tool, CsvHasARowPerFrameAndAColumnPerChannel) {
    const ToolRun run = runTool("csv " + quoted(sample));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        // A row has one column more than it has commas: 54 channels and the time make 55.
        const auto columns = std::count(line.begin(), line.end(), ',') + 1;
        EXPECT_EQ(columns, 55) << "row " << rows;
        if (rows == 0) {
            // Named by channel kind, the sample's CHANNELS lines listing as many as they count.
            EXPECT_EQ(line.substr(0, 35), "time,Hips.Xposition,Hips.Yposition,");
        }
        ++rows;
    }
    // The header and the sample's 6 frames.
    EXPECT_EQ(rows, 7);
}

TEST(Tool, InfoAndTreeDescribeTheSample) {
    const ToolRun info = runTool("info " + quoted(sample));
    ASSERT_EQ(info.status, 0);
    // The counts fit together: the root has 6 of the 54 channels, which leaves 48 for the 16
    // joints.
    EXPECT_NE(info.out.find("roots: 1, joints: 16, end sites: 5"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("channels per frame: 54"), std::string::npos);
    EXPECT_NE(info.out.find("frames: 6, frame time: 0.033333 s"), std::string::npos);
    const ToolRun tree = runTool("tree " + quoted(sample));
    ASSERT_EQ(tree.status, 0);
    EXPECT_EQ(tree.out.substr(0, tree.out.find('\n')),
              "Hips  offset (0, 93.5, 0)  channels 0-5 Xposition Yposition Zposition Zrotation Xrotation Yrotation");
    // The line feeds at both ends pin the whole line, including its indentation of ten blanks.
    EXPECT_NE(tree.out.find("\n          End_Site  offset (0, 16.5, 0)  no channels\n"), std::string::npos) << tree.out;
}

// Every command that reads a single file must report a read failure alike: exit status 1 and the
// library's message after the tool's name and the path.
TEST(Tool, FailingFileGivesTheLibrarysMessage) {
    TempDir dir;
    const auto bad = dir.file("bad.bvh", "HIERARCHY\nROOT Left-Arm\n");
    for (const std::string command : {"info", "tree", "csv", "dump --json"}) {
        const ToolRun run = runTool(command + " " + quoted(bad));
        EXPECT_EQ(run.status, 1) << command;
        // Only the first line of the error output is compared, with its line feed. If there is no
        // line feed, npos + 1 wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "kinetra-bvh: " + bad.string() + ": Lexing error at line 2.\n")
            << command;
    }
    // info goes on with the other files.
    const ToolRun run = runTool("info " + quoted(bad) + " " + quoted(sample));
    // One failing file is enough for status 1, even though the sample after it was read and
    // described.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("channels per frame: 54"), std::string::npos);
    const ToolRun missing = runTool("info " + quoted(dir.path() / "none.bvh"));
    // Here the whole error output is compared, so the message with the system's reason must be all
    // there is.
    EXPECT_EQ(missing.err, "kinetra-bvh: " + (dir.path() / "none.bvh").string() + ": Failed to open file:  '" +
                               (dir.path() / "none.bvh").string() + "'.\nreason: No such file or directory\n");
}

// The folder is searched with its subfolders and the extension matched in either case: a.bvh,
// sub/b.BVH and sub/c.bvh make 3 files, while notes.txt is not counted.
TEST(Tool, CheckSummarisesAFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    dir.file("a.bvh", kinetra_test::smallBvh(2));
    dir.file("sub/b.BVH", kinetra_test::smallBvh(1));
    dir.file("sub/c.bvh", "HIERARCHY\n");
    dir.file("notes.txt", "not a bvh file");
    const ToolRun run = runTool("check " + quoted(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("read: 3 files"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("accepted: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("rejected: 1\n  1  Lexing error at line 2.\nwith --tolerant: 0 of the 1 rejected would be read\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "kinetra-bvh: " + (dir.path() / "sub" / "c.bvh").string() + ": Lexing error at line 2.\n");
    // With the one rejected file gone, the same folder gives status 0.
    std::filesystem::remove(dir.path() / "sub" / "c.bvh");
    EXPECT_EQ(runTool("check " + quoted(dir.path())).status, 0);
}

// A file only the tolerant dialect reads: integers for decimals, a name with
// a colon and a blank, a nan, and one frame more than declared.
std::string tolerantOnlyText() {
    std::string text = kinetra_test::smallBvh(2);
    text.replace(text.find("OFFSET 0.0 5.0 0.0"), 18, "OFFSET 0 5 0");
    text.replace(text.find("JOINT Leg"), 9, "JOINT mixamorig:Left Leg");
    text.replace(text.find("Frames: 2"), 9, "Frames: 1");
    text.replace(text.find("0.5 1.5"), 7, "nan 1.5");
    return text;
}

TEST(Tool, TolerantDumpHasKindsWarningsAndNonFiniteStrings) {
    TempDir dir;
    const auto file = dir.file("tolerant.bvh", tolerantOnlyText());
    // The strict read must refuse the file first, or the tolerant run would show nothing.
    EXPECT_EQ(runTool("dump --json " + quoted(file)).status, 1);
    const ToolRun run = runTool("dump --json --tolerant " + quoted(file));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // Closing order puts Leg fourth, after Chest's end site, Chest and Leg's own end site; the
    // root is last, at index 4.
    EXPECT_EQ(json["nodes"][3]["name"], "mixamorig:Left Leg");
    EXPECT_EQ(json["nodes"][4]["channelKinds"],
              nlohmann::json::parse(R"(["Xposition","Yposition","Zposition","Zrotation","Xrotation","Yrotation"])"));
    // An end site has an empty list, not null.
    EXPECT_EQ(json["nodes"][0]["channelKinds"], nlohmann::json::array());
    // JSON has no number for nan, so it is written as a string.
    EXPECT_EQ(json["motionData"][0], "nan");
    // The count is of the frames found, 2, not the 1 that the file declares.
    EXPECT_EQ(json["frameCount"], 2);
    EXPECT_EQ(json["warnings"], nlohmann::json::parse(R"([
        {"kind":"integer-for-decimal","line":8,"count":3},
        {"kind":"unusual-name","line":15,"count":1},
        {"kind":"nan-or-inf","line":28,"count":1},
        {"kind":"frame-count","line":29,"count":1}])"));
    // A strict dump has the kinds but no warnings.
    const auto strict = nlohmann::json::parse(runTool("dump --json " + quoted(sample)).out);
    EXPECT_FALSE(strict.contains("warnings"));
    // The last node listed is the root, with its 6 channels.
    EXPECT_EQ(strict["nodes"].back()["channelKinds"].size(), 6u);
}

TEST(Tool, TolerantInfoAndCheckTellWhatWasTolerated) {
    TempDir dir;
    dir.file("a.bvh", kinetra_test::smallBvh(2));
    const auto file = dir.file("b.bvh", tolerantOnlyText());
    const ToolRun info = runTool("info --tolerant " + quoted(file));
    ASSERT_EQ(info.status, 0) << info.err;
    // `info` counts occurrences within the file, and the wording changes between "3 times" and "1
    // time".
    EXPECT_NE(info.out.find("  tolerated: integer-for-decimal (first at line 8, 3 times)\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("  tolerated: frame-count (first at line 29, 1 time)\n"), std::string::npos);
    const ToolRun check = runTool("check --tolerant " + quoted(dir.path()));
    EXPECT_EQ(check.status, 0) << check.err;
    // `check` counts files rather than occurrences: the three integers in b.bvh make 1 file.
    EXPECT_NE(check.out.find("accepted: 2\n  tolerated integer-for-decimal: 1 file\n"), std::string::npos)
        << check.out;
    const ToolRun strict = runTool("check " + quoted(dir.path()));
    EXPECT_EQ(strict.status, 1);
    // A strict run still fails with status 1, but tells that the tolerant dialect would read the
    // rejected file.
    EXPECT_NE(strict.out.find("with --tolerant: 1 of the 1 rejected would be read\n"), std::string::npos)
        << strict.out;
}

TEST(Tool, CsvNamesColumnsByIndexWhereKindsDoNotMatchTheCount) {
    TempDir dir;
    std::string text = kinetra_test::smallBvh(1);
    // The first match is Chest's line, which now counts 3 channels but names one. Leg's identical
    // line stays as it was.
    text.replace(text.find("CHANNELS 3 Zrotation Xrotation Yrotation"), 40, "CHANNELS 3 Zrotation");
    const ToolRun run = runTool("csv " + quoted(dir.file("short.bvh", text)));
    ASSERT_EQ(run.status, 0) << run.err;
    // The fallback to indexes applies per node: Chest gets 0 to 2, its one listed kind unused,
    // while Hips and Leg keep their names.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "time,Hips.Xposition,Hips.Yposition,Hips.Zposition,Hips.Zrotation,Hips.Xrotation,Hips.Yrotation,"
              "Chest.0,Chest.1,Chest.2,Leg.Zrotation,Leg.Xrotation,Leg.Yrotation");
}

TEST(Tool, UsageErrorsHelpAndVersion) {
    struct Case {
        const char* arguments;
        int status;
    };
    // Wrong usage gives status 2, apart from the 1 of a file that fails. The cases are no command,
    // an unknown one, a missing file or folder, one file too many, an unknown option, and an
    // option that belongs to another command.
    for (const Case& c : {Case{"", 2}, Case{"frobnicate x", 2}, Case{"tree", 2}, Case{"tree a b", 2},
                          Case{"dump", 2}, Case{"info --bogus x", 2}, Case{"check", 2}, Case{"tree --json x", 2}}) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // The usage text goes to the error output; help that was asked for goes to standard output
        // with status 0.
        EXPECT_NE(run.err.find("usage: kinetra-bvh"), std::string::npos) << c.arguments;
    }
    const ToolRun help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"info", "tree", "dump", "csv", "check"}) {
        // The line feed and two blanks in front and the blank behind match a command's own entry
        // in the list, not a mention of the word elsewhere.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        // Each command has its own help, naming its arguments and -o.
        const ToolRun own = runTool(std::string(command) + " --help");
        EXPECT_EQ(own.status, 0) << command;
        EXPECT_NE(own.out.find(std::string("kinetra-bvh ") + command + " [OPTIONS]"), std::string::npos) << own.out;
        EXPECT_NE(own.out.find("-o,--output FILE"), std::string::npos) << own.out;
        EXPECT_NE(own.out.find("--tolerant"), std::string::npos) << own.out;
    }
    for (const char* flag : {"--version", "-V"}) {
        const ToolRun version = runTool(flag);
        EXPECT_EQ(version.status, 0);
        // The whole output is compared, so a change of the tool's version must be made here too.
        EXPECT_EQ(version.out, "kinetra-bvh 0.1.0\n");
    }
}

}  // namespace
