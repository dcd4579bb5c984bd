// glTF → BVH: small glTF files made here with tinygltf's writer (or by
// hand, where the writer would not write the fault), read back as motions
// whose poses are checked against answers worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "data_access/bvh_writer.h"
#include "interchange/gltf_export.h"
#include "interchange/gltf_import.h"
#include "test_support.h"

namespace {

using Kinetra_Interchange::GltfError;
using Kinetra_Interchange::GltfErrorKind;
using Kinetra_Interchange::GltfImport;
using Kinetra_Interchange::GltfImportOptions;

// Builds small glTF models in memory, writes them to bytes, imports those bytes and compares the
// resulting motion with world positions worked out by hand. The builder's helpers append to one
// model and return indexes into it; reading serialises the model afresh, so a test can change it
// between reads. Many tests start from the same three-joint arm and then alter its nodes,
// accessors or buffer bytes by number, which ties them to the order in which the arm is built. The
// last test sends whole corpus files through export and import and compares every joint.
constexpr double pi = 3.14159265358979323846;

// A glTF model built piece by piece: one buffer, one view and accessor per
// array of floats.
struct Gltf {
    // Left open so that tests can alter it after the helpers have run. The indexes the helpers
    // return are positions in its arrays, so erasing or reordering elements makes them stale.
    tinygltf::Model model;

    // Sets up what the helpers rely on: buffer 0, to which the float arrays are appended, and
    // scene 0, which collects the nodes without a parent.
    Gltf() {
        model.asset.version = "2.0";
        model.buffers.resize(1);
        model.scenes.resize(1);
        model.defaultScene = 0;
    }

    // Appends the values to buffer 0 and returns the index of the accessor that describes them. In
    // the arm, three times take bytes 0 to 11 as accessor 0, and three quaternions take the 48
    // bytes from 12 on as accessor 1.
    int floats(const std::vector<float>& values, int type) {
        auto& data = model.buffers[0].data;
        tinygltf::BufferView view;
        view.buffer = 0;
        // Read before the insert below, while the buffer's size is still the place where the new
        // bytes will start.
        view.byteOffset = data.size();
        view.byteLength = values.size() * sizeof(float);
        const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
        data.insert(data.end(), bytes, bytes + view.byteLength);
        model.bufferViews.push_back(view);
        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(model.bufferViews.size()) - 1;
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = type;
        // Any type but scalar and VEC3 counts as four wide, so pass only those two and VEC4.
        // Twelve floats as VEC4 give a count of 3; a length that is no multiple of the width would
        // be rounded down.
        const std::size_t width = type == TINYGLTF_TYPE_SCALAR ? 1 : type == TINYGLTF_TYPE_VEC3 ? 3 : 4;
        accessor.count = values.size() / width;
        // glTF demands bounds on the accessor of keyframe times. First and last are the bounds
        // only while the times increase, and the test for empty keeps front() and back() off an
        // empty vector.
        if (type == TINYGLTF_TYPE_SCALAR && !values.empty()) {
            accessor.minValues = {values.front()};
            accessor.maxValues = {values.back()};
        }
        model.accessors.push_back(accessor);
        return static_cast<int>(model.accessors.size()) - 1;
    }

    // Returns the new node's index, counted in the order of the calls. A parent must exist before
    // its children, since its index is used at once; a negative parent puts the node at the top of
    // scene 0. An empty translation or rotation leaves that property unset.
    int node(const std::string& name, int parent, std::vector<double> translation = {},
             std::vector<double> rotation = {}) {
        tinygltf::Node made;
        made.name = name;
        made.translation = std::move(translation);
        made.rotation = std::move(rotation);
        model.nodes.push_back(made);
        const int index = static_cast<int>(model.nodes.size()) - 1;
        if (parent >= 0) model.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
        else model.scenes[0].nodes.push_back(index);
        return index;
    }

    // Adds a skin each time, so the first call makes skin 0. The joints are node indexes and are
    // not checked here, which lets a test name a node that does not exist.
    void skin(std::vector<int> joints) {
        tinygltf::Skin skin;
        skin.joints = std::move(joints);
        model.skins.push_back(skin);
    }

    // A channel of animation `animation` (made when missing).
    void channel(int node, const std::string& path, const std::vector<float>& times, const std::vector<float>& values,
                 const std::string& interpolation = "LINEAR", int animation = 0) {
        // Grows the list up to the index asked for: asking for animation 1 when there is one makes
        // a second, and asking for 0 again adds to the first.
        if (static_cast<int>(model.animations.size()) <= animation) model.animations.resize(animation + 1);
        auto& into = model.animations[static_cast<std::size_t>(animation)];
        tinygltf::AnimationSampler sampler;
        // Every channel gets its own sampler and its own accessor of times, even where two
        // channels use equal times, so a test can spoil one without touching the other.
        sampler.input = floats(times, TINYGLTF_TYPE_SCALAR);
        // Only a rotation is four wide; translation and scale are both three. For CUBICSPLINE the
        // values hold three entries per keyframe, so the accessor's count is three times that of
        // the times.
        sampler.output = floats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
        sampler.interpolation = interpolation;
        into.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = static_cast<int>(into.samplers.size()) - 1;
        channel.target_node = node;
        channel.target_path = path;
        into.channels.push_back(channel);
    }

    std::string bytes(bool binary = true) const {
        // Works on a copy, so that the change for the text form does not reach the model and the
        // same model can be written again in the other form.
        tinygltf::Model copy = model;
        if (!binary) {
            // Buffers as data URIs in the JSON text.
            copy.buffers[0].uri.clear();
        }
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        EXPECT_TRUE(writer.WriteGltfSceneToStream(&copy, out, false, binary));
        return out.str();
    }

    // Goes through real file bytes rather than handing the model over, so the loader is tested
    // along with the import, and a fault put into the model must survive the writing to be seen.
    GltfImport read(const GltfImportOptions& options = {}, bool binary = true) const {
        const std::string text = bytes(binary);
        return Kinetra_Interchange::readGltfBytes(text, options);
    }
};

// A rotation of `degrees` about the axis (x, y, z) as glTF's x, y, z, w.
std::vector<float> turn(double degrees, double x, double y, double z) {
    // A quaternion holds half the angle, hence 360 rather than 180: 90 degrees gives pi / 4, and
    // about z the result is (0, 0, 0.7071, 0.7071). The axis must have length 1, or the quaternion
    // will not.
    const double half = degrees * pi / 360.0;
    return {static_cast<float>(x * std::sin(half)), static_cast<float>(y * std::sin(half)),
            static_cast<float>(z * std::sin(half)), static_cast<float>(std::cos(half))};
}
// Lays keyframes end to end in the flat order a sampler's output needs: two quaternions become
// eight floats, the first keyframe's four ahead of the second's.
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// World positions of every joint of every frame.
std::vector<double> positions(const Kinetra_DataAccess::BvhFile& file) {
    // The result is flat: frame by frame, within a frame joint by joint, and three doubles for
    // each joint.
    return Kinetra_Animation::worldPositions(Kinetra_Animation::skeletonOf(file), file.record());
}

// Joints are counted in file order and end sites count too, so joint 3 of the arm is the end site
// below the hand. The frame and joint are not checked against the file, which is why the tests
// assert the frame count first where it could differ.
void expectPosition(const Kinetra_DataAccess::BvhFile& file, int frame, int joint, double x, double y, double z,
                    double tolerance = 1e-5) {
    const auto all = positions(file);
    const std::size_t joints = file.nodes().size();
    // For frame 2 and joint 3 of a file of 4 joints this starts at (2 * 4 + 3) * 3 = 33.
    const double* p = &all[(static_cast<std::size_t>(frame) * joints + static_cast<std::size_t>(joint)) * 3];
    EXPECT_NEAR(p[0], x, tolerance) << "frame " << frame << " joint " << joint;
    EXPECT_NEAR(p[1], y, tolerance) << "frame " << frame << " joint " << joint;
    EXPECT_NEAR(p[2], z, tolerance) << "frame " << frame << " joint " << joint;
}

// Each name is followed by a space, the last one too, so an expected full list must end with a
// space.
std::string channelNames(const Kinetra_DataAccess::BvhFile& file) {
    std::string all;
    for (const auto& name : Kinetra_DataAccess::bvhColumnNames(file)) all += name + " ";
    return all;
}

// Shoulder at (0, 1, 0), elbow 1 along x, hand 1 further: the shoulder
// turns 90 degrees about z over one second, in three keyframes.
Gltf arm() {
    // Other tests rely on this order: the shoulder is node 0, the elbow 1 and the hand 2; the
    // joints are those of skin 0; accessor 0 holds the times and accessor 1 the quaternions.
    // Adding or moving a call here shifts the numbers the fault cases use.
    Gltf gltf;
    const int shoulder = gltf.node("Shoulder", -1, {0, 1, 0});
    const int elbow = gltf.node("Elbow", shoulder, {1, 0, 0});
    const int hand = gltf.node("Hand", elbow, {1, 0, 0});
    gltf.skin({shoulder, elbow, hand});
    gltf.channel(shoulder, "rotation", {0, 0.5f, 1}, join({turn(0, 0, 0, 1), turn(45, 0, 0, 1), turn(90, 0, 0, 1)}));
    return gltf;
}

// The times 0, 0.5 and 1 are evenly spaced, so the import can take each keyframe as a frame and
// needs no resampling; the step between them becomes the frame time.
TEST(GltfImport, ArmTurningAQuarterKeepsItsPositionsAtEveryKeyframe) {
    const GltfImport imported = arm().read();
    const auto& file = imported.motion;
    ASSERT_EQ(file.frameCount(), 3);
    EXPECT_FLOAT_EQ(file.frameTime(), 0.5f);
    EXPECT_TRUE(imported.report.atKeyframes);
    EXPECT_EQ(imported.report.keyframeCount, 3);
    // The hand, a leaf not named as an end site, keeps its name, with an
    // end site at its place.
    ASSERT_EQ(file.nodes().size(), 4u);
    EXPECT_EQ(channelNames(file),
              "Shoulder.Xposition Shoulder.Yposition Shoulder.Zposition Shoulder.Zrotation Shoulder.Xrotation "
              "Shoulder.Yrotation Elbow.Zrotation Elbow.Xrotation Elbow.Yrotation Hand.Zrotation Hand.Xrotation "
              "Hand.Yrotation ");
    // Joint 3 is the end site added under the hand. It has no length of its own, so it must land
    // exactly where the hand does.
    expectPosition(file, 2, 3, 0, 3, 0);
    expectPosition(file, 0, 2, 2, 1, 0);
    // At 45 degrees a bone of length 1 reaches sqrt(0.5) along x and as much along y. The elbow is
    // one such step from the shoulder at (0, 1, 0) and the hand two.
    const double h = std::sqrt(0.5);
    expectPosition(file, 1, 1, h, 1 + h, 0);
    expectPosition(file, 1, 2, 2 * h, 1 + 2 * h, 0);
    expectPosition(file, 2, 1, 0, 2, 0);
    expectPosition(file, 2, 2, 0, 3, 0);
    // Continuous ZXY angles: the shoulder's Zrotation 0, 45, 90.
    const int stride = file.stride();
    // The stride is 12: three positions and three rotations for the shoulder, then three rotations
    // each for elbow and hand. Column 3 is therefore the shoulder's first rotation channel,
    // Zrotation.
    EXPECT_NEAR(file.motion()[2 * stride + 3], 90.0, 1e-4);
    EXPECT_NEAR(file.motion()[1 * stride + 3], 45.0, 1e-4);
}

TEST(GltfImport, RestRotationsAndScalesAreFoldedIntoTheOffsets) {
    // The root stands turned 90 degrees about y and scaled by 2: its child's
    // translation (1, 0, 0) lies at (0, 0, -2) in the world.
    Gltf gltf;
    const int root = gltf.node("Root", -1, {0, 0, 0}, {0, std::sin(pi / 4), 0, std::cos(pi / 4)});
    gltf.model.nodes[0].scale = {2, 2, 2};
    // The knee's rest rotation is 90 degrees about x, the same as its first keyframe below, so
    // frame 0 shows the rest pose and frame 1 a further quarter turn.
    const int knee = gltf.node("Knee", root, {1, 0, 0}, {std::sin(pi / 4), 0, 0, std::cos(pi / 4)});
    const int foot = gltf.node("Foot", knee, {0, 1, 0});
    gltf.skin({root, knee, foot});
    // The knee bends 90 more degrees about its own x.
    gltf.channel(knee, "rotation", {0, 1}, join({turn(90, 1, 0, 0), turn(180, 1, 0, 0)}));
    const GltfImport imported = gltf.read();
    const auto& file = imported.motion;
    ASSERT_EQ(file.frameCount(), 2);
    // Rest: BVH rotations all identity, offsets the world steps.
    ASSERT_EQ(file.nodes().size(), 4u);
    // Frame 0: the foot. The knee's world linear part: Ry(90) * 2 * Rx(90);
    // (0, 1, 0) goes to Rx: (0, 0, 1), Ry: (1, 0, 0), times 2.
    expectPosition(file, 0, 1, 0, 0, -2);
    // The knee stands at (0, 0, -2) and the foot's step from it is (2, 0, 0). Losing the root's
    // scale would halve both, and losing its turn would put them on other axes.
    expectPosition(file, 0, 2, 2, 0, -2);
    // Frame 1: Rx(180) (0, 1, 0) = (0, -1, 0); Ry keeps it; times 2.
    expectPosition(file, 1, 2, 0, -2, -2);
    // A uniform scale at rest fits into the offsets without loss, so nothing is to be reported,
    // unlike a scale that is animated.
    EXPECT_TRUE(imported.report.notCarried.empty());
}

// Translation samplers of the root at times 0, 1, 3 (uneven), sampled at
// 2 frames per second: the x of the root at 0, 0.5, ..., 3.
struct SamplerCase {
    const char* name;
    const char* interpolation;
    std::vector<float> values;  // per keyframe x, y, z (CUBICSPLINE: in, value, out)
    // One value per frame, and so also the expected frame count: 3 seconds at 2 frames per second
    // with both ends included make 7.
    std::vector<double> expectedX;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct;
// without it a failure would print raw bytes.
void PrintTo(const SamplerCase& sampler, std::ostream* out) { *out << sampler.name; }

// Carries no state of its own; it only ties the cases listed below to the one test body.
class GltfSamplers : public testing::TestWithParam<SamplerCase> {};

// STEP holds a value until the next keyframe: 0 at 0 and 0.5 s, 1 from 1 to 2.5 s, then 3. LINEAR
// at 1.5 s is a quarter of the way from 1 to 3, which is 1.5. The keyframes fall on frames 0, 2
// and 6, where every interpolation must give the keyframe's own value.
TEST_P(GltfSamplers, RootTranslationFollowsTheInterpolation) {
    const SamplerCase& c = GetParam();
    Gltf gltf;
    const int root = gltf.node("Root", -1);
    gltf.node("Tip", root, {0, 1, 0});
    gltf.skin({0, 1});
    gltf.channel(root, "translation", {0, 1, 3}, c.values, c.interpolation);
    GltfImportOptions options;
    // An explicit rate decides the sampling, so the uneven keyframe times do not matter and the
    // report says the frames are not the keyframes.
    options.fps = 2;
    const GltfImport imported = gltf.read(options);
    const auto& file = imported.motion;
    EXPECT_FALSE(imported.report.atKeyframes);
    ASSERT_EQ(file.frameCount(), static_cast<int>(c.expectedX.size()));
    EXPECT_FLOAT_EQ(file.frameTime(), 0.5f);
    // The root's position channels come first in a frame, so its x is column 0 and the index is
    // just the frame times the stride.
    for (std::size_t f = 0; f < c.expectedX.size(); ++f)
        EXPECT_NEAR(file.motion()[f * static_cast<std::size_t>(file.stride())], c.expectedX[f], 1e-6) << "frame " << f;
}

// Hermite between keyframes: p(s) = h00 v0 + h10 d m0 + h01 v1 + h11 d m1.
// 0 → 1 over d = 1 with out-tangent 2 and in-tangent 0: at s = 0.5,
// 0.125 * 2 + 0.5 = 0.75; 1 → 3 over d = 2 with out-tangent 0 and
// in-tangent -1: at s = 0.25, 0.84375 + 0.15625 * 3 + 2 * -0.046875 * -1 = 1.40625
// (h00 .84375, h01 .15625, h11 -.046875); s = 0.5: 2 + 2 * -.125 * -1 = 2.25;
// s = 0.75: .15625 + .84375 * 3 + 2 * -.140625 * -1 = 2.96875.
INSTANTIATE_TEST_SUITE_P(
    Interpolations, GltfSamplers,
    testing::Values(SamplerCase{"Step", "STEP", {0, 0, 0, 1, 0, 0, 3, 0, 0}, {0, 0, 1, 1, 1, 1, 3}},
                    SamplerCase{"Linear", "LINEAR", {0, 0, 0, 1, 0, 0, 3, 0, 0}, {0, 0.5, 1, 1.5, 2, 2.5, 3}},
                    SamplerCase{
                        "CubicSpline",
                        "CUBICSPLINE",
                        {0, 0, 0, 0, 0, 0, 2, 0, 0, /**/ 0, 0, 0, 1, 0, 0, 0, 0, 0, /**/ -1, 0, 0, 3, 0, 0, 0, 0, 0},
                        {0, 0.75, 1, 1.40625, 2.25, 2.96875, 3}}),
    [](const testing::TestParamInfo<SamplerCase>& info) { return std::string(info.param.name); });

TEST(GltfImport, CubicSplineRotationsAreNormalised) {
    // Equal values with zero tangents: the spline stays on the value.
    Gltf gltf;
    const int root = gltf.node("Root", -1);
    gltf.node("Tip", root, {0, 0, 1});
    gltf.skin({0, 1});
    const std::vector<float> zero{0, 0, 0, 0};
    // Each keyframe is in-tangent, value, out-tangent, so two keyframes need six quaternions.
    // Putting a value in a tangent's place would make the curve start from zero.
    gltf.channel(root, "rotation", {0, 1}, join({zero, turn(90, 0, 1, 0), zero, zero, turn(90, 0, 1, 0), zero}),
                 "CUBICSPLINE");
    GltfImportOptions options;
    options.fps = 4;
    const auto file = gltf.read(options).motion;
    ASSERT_EQ(file.frameCount(), 5);
    // A quarter turn about y takes the tip from (0, 0, 1) to (1, 0, 0). One second at 4 frames per
    // second gives 5 frames, and the pose must be the same in all of them, between the keyframes
    // as well.
    for (int f = 0; f < 5; ++f) expectPosition(file, f, 1, 1, 0, 0);
}

TEST(GltfImport, LeavesNamedAsEndSitesBecomeEndSites) {
    // "Hand_End" is an end site; a leaf whose extras hold the BVH name's
    // bytes (the export's way with names that are not UTF-8) is named so.
    struct Case {
        const char* name;
        std::size_t nodes;
        const char* endName;
    };
    // An end site replaces the leaf, leaving shoulder, elbow and end site: 3 nodes. "Hand" matches
    // no such name, so it stays a joint and gets an end site below it: 4 nodes. Both the capital
    // and the small spelling of the ending are covered.
    for (const Case& c : {Case{"Hand_End", 3, "End_Site"}, Case{"End Site", 3, "End_Site"},
                          Case{"HeadTop_end", 3, "End_Site"}, Case{"Hand", 4, "Hand"}}) {
        Gltf gltf = arm();
        gltf.model.nodes[2].name = c.name;
        const auto file = gltf.read().motion;
        EXPECT_EQ(file.nodes().size(), c.nodes) << c.name;
        const auto skeleton = Kinetra_Animation::skeletonOf(file);
        EXPECT_EQ(skeleton.joints()[2].name, c.endName) << c.name;
        // Whichever way the leaf is read, joint 2 is at the hand's place.
        expectPosition(file, 2, 2, 0, 3, 0);
    }
    Gltf gltf = arm();
    tinygltf::Value::Object extras;
    extras["bvhName"] = tinygltf::Value(std::string("456c62e96f77"));  // "Elb\xe9ow" in Latin-1
    gltf.model.nodes[1].name = "Elb\xef\xbf\xbdow";                    // its UTF-8 with U+FFFD
    gltf.model.nodes[1].extras = tinygltf::Value(extras);
    GltfImportOptions options;
    // With names kept, the one spelled out in the extras must come through byte for byte, in place
    // of the node's own name.
    options.keepNames = true;
    const auto file = gltf.read(options).motion;
    EXPECT_EQ(Kinetra_Animation::skeletonOf(file).joints()[1].name, "Elb\xe9ow");
}

// Keeping names moves the check from the import to the writer: the import takes "left elbow" and
// reports no rename, and the motion fails only when it is written without sanitising.
TEST(GltfImport, KeptNamesNeedTheWritersSanitising) {
    Gltf gltf = arm();
    gltf.model.nodes[1].name = "left elbow";
    GltfImportOptions options;
    options.keepNames = true;
    const GltfImport imported = gltf.read(options);
    EXPECT_EQ(Kinetra_Animation::skeletonOf(imported.motion).joints()[1].name, "left elbow");
    EXPECT_TRUE(imported.report.renames.empty());
    std::ostringstream out;
    EXPECT_THROW(Kinetra_DataAccess::BvhWriter::write(imported.motion.record(), imported.motion.report().channelKinds,
                                                      out, "out"),
                 Kinetra_DataAccess::BvhWriteFailure);
}

TEST(GltfImport, UnevenKeyframesWithoutARateAreSampledAtTheSmallestStep) {
    Gltf gltf;
    const int root = gltf.node("Root", -1);
    gltf.node("Tip", root, {0, 1, 0});
    gltf.skin({0, 1});
    gltf.channel(root, "translation", {0, 0.25f, 1}, {0, 0, 0, 1, 0, 0, 4, 0, 0});
    const GltfImport imported = gltf.read();
    EXPECT_FALSE(imported.report.atKeyframes);
    // The steps are 0.25 and 0.75, so frames lie 0.25 s apart: 1 / 0.25 + 1 = 5. The middle
    // keyframe falls on frame 1.
    ASSERT_EQ(imported.motion.frameCount(), 5);
    EXPECT_FLOAT_EQ(imported.motion.frameTime(), 0.25f);
    // Frame 2 is at 0.5 s, a third of the way from the keyframe at 0.25 (x = 1) to the one at 1 (x
    // = 4): 1 + 3 / 3 = 2.
    EXPECT_NEAR(imported.motion.motion()[2 * imported.motion.stride()], 2.0, 1e-6);
}

TEST(GltfImport, SamplersOfDifferentTimesAreUnited) {
    // A rotation at 0 and 1 and a translation at 0.5: one frame per 0.5 s.
    Gltf gltf = arm();
    // Channels refer to samplers by index, so both lists are emptied together. The arm's accessors
    // stay in the model with nothing pointing at them; the new channels add their own.
    gltf.model.animations[0].channels.clear();
    gltf.model.animations[0].samplers.clear();
    gltf.channel(0, "rotation", {0, 1}, join({turn(0, 0, 0, 1), turn(90, 0, 0, 1)}));
    // One keyframe is enough: its value holds before and after its time. It still adds 0.5 to the
    // rotation's 0 and 1, which makes three evenly spaced frames.
    gltf.channel(0, "translation", {0.5f}, {0, 2, 0});
    const auto file = gltf.read().motion;
    ASSERT_EQ(file.frameCount(), 3);
    // The frame at 0 s lies before the translation's only keyframe and already has its value, not
    // the node's own translation (0, 1, 0).
    expectPosition(file, 0, 0, 0, 2, 0);
    expectPosition(file, 2, 2, 0, 4, 0);
}

TEST(GltfImport, NodeSubtreeWithoutSkin) {
    // No skin: the animated subtree ("Armature" and below); the mesh node
    // elsewhere is not a joint.
    Gltf gltf;
    gltf.node("Mesh", -1);
    const int armature = gltf.node("Armature", -1, {0, 0, 5});
    const int hip = gltf.node("Hip", armature, {0, 1, 0});
    gltf.node("Head", hip, {0, 1, 0});
    gltf.channel(hip, "rotation", {0, 1}, join({turn(0, 1, 0, 0), turn(90, 1, 0, 0)}));
    GltfImport imported = gltf.read();
    EXPECT_EQ(imported.report.skinIndex, -1);
    EXPECT_EQ(imported.report.rootNode, "Armature");
    const auto& file = imported.motion;
    // Armature, Hip, Head and the end site below Head. The root is Armature, the topmost node
    // above the animated one, although it has no channel itself.
    ASSERT_EQ(file.nodes().size(), 4u);
    // The hip is at (0, 1, 5), and a quarter turn about x takes the head's step (0, 1, 0) to (0,
    // 0, 1), giving (0, 1, 6).
    expectPosition(file, 1, 2, 0, 1, 6);

    GltfImportOptions options;
    // Starting lower drops Armature from the joints but not its translation: the head's world
    // position below is the same as before, now as joint 1.
    options.rootNode = "Hip";
    imported = gltf.read(options);
    EXPECT_EQ(imported.motion.nodes().size(), 3u);
    expectPosition(imported.motion, 1, 1, 0, 1, 6);
}

TEST(GltfImport, AnimatedTranslationsBelowTheRootBecomePositionChannels) {
    Gltf gltf = arm();
    // The elbow slides out along the shoulder's x, and the hand's
    // translation is animated too: it keeps a joint with an end site.
    gltf.channel(1, "translation", {0, 0.5f, 1}, {1, 0, 0, 1.5f, 0, 0, 2, 0, 0});
    // At the last keyframe the hand is at (1, 0, 1) from the elbow. The shoulder's quarter turn
    // about z makes that (0, 1, 1), which added to the elbow at (0, 3, 0) gives (0, 4, 1).
    gltf.channel(2, "translation", {0, 1}, {1, 0, 0, 1, 0, 1});
    const auto file = gltf.read().motion;
    EXPECT_EQ(file.nodes().size(), 4u);
    const std::string names = channelNames(file);
    // Position channels go ahead of the rotations of the same joint, as they do for the root.
    // Without them the changing bone length would be lost, as an offset is the same in every
    // frame.
    EXPECT_NE(names.find("Elbow.Xposition Elbow.Yposition Elbow.Zposition Elbow.Zrotation"), std::string::npos);
    EXPECT_NE(names.find("Hand.Xposition"), std::string::npos);
    // Last frame: shoulder turned 90 about z, elbow 2 along the turned x
    // (world +y), hand 1 further along y and 1 along z.
    expectPosition(file, 2, 1, 0, 3, 0);
    expectPosition(file, 2, 2, 0, 4, 1);
}

TEST(GltfImport, RotationOrderOfTheChannels) {
    GltfImportOptions options;
    options.rotationOrder = Kinetra_Animation::EulerOrder::XYZ;
    const auto file = arm().read(options).motion;
    EXPECT_NE(channelNames(file).find("Shoulder.Xrotation Shoulder.Yrotation Shoulder.Zrotation"), std::string::npos);
    // The order changes the columns and the angles in them, never the pose, so the hand is where
    // the default order puts it.
    expectPosition(file, 2, 2, 0, 3, 0);
}

TEST(GltfImport, ScaleOptionMultipliesLengths) {
    GltfImportOptions options;
    options.scale = 100;
    const auto file = arm().read(options).motion;
    // The factor applies to the root's height as well as to the bones: 100 + 100 + 100 = 300. The
    // tolerance is a hundred times the usual one, in step with the lengths.
    expectPosition(file, 2, 2, 0, 300, 0, 1e-3);
}

TEST(GltfImport, AnimationChosenByIndexOrName) {
    Gltf gltf = arm();
    gltf.model.animations[0].name = "Wave";
    // The last argument makes a second animation with two keyframes turning the other way, so the
    // frame count and the position both tell which one was read.
    gltf.channel(0, "rotation", {0, 1}, join({turn(0, 0, 0, 1), turn(-90, 0, 0, 1)}), "LINEAR", 1);
    gltf.model.animations[1].name = "Drop";
    GltfImportOptions options;
    options.animationName = "Drop";
    GltfImport imported = gltf.read(options);
    EXPECT_EQ(imported.report.animationIndex, 1);
    ASSERT_EQ(imported.motion.frameCount(), 2);
    // Turned by -90 degrees, the arm hangs from the shoulder at y = 1 and reaches 2 down, to y =
    // -1.
    expectPosition(imported.motion, 1, 2, 0, -1, 0);
    EXPECT_EQ(imported.report.notCarried, std::vector<std::string>{"1 other animation is not read"});
    // Clears the name, so that the index alone chooses in the second read.
    options = {};
    options.animationIndex = 0;
    imported = gltf.read(options);
    EXPECT_EQ(imported.report.animationName, "Wave");
    EXPECT_EQ(imported.motion.frameCount(), 3);
}

TEST(GltfImport, WhatBvhCannotHoldIsReported) {
    Gltf gltf = arm();
    gltf.model.cameras.resize(1);
    gltf.model.cameras[0].type = "perspective";
    gltf.model.cameras[0].perspective.yfov = 1;
    gltf.model.cameras[0].perspective.znear = 0.1;
    tinygltf::Mesh mesh;
    mesh.name = "Face";
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = gltf.floats({0, 0, 0}, TINYGLTF_TYPE_VEC3);
    primitive.targets.push_back({{"POSITION", gltf.floats({0, 1, 0}, TINYGLTF_TYPE_VEC3)}});
    mesh.primitives.push_back(primitive);
    gltf.model.meshes.push_back(mesh);
    // This skin's joints are a subset of skin 0's, so nothing is lost by not reading it and the
    // report must stay silent about it.
    gltf.skin({0, 1});
    // If this were applied, the elbow's scale of 2 at the last keyframe would double the step to
    // the hand and put it at y = 4 instead of 3.
    gltf.channel(1, "scale", {0, 1}, {1, 1, 1, 2, 2, 2});
    const GltfImport imported = gltf.read();
    const std::vector<std::string> expected{"the scale animation of node 1 'Elbow' is not carried",
                                            "skin 1 (other joints) is not carried"};
    (void)expected;
    const auto& lines = imported.report.notCarried;
    // Looks for a part of any line, so the order of the lines and the rest of their wording are
    // free to change.
    auto has = [&](const std::string& text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("scale animation of node 1 'Elbow'"));
    EXPECT_TRUE(has("1 camera is not carried"));
    EXPECT_TRUE(has("morph targets of mesh 0 'Face'"));
    EXPECT_FALSE(has("skin 1")) << "skin 1's joints are skin 0's";
    // The scale animation is not applied.
    expectPosition(imported.motion, 2, 2, 0, 3, 0);
}

// Takes two unusable names, one with a space and one empty. By default the import fails and its
// message must point to sanitising; with that option on, both are mended and each is listed as a
// rename.
TEST(GltfImport, NamesBvhCannotHoldFailOrAreSanitised) {
    Gltf gltf = arm();
    gltf.model.nodes[0].name = "left shoulder";
    gltf.model.nodes[1].name = "";
    try {
        gltf.read();
        FAIL() << "a name with a space was taken";
    } catch (const GltfError& error) {
        EXPECT_EQ(error.kind(), GltfErrorKind::UnwritableName);
        EXPECT_NE(std::string(error.what()).find("sanitize"), std::string::npos) << error.what();
    }
    GltfImportOptions options;
    options.sanitizeNames = true;
    const GltfImport imported = gltf.read(options);
    const auto& nodes = imported.motion.nodes();
    std::vector<std::string> names;
    for (const auto& node : nodes) names.push_back(node.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "left_shoulder"), names.end());
    // An empty name leaves nothing to mend, so the joint is named after its node's index, here 1.
    EXPECT_NE(std::find(names.begin(), names.end(), "node_1"), names.end());
    ASSERT_EQ(imported.report.renames.size(), 2u);
    // The motion writes without sanitising and reads back.
    std::ostringstream out;
    // Written with default options, which throw on a name BVH cannot hold, as the test of kept
    // names shows; so getting past this line proves the mended names usable.
    Kinetra_DataAccess::BvhWriter::write(imported.motion.record(), imported.motion.report().channelKinds, out, "out");
    EXPECT_NE(out.str().find("ROOT left_shoulder"), std::string::npos);
}

TEST(GltfImport, GltfTextWithItsBufferBesideIt) {
    // A .gltf with an external .bin, read from its file, and the same as
    // GLB: the same motion.
    Gltf gltf = arm();
    const std::string folder = testing::TempDir();
    const std::string path = folder + "/kinetra_arm.gltf";
    // Naming the buffer and writing without embedding puts its bytes into a second file next to
    // the text. Reading by path can find it, since the folder is known.
    gltf.model.buffers[0].uri = "kinetra_arm.bin";
    tinygltf::TinyGLTF writer;
    ASSERT_TRUE(writer.WriteGltfSceneToFile(&gltf.model, path, false, false, true, false));
    const GltfImport fromText = Kinetra_Interchange::readGltf(path);
    const GltfImport fromBinary = arm().read();
    // Compared exactly, not within a tolerance: both forms hold the same float bytes, so any
    // difference would come from the way they were loaded.
    EXPECT_EQ(positions(fromText.motion), positions(fromBinary.motion));
    // From memory without a folder, the external buffer is not opened.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // The .bin file still exists at this point, so the failure comes from having no folder to
        // look in and not from a missing file. This is why the files are removed only afterwards.
        Kinetra_Interchange::readGltfBytes(text);
        FAIL() << "an external buffer was read without a folder";
    } catch (const GltfError& error) {
        EXPECT_EQ(error.kind(), GltfErrorKind::BrokenBuffer) << error.what();
    }
    std::remove(path.c_str());
    std::remove((folder + "/kinetra_arm.bin").c_str());
}

// Bad input: each fault, its kind.
struct FaultCase {
    const char* name;
    GltfErrorKind kind;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // fault needs has to be made inside it.
    void (*spoil)(Gltf&);
    // Usually empty. Cases whose fault lies in the request rather than in the file put it here and
    // leave the model as it is.
    GltfImportOptions options;
};

// Named in test output by its name: gtest would otherwise print the
// struct's bytes, padding included.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

// This and the next helper return options with one field set, so that a row of the fault table can
// hold them as an expression.
GltfImportOptions animationNamed(const char* name) {
    GltfImportOptions options;
    options.animationName = name;
    return options;
}
GltfImportOptions animationNumber(int index) {
    GltfImportOptions options;
    options.animationIndex = index;
    return options;
}

class GltfFaults : public testing::TestWithParam<FaultCase> {};

// Every case spoils a fresh arm, so faults cannot add up. The kind must match exactly, and the
// message must be longer than 10 characters, so that an empty or token text does not pass.
TEST_P(GltfFaults, GiveTheirKind) {
    const FaultCase& c = GetParam();
    Gltf gltf = arm();
    c.spoil(gltf);
    try {
        gltf.read(c.options);
        FAIL() << "no failure";
    } catch (const GltfError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_GT(std::string(error.what()).size(), 10u);
    }
}

// The numbers rest on the arm's 60 byte buffer: times in bytes 0 to 11, quaternions in 12 to 59.
// Four bytes more on view 1 end at 64. Four quaternions need 64 bytes of a view of 48, and an
// offset of 8 leaves 4 bytes for 12 bytes of times. A count of 2 fits its view but falls short of
// the three times. 1e300 is a fine double but exceeds the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Faults, GltfFaults,
    testing::Values(
        FaultCase{"NoAnimation", GltfErrorKind::NoAnimation, [](Gltf& g) { g.model.animations.clear(); }, {}},
        FaultCase{"NoSkinNorAnimatedNode",
                  GltfErrorKind::NoSkin,
                  [](Gltf& g) {
                      // Both changes are needed: without a skin the import falls back to the
                      // animated nodes, and a channel on "weights" moves no node, so neither way
                      // leads to a skeleton.
                      g.model.skins.clear();
                      g.model.animations[0].channels[0].target_path = "weights";
                  },
                  {}},
        FaultCase{"NoSuchAnimationName", GltfErrorKind::NoAnimation, [](Gltf&) {}, animationNamed("Run")},
        FaultCase{"NoSuchAnimationIndex", GltfErrorKind::NoAnimation, [](Gltf&) {}, animationNumber(3)},
        FaultCase{"ViewOutsideBuffer",
                  GltfErrorKind::BrokenBuffer,
                  [](Gltf& g) { g.model.bufferViews[1].byteLength += 4; },
                  {}},
        FaultCase{"AccessorOutsideView",
                  GltfErrorKind::AccessorOutOfRange,
                  [](Gltf& g) { g.model.accessors[1].count = 4; },
                  {}},
        FaultCase{"AccessorOffsetOutsideView",
                  GltfErrorKind::AccessorOutOfRange,
                  [](Gltf& g) { g.model.accessors[0].byteOffset = 8; },
                  {}},
        FaultCase{"NoSuchAccessor",
                  GltfErrorKind::AccessorOutOfRange,
                  [](Gltf& g) { g.model.animations[0].samplers[0].output = 9; },
                  {}},
        FaultCase{"ValuesOfTheWrongType",
                  GltfErrorKind::BadAccessor,
                  [](Gltf& g) { g.model.animations[0].channels[0].target_path = "translation"; },
                  {}},
        FaultCase{
            "FewerValuesThanTimes", GltfErrorKind::BadAccessor, [](Gltf& g) { g.model.accessors[1].count = 2; }, {}},
        FaultCase{"NaNKeyframeValue",
                  GltfErrorKind::NonFinite,
                  [](Gltf& g) {
                      const float nan = std::nanf("");
                      // The quaternions start at byte 12, after three times of 4 bytes; 4 further
                      // is the y of the first one. JSON cannot hold a NaN, but the binary buffer
                      // can.
                      std::memcpy(&g.model.buffers[0].data[12 + 4], &nan, 4);
                  },
                  {}},
        FaultCase{"TranslationBeyondFloats",
                  GltfErrorKind::NonFinite,
                  [](Gltf& g) { g.model.nodes[1].translation[0] = 1e300; },
                  {}},
        FaultCase{"TimesNotIncreasing",
                  GltfErrorKind::BadAnimation,
                  [](Gltf& g) {
                      const float early = 0.25f;
                      // Byte 8 is the third time. The times become 0, 0.5, 0.25, so the last step
                      // goes backwards while the counts and sizes stay right.
                      std::memcpy(&g.model.buffers[0].data[8], &early, 4);
                  },
                  {}},
        FaultCase{"UnknownInterpolation",
                  GltfErrorKind::BadAnimation,
                  [](Gltf& g) { g.model.animations[0].samplers[0].interpolation = "BEZIER"; },
                  {}},
        FaultCase{"ChannelOfNoNode",
                  GltfErrorKind::BadAnimation,
                  [](Gltf& g) { g.model.animations[0].channels[0].target_node = 7; },
                  {}},
        FaultCase{"NodeCycle", GltfErrorKind::BadNodeTree, [](Gltf& g) { g.model.nodes[2].children = {0}; }, {}},
        FaultCase{
            "SkinJointOfNoNode", GltfErrorKind::BadNodeTree, [](Gltf& g) { g.model.skins[0].joints.push_back(5); }, {}},
        FaultCase{"NameTooLong",
                  GltfErrorKind::UnwritableName,
                  [](Gltf& g) { g.model.nodes[0].name = std::string(81, 'a'); },
                  {}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Bytes the import refuses, each of its kind; every failure of a read from
// a path starts with the path, whether the loader or the import found it,
// and bytes in memory say the name they were given, or "glTF in memory".
TEST(GltfImport, RefusedBytesFailNamingTheInput) {
    // A well-formed file that lacks only its animation, so the loader accepts it and the failure
    // comes from the import. The other cases are broken as files, and both sources must name the
    // input alike.
    Gltf stillArm = arm();
    stillArm.model.animations.clear();
    const std::string glb = arm().bytes();
    struct Case {
        const char* name;
        std::string bytes;
        GltfErrorKind kind;
    };
    // The header case gives its length, 12, because the bytes contain zeros, at the first of which
    // a string made from the bare literal would end. In the base64 case four characters decode to
    // 3 bytes where 64 are declared.
    const Case cases[] = {
        {"empty", "", GltfErrorKind::NotGltf},
        {"text", "BVH\nHIERARCHY\n", GltfErrorKind::NotGltf},
        {"json without asset", "{}", GltfErrorKind::NotGltf},
        {"GLB header only", std::string("glTF\x02\0\0\0\x0c\0\0\0", 12), GltfErrorKind::NotGltf},
        {"truncated GLB", glb.substr(0, glb.size() / 2), GltfErrorKind::NotGltf},
        {"short base64 buffer",
         R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":64,"uri":"data:application/octet-stream;base64,AAAA"}]})",
         GltfErrorKind::BrokenBuffer},
        // JSON numbers cannot be infinite: one too large for a double is no glTF.
        {"number overflow",
         R"({"asset":{"version":"2.0"},"nodes":[{"name":"Root","translation":[1e999,0,0]}],)"
         R"("animations":[{"channels":[],"samplers":[]}]})",
         GltfErrorKind::NotGltf},
        {"no animation", stillArm.bytes(), GltfErrorKind::NoAnimation},
    };
    kinetra_test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name serves JSON text and binary data. The base64 case, which is JSON,
        // still has to fail on its buffer, so the form must be told from the content and not from
        // the ending.
        const std::string path = dir.file("walk.glb", c.bytes).string();
        const auto expectFailure = [&](const std::function<void()>& read, const std::string& start) {
            try {
                read();
                ADD_FAILURE() << "no failure";
            } catch (const GltfError& error) {
                EXPECT_EQ(error.kind(), c.kind) << error.what();
                const std::string message = error.what();
                // Searching backwards from position 0 can match only at the start, so this asks
                // whether the message begins with the name and a colon.
                EXPECT_EQ(message.rfind(start + ": ", 0), 0u) << message;
                // The colon and space take 2 characters, so at least 3 must follow them: the name
                // alone is not a message.
                EXPECT_GT(message.size(), start.size() + 4) << message;
            }
        };
        expectFailure([&] { Kinetra_Interchange::readGltf(path); }, path);
        // The empty third argument is the folder for external buffers; the fourth is the name
        // messages use. Leaving the name out gives the general wording checked next.
        expectFailure([&] { Kinetra_Interchange::readGltfBytes(c.bytes, {}, "", "walk.glb"); }, "walk.glb");
        expectFailure([&] { Kinetra_Interchange::readGltfBytes(c.bytes); }, "glTF in memory");
    }
    try {
        Kinetra_Interchange::readGltf(testing::TempDir() + "/kinetra_no_such_file.glb");
        ADD_FAILURE() << "a missing file was read";
    } catch (const GltfError& error) {
        // A file that cannot be opened has its own kind, apart from one that opens but holds no
        // glTF.
        EXPECT_EQ(error.kind(), GltfErrorKind::ReadFailed) << error.what();
    }
}

// BVH → GLB → BVH through the export: the same world positions at every
// frame, names, hierarchy and frame count, for every corpus file the
// tolerant dialect reads and the export takes (the first 300 frames).
TEST(GltfImport, CorpusFilesComeBackFromTheirExport) {
    // Counts the files that get through the whole comparison. Several paths below skip a file, so
    // without the check of this count at the end the test could pass having compared nothing.
    int compared = 0;
    for (const auto& path : kinetra_test::corpusFiles()) {
        SCOPED_TRACE(kinetra_test::corpusKey(path));
        Kinetra_DataAccess::BvhFile file;
        try {
            Kinetra_DataAccess::BvhReadOptions read;
            read.tolerant = true;
            file = Kinetra_DataAccess::readBvhFile(path.string(), read);
            // Limits the work on long recordings; the comparison is then made against the cut
            // file, so both sides have the same frames.
            if (file.frameCount() > 300) file = Kinetra_Animation::cutFrames(file, 0, 300);
        } catch (const std::exception&) {
            continue;  // files the tolerant dialect refuses
        }
        // Metres and +Y up as given: the export changes no length or axis.
        Kinetra_Interchange::GltfExportOptions exportOptions;
        exportOptions.units = Kinetra_Animation::LengthUnit::Metre;
        exportOptions.up = Kinetra_Animation::SignedAxis{1, 1};
        std::vector<unsigned char> glb;
        try {
            glb = Kinetra_Interchange::gltfBinary(file, exportOptions);
        } catch (const GltfError&) {
            continue;  // NaN values, frame times of 0: not exported
        }
        GltfImportOptions options;
        // The tolerant dialect can take names that the import would refuse by default. They are
        // mended here, and the name check below leaves out those reported.
        options.sanitizeNames = true;
        const std::string bytes(glb.begin(), glb.end());
        // Without frames the export has no motion to write, so the only right answer of the import
        // is that there is no animation.
        if (file.frameCount() < 1) {
            try {
                Kinetra_Interchange::readGltfBytes(bytes, options);
                ADD_FAILURE() << "a rest pose without animation was imported";
            } catch (const GltfError& error) {
                EXPECT_EQ(error.kind(), GltfErrorKind::NoAnimation) << error.what();
            }
            continue;
        }
        const GltfImport imported = Kinetra_Interchange::readGltfBytes(bytes, options);
        const auto& back = imported.motion;
        ASSERT_EQ(back.frameCount(), file.frameCount());
        // A single keyframe has no step to the next, so the frame time cannot be recovered from it
        // and is checked only from two frames on. The tolerance is relative to the frame time.
        if (file.frameCount() > 1) {
            EXPECT_NEAR(back.frameTime(), file.frameTime(), 1e-6 * file.frameTime());
        }
        const Kinetra_Animation::BvhSkeleton original = Kinetra_Animation::skeletonOf(file);
        const Kinetra_Animation::BvhSkeleton made = Kinetra_Animation::skeletonOf(back);
        // Joint j of the file is joint `at[j]` of the import: a joint without
        // children (which tolerant reads take) comes back with an end site
        // added below it, and nothing else is added or lost.
        std::vector<int> at;
        // Walks both joint lists in step, with k running ahead over end sites that the file does
        // not have. For a file Root, A, B where A has no children, the import is Root, A,
        // End_Site, B: at j = 2, k skips from 2 to 3, so `at` becomes 0, 1, 3.
        for (int j = 0, k = 0; j < original.jointCount(); ++j, ++k) {
            const auto& a = original.joints()[static_cast<std::size_t>(j)];
            while (k < made.jointCount() && made.joints()[static_cast<std::size_t>(k)].isEndSite && !a.isEndSite) ++k;
            ASSERT_LT(k, made.jointCount()) << "joint " << j;
            at.push_back(k);
            const auto& b = made.joints()[static_cast<std::size_t>(k)];
            EXPECT_EQ(b.isEndSite, a.isEndSite) << "joint " << j;
            // The parent's index is translated through `at` as well. That entry is already there,
            // because a parent comes before its children in the list.
            EXPECT_EQ(b.parent, a.parent < 0 ? -1 : at[static_cast<std::size_t>(a.parent)]) << "joint " << j;
            // Names mended on the way are reported.
            if (b.isEndSite) continue;
            // A rename is looked up by the joint's old name; where one is reported the names may
            // differ, otherwise they must be equal.
            const bool renamed = std::any_of(imported.report.renames.begin(), imported.report.renames.end(),
                                             [&](const auto& rename) { return rename.from == a.name; });
            if (!renamed) {
                EXPECT_EQ(b.name, a.name) << "joint " << j;
            }
        }
        // The walk above shows that no joint was lost; this one shows that none was gained but end
        // sites, including any left after the last match.
        for (int k = 0; k < made.jointCount(); ++k) {
            const bool mapped = std::find(at.begin(), at.end(), k) != at.end();
            EXPECT_TRUE(mapped || made.joints()[static_cast<std::size_t>(k)].isEndSite) << "joint " << k << " added";
        }
        const std::vector<double> expected = positions(file);
        const std::vector<double> got = positions(back);
        // The two lists of positions have different widths when end sites were added, so each
        // needs its own joint count to find a frame.
        const std::size_t from = static_cast<std::size_t>(original.jointCount());
        const std::size_t to = static_cast<std::size_t>(made.jointCount());
        // The largest finite coordinate of any joint in any frame, which sets the scale for the
        // tolerance.
        double size = 0.0;
        for (double v : expected)
            if (std::isfinite(v)) size = std::max(size, std::fabs(v));
        double worst = 0.0;
        for (std::size_t f = 0; f < static_cast<std::size_t>(file.frameCount()); ++f)
            for (std::size_t j = 0; j < from; ++j)
                for (std::size_t a = 0; a < 3; ++a)
                    worst = std::max(worst, std::fabs(got[(f * to + static_cast<std::size_t>(at[j])) * 3 + a] -
                                                      expected[(f * from + j) * 3 + a]));
        // Relative to the size, since float rounding grows with the values: a figure reaching 200
        // units may be off by 0.002. Below a size of 1 the limit stays at 1e-5, so that tiny
        // skeletons are not held to less than rounding allows.
        EXPECT_LE(worst, 1e-5 * std::max(size, 1.0)) << "skeleton size " << size;
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

}  // namespace
