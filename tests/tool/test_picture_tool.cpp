// kinetra-bvh render and view, run as a user runs them: sheets checked
// against our own posing, and bad input leaving no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "data_access/bvh_reader.h"
#include "svg_sheet.h"
#include "test_support.h"

using namespace kinetra_test;

namespace {

// One finished run of the tool: its exit code, or -1 when it did not exit normally, and everything
// it wrote to each stream.
struct ToolRun {
    int status;
    std::string out, err;
};

// The command goes through the shell, with both streams redirected into files of a fresh directory
// and read back afterwards. Standard input is /dev/null, so the tool cannot wait for the terminal.
// `arguments` is pasted in as it stands, so paths in it must be quoted by the caller.
ToolRun runTool(const std::string& arguments) {
    TempDir dir;
    const auto out = dir.path() / "out", err = dir.path() / "err";
    const std::string command = std::string("'") + KINETRA_TOOL_PATH + "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status from which the exit code must be unpacked. The -1 differs
    // from 0, 1 and 2, the codes expected in these tests, so a crash cannot pass for one of them.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(out), readBytes(err)};
}

// Keeps a path with spaces as one shell argument. The path itself must not contain a single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The expectations below rely on this file having six frames, 0 to 5, at about 0.0333 s each.
const std::filesystem::path sample = sourceDir() / "examples" / "walk_sample.bvh";

// The sample's world positions at `frame`, from the posing library.
std::vector<float> posedSample(int frame, std::vector<int>* parents) {
    // Parent indices are appended to `parents`, so the caller passes an empty vector. The result
    // holds three floats per joint, in the order of the skeleton's joints, narrowed from double
    // because onPlane takes floats.
    OwnedRecord record;
    // The report has to be filled by the read before the skeleton is built, since the skeleton
    // takes its channel kinds from it.
    Kinetra_DataAccess::BvhReadReport report;
    Kinetra_DataAccess::BvhReader::read(&record.data, sample.string(), {}, &report);
    const Kinetra_Animation::BvhSkeleton skeleton(record.data, report.channelKinds);
    for (const auto& joint : skeleton.joints()) parents->push_back(joint.parent);
    const std::vector<double> positions = Kinetra_Animation::worldPositions(skeleton, record.data, frame);
    return std::vector<float>(positions.begin(), positions.end());
}

TEST(RenderCommand, SheetShowsTheSamplePosedAtTheFrameAsked) {
    // Frame 0 alone would not show whether --frame is obeyed, so a later frame is rendered too.
    for (const int frame : {0, 4}) {
        TempDir dir;
        const auto svg = dir.path() / "walk.svg";
        const ToolRun run = runTool("render " + quoted(sample) + " -o " + quoted(svg) + " --frame " +
                                    std::to_string(frame) + " --labels");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<int> parents;
        const std::vector<float> posed = posedSample(frame, &parents);
        const Sheet sheet = parseSheet(readBytes(svg));
        ASSERT_EQ(sheet.panels.size(), 3u);
        double scale = 0;
        for (const Panel& panel : sheet.panels) {
            SCOPED_TRACE(panel.view + ", frame " + std::to_string(frame));
            const auto bones = withClass(panel, "line", "bone");
            // A bone joins a joint to its parent, so the expected number is that of the joints
            // with a parent; roots have a negative one.
            EXPECT_EQ(bones.size(), static_cast<std::size_t>(
                                        std::count_if(parents.begin(), parents.end(), [](int p) { return p >= 0; })));
            const auto at = markers(panel);
            // Fatal, because the fit below needs a full set of points to mean anything.
            ASSERT_EQ(at.size(), parents.size());
            std::vector<std::pair<double, double>> plane, drawn;
            for (const auto& [joint, point] : at) {
                // The marker's joint index picks the posed position, three floats per joint, so
                // this also checks that markers are numbered as the library numbers joints.
                plane.push_back(onPlane(panel.view, posed.data() + 3 * joint));
                drawn.push_back(point);
            }
            const Fit fit = fitPlane(plane, drawn);
            EXPECT_GT(fit.scaleX, 0);
            // SVG's y axis points down while the skeleton's points up, so an undistorted drawing
            // has vertical scale equal in size and opposite in sign.
            EXPECT_NEAR(fit.scaleY, -fit.scaleX, 1e-3);
            EXPECT_LT(fit.worst, 0.01);
            // The first panel sets the scale, 0 meaning not set yet, and the others must match it
            // so that the views can be compared by eye.
            if (scale == 0) scale = fit.scaleX;
            EXPECT_NEAR(fit.scaleX, scale, 1e-3);
        }
        std::string caption;
        for (const Element& e : sheet.outside) {
            if (e.hasClass("caption")) caption = e.text;
        }
        // The bytes C2 B7 are a middle dot in UTF-8. The time is frame times frame time: 4 x
        // 0.0333 gives 0.133 s.
        EXPECT_EQ(caption, "walk_sample.bvh  \xC2\xB7  frame " + std::to_string(frame) + "  \xC2\xB7  " +
                               (frame ? "0.133 s" : "0.000 s") + "  \xC2\xB7  6 frames");
    }
}

TEST(RenderCommand, OptionsShapeTheSheet) {
    // With "-o -" the sheet goes to standard output, so it is read from the run and not from a
    // file. The views are asked for in another order than front, side, top, to show that the
    // panels follow the list.
    const ToolRun views = runTool("render " + quoted(sample) + " -o - --views top,front --size 500x300");
    ASSERT_EQ(views.status, 0) << views.err;
    const Sheet sheet = parseSheet(views.out);
    ASSERT_EQ(sheet.panels.size(), 2u);
    EXPECT_EQ(sheet.panels[0].view, "top");
    EXPECT_EQ(sheet.panels[1].view, "front");
    // The raw text is searched because a Sheet holds only what is inside the root element, not the
    // root's own width and height.
    EXPECT_NE(views.out.find("width=\"500\" height=\"300\""), std::string::npos);

    const ToolRun paths = runTool("render " + quoted(sample) + " -o - --trajectory");
    ASSERT_EQ(paths.status, 0) << paths.err;
    const Sheet trajectory = parseSheet(paths.out);
    // No --views is given here, so the single panel is the trajectory sheet's own default.
    ASSERT_EQ(trajectory.panels.size(), 1u);
    EXPECT_EQ(withClass(trajectory.panels[0], "line", "path").size(), 5u);  // 6 frames, 1 root
}

// Negative frames count from the end, as --frames does elsewhere.
TEST(RenderCommand, NegativeFramesCountFromTheEnd) {
    for (const char* more : {"", " --trajectory"}) {
        // With six frames a negative number n means frame 6 + n: -1 is 5, -3 is 3, and -6 is 0,
        // the lowest one allowed.
        for (const auto& [negative, frame] : {std::pair{-1, 5}, std::pair{-6, 0}, std::pair{-3, 3}}) {
            const ToolRun counted =
                runTool("render " + quoted(sample) + " -o - --frame " + std::to_string(negative) + more);
            ASSERT_EQ(counted.status, 0) << counted.err;
            const ToolRun plain = runTool("render " + quoted(sample) + " -o - --frame " + std::to_string(frame) + more);
            // The whole output is compared byte for byte, so the caption too must show the
            // resolved frame and not the negative number.
            EXPECT_EQ(counted.out, plain.out) << negative << more;
        }
    }
}

// A strict file whose root stands 4e15 from the origin, 1 unit tall: the top
// view's grid step is below the spacing of doubles there.
TEST(RenderCommand, AJointFarFromTheOriginGivesASheet) {
    TempDir dir;
    const auto far = dir.file("far.bvh",
                              "HIERARCHY\nROOT Hips\n{\n\tOFFSET 0.0 0.0 0.0\n\tCHANNELS 3 Xposition Yposition "
                              "Zposition\n\tEnd Site\n\t{\n\t\tOFFSET 0.0 1.0 0.0\n\t}\n}\nMOTION\nFrames: 1\nFrame "
                              "Time: 0.033333\n4000000000000000.0 0.0 0.0\n");
    // Neighbouring doubles near 4e15 are 0.5 apart, so adding a much smaller step leaves the value
    // unchanged and a loop that counts on it would not end. Both orders and the top view alone are
    // tried, so the result cannot depend on which panel is drawn first.
    for (const char* views : {"top,front", "front,top", "top"}) {
        const ToolRun run = runTool("render " + quoted(far) + " -o - --views " + views);
        ASSERT_EQ(run.status, 0) << views << ": " << run.err;
        const Sheet sheet = parseSheet(run.out);
        // A comma in the list means two views were asked for.
        EXPECT_EQ(sheet.panels.size(), std::string(views).find(',') == std::string::npos ? 1u : 2u);
    }
}

TEST(PictureCommands, AFileWithoutMotionShowsItsRestPose) {
    TempDir dir;
    std::string text = readBytes(sample);
    // Cuts everything from the MOTION keyword to the end, leaving only the hierarchy. The sample
    // must contain the word, as erase throws when given npos.
    text.erase(text.find("MOTION"));
    const auto still = dir.file("still.bvh", text);
    const ToolRun sheet = runTool("render " + quoted(still) + " -o -");
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    const Sheet parsed = parseSheet(sheet.out);
    ASSERT_EQ(parsed.panels.size(), 3u);
    // The rest pose: the root at its OFFSET (0, 93.5, 0), the head above it.
    const auto front = markers(parsed.panels[0]);
    // A smaller y is higher on the sheet, so joint 4 is drawn above the root.
    EXPECT_LT(front.at(4).second, front.at(0).second);
    // The rest pose counts as one frame, number 0, so asking for frame 1 is bad input (exit 1) and
    // not a usage error (exit 2).
    EXPECT_EQ(runTool("render " + quoted(still) + " -o - --frame 1").status, 1);
    const ToolRun page = runTool("view " + quoted(still) + " -o -");
    ASSERT_EQ(page.status, 0) << page.err;
    // The comma after the 1 keeps the search from matching a count such as 10.
    EXPECT_NE(page.out.find("\"frameCount\":1,"), std::string::npos);
}

// Each command is wrong in its options alone: a missing output, an unknown view, a size too small
// or not a size, a frame that is no integer or is empty, or an option that view does not take.
TEST(PictureCommands, UsageErrorsExitTwo) {
    for (const char* arguments :
         {"render FILE", "render FILE -o x.svg --views front,back", "render FILE -o x.svg --size 10x10",
          "render FILE -o x.svg --size wide", "render FILE -o x.svg --frame abc", "render FILE -o x.svg --frame 1.5",
          "render FILE -o x.svg --frame ''", "view FILE", "view FILE -o x.html --frame 1"}) {
        std::string command = arguments;
        // FILE becomes the valid sample, so a failure can only come from the options.
        command.replace(command.find("FILE"), 4, quoted(sample));
        const ToolRun run = runTool(command);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.err;
        // The relative names resolve in the directory the tests run from, which the tool inherits.
        // A file of either name already there would fail this check.
        EXPECT_FALSE(std::filesystem::exists("x.svg") || std::filesystem::exists("x.html")) << arguments;
    }
}

TEST(PictureCommands, BadInputGivesTheReadersMessageAndNoOutputFile) {
    TempDir dir;
    const auto broken = dir.file("broken.bvh", "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n}\n");
    const auto missing = dir.path() / "missing.bvh";
    struct Case {
        const char* command;
        std::filesystem::path input;
        const char* extra;
        std::string message;
    };
    // The sample's frames run from 0 to 5, or from -6 to -1 counted backwards, so 6 and -7 are the
    // first values out of range on each side.
    const std::vector<Case> cases = {
        {"render", broken, "", "Lexing error at line 4."},
        {"view", broken, "", "Lexing error at line 4."},
        {"render", missing, "", "Failed to open file"},
        {"view", missing, "", "Failed to open file"},
        {"render", sample, "--frame 6", "frame 6 is past the last frame, 5"},
        {"render", sample, "--frame -7", "frame -7 is before the first frame, -6"},
    };
    for (const Case& c : cases) {
        // Each case runs twice: without an output file, where none may appear, and with one, whose
        // content must survive the failed run.
        for (const bool existing : {false, true}) {
            const auto output = dir.path() / (std::string("out.") + c.command);
            if (existing) writeBytes(output, "earlier");
            const ToolRun run =
                runTool(std::string(c.command) + " " + quoted(c.input) + " -o " + quoted(output) + " " + c.extra);
            SCOPED_TRACE(std::string(c.command) + " " + c.input.filename().string() + " " + c.extra);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            // The message belongs on the error stream alone, since standard output may be carrying
            // a sheet or page.
            EXPECT_EQ(run.out, "");
            if (existing) EXPECT_EQ(readBytes(output), "earlier") << "an earlier output was touched";
            else EXPECT_FALSE(std::filesystem::exists(output));
            // Cases with the same command share an output name, so it is removed before the next
            // pass expects it to be absent.
            std::filesystem::remove(output);
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                // Searching backwards from position 0 can match only at the start of the name. An
                // entry beginning with ".kinetra-" would be a leftover of the failed run.
                EXPECT_EQ(entry.path().filename().string().rfind(".kinetra-", 0), std::string::npos) << entry.path();
            }
        }
    }
}

TEST(ViewCommand, WritesOnePageAndAddPositionsChangesThePose) {
    // Arm has x offset 10 and x channel 1, so it stands 1 from its parent when the channel
    // replaces the offset and 11 when it is added.
    TempDir dir;
    // A joint with position channels: replaced or added, its place differs.
    const auto file = dir.file("slide.bvh",
                               "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.0 90.0 0.0\n  CHANNELS 3 Xposition Yposition "
                               "Zposition\n  JOINT Arm\n  {\n    OFFSET 10.0 0.0 0.0\n    CHANNELS 3 Xposition "
                               "Yposition Zposition\n    End Site\n    {\n      OFFSET 5.0 0.0 0.0\n    }\n  }\n}\n"
                               "MOTION\nFrames: 2\nFrame Time: 0.1\n0.0 90.0 0.0 1.0 2.0 3.0\n"
                               "1.0 90.0 0.0 1.0 2.0 3.0\n");
    const ToolRun replaced = runTool("view " + quoted(file) + " -o -");
    const ToolRun added = runTool("view " + quoted(file) + " -o - --add-positions");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    ASSERT_EQ(added.status, 0) << added.err;
    // rfind with position 0 tests the start of the text, so nothing may come before the doctype.
    EXPECT_EQ(replaced.out.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(replaced.out, added.out);

    const auto page = dir.path() / "walk.html";
    // Written to a file this time, so standard output has to stay empty.
    const ToolRun run = runTool("view " + quoted(sample) + " -o " + quoted(page));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The sample's page is the player and a few kilobytes of positions.
    EXPECT_LT(std::filesystem::file_size(page), 32u * 1024);
}

TEST(ViewCommand, PlaysSeveralFilesOnOnePageAndFailsOnAnyOne) {
    TempDir dir;
    const auto still = dir.file("still.bvh",
                                "HIERARCHY\nROOT Hips\n{\n  OFFSET 0.0 90.0 0.0\n  CHANNELS 3 Xposition Yposition "
                                "Zposition\n  End Site\n  {\n    OFFSET 0.0 10.0 0.0\n  }\n}\nMOTION\nFrames: 3\n"
                                "Frame Time: 0.1\n0.0 90.0 0.0\n1.0 90.0 0.0\n2.0 90.0 0.0\n");
    const ToolRun two = runTool("view " + quoted(sample) + " " + quoted(still) + " -o -");
    ASSERT_EQ(two.status, 0) << two.err;
    // Both clips, in the order given, each with its own frame count and time.
    const std::size_t first = two.out.find("\"frameCount\":6,\"frameTime\":0.03333");
    // Both searches leave the last number open, so 0.03333 also matches a value written with more
    // digits.
    const std::size_t second = two.out.find("\"frameCount\":3,\"frameTime\":0.1");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(two.out.find("<title>walk_sample.bvh, still.bvh - kinetra-bvh view</title>"), std::string::npos)
        << two.out.substr(0, 400);

    // The first input is good and the second is missing. One bad file fails the whole run, its
    // name is in the message, and no page with only the good clip is written.
    const auto output = dir.path() / "two.html";
    const ToolRun broken =
        runTool("view " + quoted(sample) + " " + quoted(dir.path() / "missing.bvh") + " -o " + quoted(output));
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("missing.bvh: Failed to open file"), std::string::npos) << broken.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
