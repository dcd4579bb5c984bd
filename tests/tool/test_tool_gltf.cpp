// kinetra-bvh gltf, run as a user runs it: the file it writes is the
// library's export of the file read with the options given, it tells what
// it wrote in one line, and it refuses bad options and outputs leaving no
// file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "animation/bvh_skeleton_edits.h"
#include "data_access/bvh_file.h"
#include "interchange/gltf_export.h"
#include "test_support.h"
#include "tool_run.h"

using Kinetra_Interchange::GltfExportOptions;
using kinetra_test::TempDir;

namespace {

namespace fs = std::filesystem;

using GltfRun = kinetra_test::ToolRun;

// Callers put the single quotes around their paths themselves, as the arguments go through a
// shell.
GltfRun gltfTool(const std::string& arguments) { return kinetra_test::runTool("gltf " + arguments); }

const fs::path walk = kinetra_test::sourceDir() / "examples" / "walk_sample.bvh";

}  // namespace

TEST(ToolGltf, WritesTheLibrarysExportAndTellsItInALine) {
    TempDir dir;
    // Read once and exported again by the library for each case, as the reference for the tool's
    // bytes.
    const auto file = Kinetra_DataAccess::readBvhFile(walk.string());
    struct Case {
        std::string options;
        GltfExportOptions library;
        std::string line;  // the start of the line on stderr
    };
    // Each of these objects is the library's side of one option string in the cases below, so a
    // change to either needs the same change to the other.
    GltfExportOptions skeleton;
    skeleton.skeletonOnly = true;
    GltfExportOptions resampled;
    resampled.fps = 60;
    resampled.units = Kinetra_Animation::LengthUnit::Millimetre;
    resampled.up = Kinetra_Animation::parseSignedAxis("-z");
    GltfExportOptions added;
    added.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
    // The lines are only beginnings, as what follows is not compared. 30.0003 fps is 1 / 0.033333,
    // the file's rounded frame time, and 60 fps turns its 5 steps into 10, hence 11 frames.
    // --threads has no counterpart among the library's options here: the bytes must be the same
    // without it.
    const std::vector<Case> cases = {
        {"", {}, "22 joints, 6 frames at 30.0003 fps, skinned mesh, scale 0.01 (from cm), up y to y, "},
        {"--skeleton-only", skeleton, "22 joints, 6 frames at 30.0003 fps, skeleton only, "},
        {"--fps 60 --units mm --up -z", resampled,
         "22 joints, 11 frames at 60 fps, skinned mesh, scale 0.001 (from mm), up -z to y, "},
        {"--add-positions --threads 2", added, "22 joints, 6 frames"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options);
        const auto out = dir.path() / "walk.glb";
        const GltfRun run = gltfTool("'" + walk.string() + "' -o '" + out.string() + "' " + test.options);
        ASSERT_EQ(run.status, 0) << run.err;
        GltfExportOptions options = test.library;
        // The expected export gets the bare file name although the tool is given the full path, so
        // the output must not depend on where the sources lie.
        options.sourceName = "walk_sample.bvh";
        const auto expected = Kinetra_Interchange::gltfBinary(file, options);
        EXPECT_EQ(kinetra_test::readBytes(out), std::string(expected.begin(), expected.end()));
        // rfind from position 0 can match only at the start, which makes this a test of the
        // prefix.
        EXPECT_EQ(run.err.rfind(out.string() + ": " + test.line, 0), 0u) << run.err;
        // The first newline must be the last character, so there is exactly one line. Empty output
        // would pass this, as both sides are then npos, but it fails the check above.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(ToolGltf, RefusalsSayWhyAndLeaveNoFile) {
    // All the cases share this directory, so that one listing at the end covers whatever any of
    // them left.
    TempDir dir;
    const std::string in = "'" + walk.string() + "'";
    // The ROOT has no name and nothing follows it, so reading this input fails.
    const std::string bad = dir.file("bad.bvh", "HIERARCHY\nROOT\n").string();
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Option values that are refused end with status 2, while a bad output name, a missing output
    // directory or an unreadable input ends with 1.
    const std::vector<Case> cases = {
        {in + " -o '" + (dir.path() / "a.glb").string() + "' --up w", 2, "unknown axis 'w'"},
        {in + " -o '" + (dir.path() / "a.glb").string() + "' --units parsec", 2, "unknown unit 'parsec'"},
        {in + " -o '" + (dir.path() / "a.glb").string() + "' --fps 0", 2, "--fps"},
        {in + " -o '" + (dir.path() / "a.obj").string() + "'", 1, "must end in .glb or .gltf"},
        {in + " -o '" + (dir.path() / "none" / "a.glb").string() + "'", 1, "cannot write"},
        {"'" + bad + "' -o '" + (dir.path() / "a.glb").string() + "'", 1, "bad.bvh"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments);
        const GltfRun run = gltfTool(test.arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
    }
    // Listing the directory also catches partial or temporary files under other names. Only the
    // input written by the test itself may remain.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"bad.bvh"});
}
