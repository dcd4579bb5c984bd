// kinetra-bvh convert of a glTF input (.gltf with its buffer as a data URI,
// and .glb): the motion written, the options that choose the animation,
// rate and rotation order, and failures that leave no output behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "data_access/bvh_file.h"
#include "test_support.h"
#include "tool_run.h"

using kinetra_test::TempDir;

namespace {

namespace fs = std::filesystem;

using Result = kinetra_test::ToolRun;
using kinetra_test::quoted;

Result convert(const std::string& arguments) { return kinetra_test::runTool("convert " + arguments); }

// Takes three bytes at a time as a 24-bit group and writes it as four digits of 6 bits. The single
// byte 'M' (77) gives the group 0x4D0000, the digits 19 and 16, and so "TQ==".
std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Where char is signed, a byte from 0x80 up would extend its sign into the higher bits
        // and, in the two steps below, overwrite the bytes already in the group. The float 1 holds
        // such a byte.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        // A last group of one or two bytes is filled up with '=' so that the text stays a multiple
        // of four. The arm's 60 bytes divide by three and need none.
        text += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return text;
}

// The binary buffer of the arm: times 0, 0.5, 1 and the shoulder's
// rotations about z by 0, 45 and 90 degrees (x, y, z, w).
std::string armBuffer() {
    // A quaternion holds the sine and cosine of half the angle: 45 degrees needs pi / 8, or 22.5
    // degrees, and 90 degrees needs 45, whose sine and cosine are both the square root of 0.5.
    const double s45 = std::sin(3.14159265358979323846 / 8), c45 = std::cos(3.14159265358979323846 / 8);
    // 15 floats make 60 bytes: 12 for the three times, then 48 for three rotations of four floats.
    // The offsets and lengths of the buffer views in armJson repeat this layout and must change
    // with it.
    const float values[] = {0,
                            0.5f,
                            1,
                            0,
                            0,
                            0,
                            1,
                            0,
                            0,
                            static_cast<float>(s45),
                            static_cast<float>(c45),
                            0,
                            0,
                            static_cast<float>(std::sqrt(0.5)),
                            static_cast<float>(std::sqrt(0.5))};
    return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// The arm's JSON; `buffer` is the buffer object ({"byteLength":60,...}),
// `count` the count of the rotations' accessor.
std::string armJson(const std::string& buffer, int count = 3) {
    // At rest the shoulder is at (0, 1, 0) and the elbow and hand lie one unit further along x
    // each, so the hand is at (2, 1, 0). Only the shoulder turns, which makes the hand's path easy
    // to work out: a circle of radius 2 around the shoulder.
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,)"
           R"("nodes":[{"name":"Shoulder","translation":[0,1,0],"children":[1]},)"
           R"({"name":"Elbow","translation":[1,0,0],"children":[2]},{"name":"Hand","translation":[1,0,0]}],)"
           R"("skins":[{"joints":[0,1,2]}],"buffers":[)" +
           buffer +
           R"(],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":12},{"buffer":0,"byteOffset":12,"byteLength":48}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"SCALAR","min":[0],"max":[1]},)"
           R"({"bufferView":1,"componentType":5126,"count":)" +
           std::to_string(count) +
           R"(,"type":"VEC4"}],)"
           R"("animations":[{"name":"Wave","samplers":[{"input":0,"output":1}],)"
           R"("channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}]}]})";
}

// A count above 3 leaves the buffer as it is and makes the rotations' accessor claim more than its
// view holds.
std::string armGltf(int count = 3) {
    return armJson(R"({"byteLength":60,"uri":"data:application/octet-stream;base64,)" + base64(armBuffer()) + "\"}",
                   count);
}

// A GLB chunk is its length, its type and its data. The data is padded to a multiple of four
// before the length is taken, so the length counts the padding but not these 8 bytes of header.
std::string chunk(std::string data, char pad, std::uint32_t type) {
    while (data.size() % 4 != 0) data += pad;
    std::string header(8, '\0');
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    std::memcpy(&header[0], &length, 4);
    std::memcpy(&header[4], &type, 4);
    return header + data;
}

std::string armGlb() {
    // The JSON chunk has to come first, padded with spaces so that it stays valid JSON, and the
    // binary one with zeros. The buffer has no uri here, which in a GLB means the bytes of the
    // binary chunk.
    const std::string body =
        chunk(armJson(R"({"byteLength":60})"), ' ', 0x4E4F534A) + chunk(armBuffer(), '\0', 0x004E4942);
    std::string header = "glTF";
    // The length in the header is that of the whole file, including the 12 bytes of the header
    // itself: the magic, the version and this length.
    const std::uint32_t version = 2, length = static_cast<std::uint32_t>(12 + body.size());
    header.append(reinterpret_cast<const char*>(&version), 4);
    header.append(reinterpret_cast<const char*>(&length), 4);
    return header + body;
}

// The positions are a flat list of x, y, z, and the last three belong to the end of the arm's
// single chain, the hand.
std::vector<double> handAt(const Kinetra_DataAccess::BvhFile& file, int frame) {
    const auto all = Kinetra_Animation::worldPositions(Kinetra_Animation::skeletonOf(file), file.record(), frame);
    return {all.end() - 3, all.end()};
}

TEST(ToolGltfConvert, GltfAndGlbInputsWriteTheArmsMotion) {
    TempDir dir;
    // The capitals in ARM.GLB check that the extension is recognised in either case. Both runs
    // write to the same path, so the second also replaces an existing output.
    for (const auto& input : {dir.file("arm.gltf", armGltf()), dir.file("ARM.GLB", armGlb())}) {
        const fs::path output = dir.path() / "arm.bvh";
        const Result run = convert(quoted(input) + " -o " + quoted(output));
        ASSERT_EQ(run.status, 0) << input << ": " << run.err;
        EXPECT_NE(run.err.find("animation 0 'Wave', 3 frames"), std::string::npos) << run.err;
        const auto file = Kinetra_DataAccess::readBvhFile(output.string());
        ASSERT_EQ(file.frameCount(), 3);
        // The last key turns the shoulder by 90 degrees, which swings the hand from (2, 1, 0) up
        // to (0, 3, 0).
        const auto hand = handAt(file, 2);
        EXPECT_NEAR(hand[0], 0, 1e-5);
        EXPECT_NEAR(hand[1], 3, 1e-5);
        EXPECT_NEAR(hand[2], 0, 1e-5);
        // With no --rotation-order given, the rotations are written in the order Z, X, Y.
        EXPECT_NE(kinetra_test::readBytes(output).find("CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
                                                       "Yrotation"),
                  std::string::npos);
    }
}

TEST(ToolGltfConvert, RateRotationOrderAndAnimationOptions) {
    TempDir dir;
    const fs::path input = dir.file("arm.gltf", armGltf());
    const fs::path output = dir.path() / "arm.bvh";
    // The animation is chosen by its name here; the failures below also try an index.
    const Result run =
        convert(quoted(input) + " -o " + quoted(output) + " --fps 4 --rotation-order XYZ --animation Wave --end 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto file = Kinetra_DataAccess::readBvhFile(output.string());
    // 5 frames at 4 per second, cut to the first half second.
    EXPECT_EQ(file.frameCount(), 3);
    // 1 / 4 s, so the rate comes from --fps and not from the keys, which are 0.5 s apart.
    EXPECT_FLOAT_EQ(file.frameTime(), 0.25f);
    EXPECT_NE(kinetra_test::readBytes(output).find("Xrotation Yrotation Zrotation"), std::string::npos);
    // Frame 2 is at 0.5 s, where the shoulder has turned by 45 degrees, so the hand's x is 2 * cos
    // 45 = 1.414. Without --fps, frame 2 would be the last key, with an x of 0.
    const auto hand = handAt(file, 2);
    EXPECT_NEAR(hand[0], 2 * std::sqrt(0.5), 1e-5);
}

TEST(ToolGltfConvert, FailuresLeaveNoOutput) {
    struct Case {
        const char* name;
        std::string file, bytes, arguments, message;
    };
    // The arm has the one animation 0, 'Wave', so neither 3 nor 'Run' exists. Five rotations of 16
    // bytes need 80 bytes where view 1 has 48. --animation is refused for a BVH input, even with
    // index 0.
    const Case cases[] = {
        {"no such animation", "arm.gltf", armGltf(), "--animation 3", "no animation 3"},
        {"no animation of that name", "arm.gltf", armGltf(), "--animation Run", "no animation named 'Run'"},
        {"accessor out of range", "arm.gltf", armGltf(5), "", "do not fit in buffer view 1"},
        {"not glTF", "arm.glb", "HIERARCHY", "", "arm.glb"},
        {"animation of a BVH input", "in.bvh", kinetra_test::smallBvh(), "--animation 0", "--animation"},
        {"negative frame time", "arm.gltf", armGltf(), "--frame-time=-0.5", "--frame-time"},
        {"frame time of 0", "arm.gltf", armGltf(), "--frame-time 0", "--frame-time: the frame time must be"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path input = dir.file(c.file, c.bytes);
        const fs::path output = dir.path() / "out.bvh";
        const Result run = convert(quoted(input) + " -o " + quoted(output) + " " + c.arguments);
        // Values of options refused here end with status 1 as well, like the inputs that cannot be
        // read.
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
}

// A failure names the input once, at the start of its one line, whatever
// found it: the loader, or the import of what was loaded.
TEST(ToolGltfConvert, FailuresNameTheInputOnce) {
    const std::string glb = armGlb();
    struct Case {
        const char* name;
        std::string file, bytes, message;
    };
    // Cutting 40 bytes off the end leaves 20 of the buffer's 60, while the lengths in the headers
    // still tell the full size. The last input is valid glTF, so it gets past the loader and fails
    // only because it has nothing to convert.
    const Case cases[] = {
        {"not glTF", "walk.glb", "HIERARCHY\n", "parse error"},
        {"truncated GLB", "walk.glb", glb.substr(0, glb.size() - 40), "glTF binary"},
        {"no animation", "walk.gltf",
         R"({"asset":{"version":"2.0"},"nodes":[{"name":"Hips"}],"scenes":[{"nodes":[0]}]})", "no animation"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path input = dir.file(c.file, c.bytes);
        const Result run = convert(quoted(input) + " -o " + quoted(dir.path() / "out.bvh"));
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string start = "kinetra-bvh: " + input.string() + ": ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << c.name << ": " << run.err;
        // The search starts behind the prefix just checked, so it finds the path only if the
        // message names it a second time.
        EXPECT_EQ(run.err.find(input.string(), start.size()), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
}

}  // namespace
