// kinetra-bvh convert's motion edits (--start/--end, --fps/--frame-time,
// --rotation-order) and kinetra-bvh join, run as a user runs them: the
// files they write against the library's edits, the line each tells on
// stderr, and the failures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_writer.h"
#include "test_support.h"
#include "tool_run.h"

using Kinetra_DataAccess::BvhFile;
using kinetra_test::TempDir;

namespace {

namespace fs = std::filesystem;

using Outcome = kinetra_test::ToolRun;
using kinetra_test::quoted;

// The arguments are one string of shell words, so paths inside it go through quoted() first, and
// the subcommand (convert or join) is its first word.
Outcome tool(const std::string& arguments) { return kinetra_test::runTool(arguments); }

// The tests both pass this path to the tool and build the expected messages from sample.string(),
// so the two spellings stay the same.
const fs::path sample = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

// The text the writer makes of `file`, as the tool writes it.
std::string written(const BvhFile& file) {
    Kinetra_DataAccess::BvhWriteOptions options;
    // The tests compare whole files byte for byte, so this option must match what the tool writes
    // with; a difference here would fail the comparisons even where the motion is right.
    options.addEndSites = true;
    std::ostringstream text;
    Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, text, "-", options);
    return text.str();
}

TEST(ToolEdits, ConvertWritesTheLibrarysEditsAndTellsEachInALine) {
    // The file's frame time prints as 0.033333, so its 6 frames span 5 steps, 0.166665 s. The
    // frame counts expected below follow from that span.
    const BvhFile file = Kinetra_DataAccess::readBvhFile(sample.string());  // 6 frames at 1/30 s
    struct Case {
        std::string options;
        BvhFile expected;
        std::vector<std::string> lines;
    };
    // Kept apart because the case with all the options builds its resampling and re-ordering on
    // top of it. Frames 1, 2 and 3, at about 0.033, 0.067 and 0.1 s, are the 3 that remain.
    const BvhFile cut = Kinetra_Animation::cutSeconds(file, 0.03, 0.1);
    std::vector<Case> cases;
    // 0.166665 s holds 9.9999 steps of 1/60 s, a hair short of 10, yet 11 frames are expected: the
    // count must not lose the last frame to the rounded frame time in the file.
    cases.push_back({"--fps 60",
                     Kinetra_Animation::resample(file, 1.0 / 60),
                     {"resampled from 0.033333 s to 0.0166667 s a frame: 6 frames -> 11\n"}});
    // --threads resamples on that many threads, the values the same.
    cases.push_back({"--fps 60 --threads 0",
                     Kinetra_Animation::resample(file, 1.0 / 60),
                     {"resampled from 0.033333 s to 0.0166667 s a frame: 6 frames -> 11\n"}});
    // 0.166665 s holds 3.3 steps of 0.05 s, so the frames fall at 0, 0.05, 0.1 and 0.15 s and the
    // rest of the span gets none.
    cases.push_back({"--frame-time 0.05",
                     Kinetra_Animation::resample(file, 0.05),
                     {"resampled from 0.033333 s to 0.05 s a frame: 6 frames -> 4\n"}});
    cases.push_back({"--rotation-order XYZ",
                     Kinetra_Animation::withRotationOrder(file, Kinetra_Animation::EulerOrder::XYZ),
                     {"rotation order XYZ: 17 joints re-ordered\n"}});
    cases.push_back({"--start 0.03 --end 0.1",
                     Kinetra_Animation::cutSeconds(file, 0.03, 0.1),
                     {"cut to 0.03 s - 0.1 s: 6 frames -> 3\n"}});
    // Cut, then resample, then re-order, whatever the order of the options.
    cases.push_back(
        {"--rotation-order ZYX --fps 60 --start 0.03 --end 0.1",
         Kinetra_Animation::withRotationOrder(Kinetra_Animation::resample(cut, 1.0 / 60),
                                              Kinetra_Animation::EulerOrder::ZYX),
         {"cut to 0.03 s - 0.1 s: 6 frames -> 3\n", "resampled from 0.033333 s to 0.0166667 s a frame: 3 frames -> 5\n",
          "rotation order ZYX: 17 joints re-ordered\n"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const fs::path output = dir.path() / "out.bvh";
        // A new directory for each case means the output can only come from this run.
        const Outcome run = tool("convert " + quoted(sample) + " " + c.options + " -o " + quoted(output));
        // Stops the test here, since without a successful run there is no output worth comparing.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(kinetra_test::readBytes(output), written(c.expected));
        std::string expected;
        // The tool puts the output path before each line, and the lines come in the order in which
        // the edits are made. The whole of stderr is compared, so an extra line fails too.
        for (const std::string& line : c.lines) expected += output.string() + ": " + line;
        EXPECT_EQ(run.err, expected);
    }
}

TEST(ToolEdits, ConvertRefusesRatesAndOrdersThatAreNone) {
    struct Case {
        std::string options, message;
        int status;
    };
    // Each message is the whole of stderr. A frame rate of 0 is refused under the option's name,
    // while a frame time of 0 or less gets the resampling's own message, its number with six
    // decimals. XXZ fails for repeating an axis, and the last case for ending before it starts.
    const std::vector<Case> cases = {
        {"--fps 0", "kinetra-bvh: " + sample.string() + ": --fps: the frame rate must be more than 0, not 0\n", 1},
        {"--frame-time 0",
         "kinetra-bvh: " + sample.string() +
             ": Cannot resample: the frame time must be more than 0 seconds, not 0.000000\n",
         1},
        {"--frame-time -0.5",
         "kinetra-bvh: " + sample.string() +
             ": Cannot resample: the frame time must be more than 0 seconds, not -0.500000\n",
         1},
        {"--rotation-order XXZ",
         "kinetra-bvh: " + sample.string() +
             ": Unknown rotation order 'XXZ': expected one of XYZ, XZY, YXZ, YZX, ZXY, ZYX\n",
         1},
        {"--start 0.2 --end 0.1", "kinetra-bvh: " + sample.string() + ": Cannot cut from 0.2 to 0.1 seconds\n", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Outcome run =
            tool("convert " + quoted(sample) + " " + c.options + " -o " + quoted(dir.path() / "out.bvh"));
        // Expectations rather than assertions, so one failing case does not hide the others; the
        // options are printed to tell which it was.
        EXPECT_EQ(run.status, c.status) << c.options;
        EXPECT_EQ(run.err, c.message) << c.options;
        EXPECT_FALSE(fs::exists(dir.path() / "out.bvh")) << c.options;
    }
    // Two options that exclude each other end with status 2, unlike the status 1 of the values
    // refused above.
    const Outcome both = tool("convert " + quoted(sample) + " --fps 30 --frame-time 0.1 -o -");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--fps excludes --frame-time"), std::string::npos) << both.err;
}

TEST(ToolEdits, JoinWritesTheClipsOneAfterAnother) {
    const BvhFile file = Kinetra_DataAccess::readBvhFile(sample.string());
    for (bool continueRoot : {false, true}) {
        TempDir dir;
        const fs::path output = dir.path() / "joined.bvh";
        // Joining a clip with itself rules out any difference of skeleton, so the result depends
        // on the joining alone.
        const Outcome run = tool("join " + quoted(sample) + " " + quoted(sample) + " " + quoted(sample) + " -o " +
                                 quoted(output) + (continueRoot ? " --continue-root" : ""));
        ASSERT_EQ(run.status, 0) << run.err;
        // The library takes pointers to the clips, here the same one three times, so file has to
        // outlive the call.
        EXPECT_EQ(kinetra_test::readBytes(output),
                  written(Kinetra_Animation::concatenate({&file, &file, &file}, continueRoot)));
        // 6 + 6 + 6 makes 18: no frame is dropped or added where two clips meet.
        EXPECT_EQ(run.err, output.string() + ": joined 3 files (6 + 6 + 6 frames" +
                               (continueRoot ? ", the root continued" : "") + "): 18 frames\n");
    }
}

TEST(ToolEdits, JoinRefusesClipsOfAnotherSkeleton) {
    TempDir dir;
    std::string text = kinetra_test::readBytes(sample);
    // Renames the first match only; 11 is the length of "JOINT Spine". Should the sample lose that
    // joint, find gives npos and replace throws, so the test cannot go on with two equal
    // skeletons.
    text.replace(text.find("JOINT Spine"), 11, "JOINT Chest");
    const fs::path other = dir.file("other.bvh", text);
    const Outcome run = tool("join " + quoted(sample) + " " + quoted(other) + " -o " + quoted(dir.path() / "out.bvh"));
    EXPECT_EQ(run.status, 1);
    // The message counts clips from 1 and lists their paths after the reason, in the order given
    // to join.
    EXPECT_EQ(run.err, "kinetra-bvh: join: Cannot join: joint 1 ('Spine' in clip 1) is 'Chest' in clip 2 (clips: 1 " +
                           sample.string() + " 2 " + other.string() + ")\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.bvh"));
}

}  // namespace
