// The glTF export, read back with tinygltf's loader (and its JSON with
// nlohmann-json): the structure a viewer needs, and the joints' world
// positions evaluated from the glTF's node TRS and animation keys by a
// plain evaluator written here, against the poser's positions of the BVH
// file scaled to metres and turned to +Y up; on small figures made to show
// each case and on every corpus file; and the refusals, which leave no file.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "data_access/bvh_file.h"
#include "export_figures.h"
#include "interchange/gltf_export.h"
#include "interchange/gltf_import.h"
#include "test_support.h"

using Kinetra_Animation::LengthUnit;
using Kinetra_Animation::SignedAxis;
using Kinetra_DataAccess::BvhFile;
using Kinetra_Interchange::GltfError;
using Kinetra_Interchange::GltfErrorKind;
using Kinetra_Interchange::GltfExportOptions;
using Kinetra_Interchange::GltfExportReport;
using kinetra_test::tolerantText;
using kinetra_test::twoRoots;
using kinetra_test::zUpFigure;

namespace {

using Vec3 = std::array<double, 3>;
using Mat4 = std::array<double, 16>;  // column-major, as glTF

// The ones sit at 0, 5, 10 and 15, which is the diagonal in either storage order.
Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Gives a * b, which applies b first and then a. The evaluator relies on this order: it passes the
// parent's world matrix as a and the node's own matrix as b.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            // Element (r, c) lives at c * 4 + r, so a[k * 4 + r] walks along row r of a while b[c
            // * 4 + k] walks down column c of b.
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

// T * R for a translation and a unit quaternion x, y, z, w.
Mat4 translationRotation(const Vec3& t, const std::array<double, 4>& q) {
    // The quaternion is not normalised here, so one of another length would also scale the matrix.
    // A quarter turn about z, (0, 0, 0.7071, 0.7071), gives m[0] = 0, m[1] = 1 and m[4] = -1: the
    // x axis goes to +y.
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 m = identity();
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + z * w);
    m[2] = 2 * (x * z - y * w);
    m[4] = 2 * (x * y - z * w);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + x * w);
    m[8] = 2 * (x * z + y * w);
    m[9] = 2 * (y * z - x * w);
    m[10] = 1 - 2 * (x * x + y * y);
    // Column-major storage puts the translation in the fourth column, at 12 to 14. evaluate()
    // reads world positions back from the same three places.
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

// The floats of an accessor, as tinygltf loaded them (tightly packed).
std::vector<float> floats(const tinygltf::Model& model, int index) {
    // The lookups use at(), so an index that is missing (-1) or out of range throws and fails the
    // test instead of reading past the vector.
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(index));
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    const tinygltf::BufferView& view = model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
    const auto& data = model.buffers.at(static_cast<std::size_t>(view.buffer)).data;
    // Counts floats, not elements: an accessor of 4 VEC4 rotations gives 4 * 4 = 16 floats, which
    // is 64 bytes of the buffer.
    const std::size_t count =
        accessor.count *
        static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type)));
    // The accessor's offset counts from the start of its view and the view's from the start of the
    // buffer, so the two add up.
    const std::size_t start = view.byteOffset + accessor.byteOffset;
    EXPECT_LE(start + count * 4, data.size());
    std::vector<float> out(count);
    std::memcpy(out.data(), data.data() + start, count * 4);
    return out;
}

// Parses a binary glTF held in memory. The checks are EXPECTs because ASSERT cannot be used in a
// function that returns a value; after a failed load the caller still gets the model, however much
// of it was filled.
tinygltf::Model loadGlb(const std::vector<unsigned char>& bytes) {
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    EXPECT_TRUE(
        loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned int>(bytes.size())))
        << error;
    EXPECT_EQ(error, "");
    // A warning fails the test just as an error does, so the export has to be a file the loader
    // has no remark about.
    EXPECT_EQ(warning, "");
    return model;
}

// The world translation of every node at key `key` of the first animation
// (the rest pose where there is none, or for the largest key): node TRS, overridden by the
// animation's channels, composed from the scene's roots down.
std::vector<Vec3> evaluate(const tinygltf::Model& model, std::size_t key) {
    // Both arrays are indexed by node. They start from the nodes' own values, the animation then
    // overwrites the entries it drives, and the walk down the tree at the end turns these local
    // values into world positions.
    std::vector<Vec3> translation(model.nodes.size());
    std::vector<std::array<double, 4>> rotation(model.nodes.size());
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const auto& node = model.nodes[n];
        // Scale and matrix are left out of the composition below, so a node that used either would
        // be evaluated wrongly. This check makes such a node fail by itself.
        EXPECT_TRUE(node.scale.empty() && node.matrix.empty());
        // glTF lets a node omit its translation or rotation; the defaults are no shift and the
        // quaternion 0, 0, 0, 1.
        translation[n] = node.translation.empty() ? Vec3{0, 0, 0}
                                                  : Vec3{node.translation[0], node.translation[1], node.translation[2]};
        rotation[n] = node.rotation.empty() ? std::array<double, 4>{0, 0, 0, 1}
                                            : std::array<double, 4>{node.rotation[0], node.rotation[1],
                                                                    node.rotation[2], node.rotation[3]};
    }
    // The largest size_t stands for the rest pose. Without this test it would be taken as a key
    // index, and key * 4 would wrap round.
    if (!model.animations.empty() && key != std::numeric_limits<std::size_t>::max()) {
        const auto& animation = model.animations[0];
        for (const auto& channel : animation.channels) {
            const auto& sampler = animation.samplers.at(static_cast<std::size_t>(channel.sampler));
            // With LINEAR there is one output value for each key, which is what the key * 4 and
            // key * 3 below depend on. CUBICSPLINE would store three.
            EXPECT_EQ(sampler.interpolation, "LINEAR");
            const auto values = floats(model, sampler.output);
            const auto n = static_cast<std::size_t>(channel.target_node);
            if (channel.target_path == "rotation") {
                // Keys are picked by index, not by time, so key k of each channel must belong to
                // frame k. A key past the end throws from at().
                const float* q = &values.at(key * 4);
                rotation[n] = {q[0], q[1], q[2], q[3]};
            } else {
                EXPECT_EQ(channel.target_path, "translation");
                const float* t = &values.at(key * 3);
                translation[n] = {t[0], t[1], t[2]};
            }
        }
    }
    std::vector<Vec3> world(model.nodes.size());
    // A std::function rather than auto, because the lambda has to call itself by name for the
    // children.
    const std::function<void(int, const Mat4&)> visit = [&](int index, const Mat4& parent) {
        const auto n = static_cast<std::size_t>(index);
        const Mat4 matrix = multiply(parent, translationRotation(translation[n], rotation[n]));
        world[n] = {matrix[12], matrix[13], matrix[14]};
        for (const int child : model.nodes[n].children) visit(child, matrix);
    };
    // The walk starts from the scene's nodes, so a joint that cannot be reached from the scene
    // keeps the position 0, 0, 0 and shows up as an error against the poser.
    for (const int root : model.scenes.at(0).nodes) visit(root, identity());
    return world;
}

// What the test expects the export to have applied to a file: scale is metres for one unit of the
// file (0.01 for centimetres), and up is the file's axis that ends up as +Y.
struct Conversion {
    double scale = 1.0;
    SignedAxis up;  // the file's
};

// The poser's world positions of `frame`, scaled and turned to +Y up.
std::vector<Vec3> expectedPositions(const BvhFile& file, int frame, const Conversion& conversion,
                                    Kinetra_Animation::PositionChannels positions) {
    // The result holds one position for each joint, in the skeleton's joint order, so that it can
    // be compared index by index with the exported nodes.
    const Kinetra_Animation::BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    std::vector<double> world;
    Kinetra_Animation::BvhPoseOptions options;
    options.positionChannels = positions;
    if (file.frameCount() > 0) {
        world = Kinetra_Animation::worldPositions(skeleton, file.record(), frame, options);
    } else {  // the rest pose
        // With no frame to pose, each joint's position is its parent's plus its own offset. The
        // single pass works only if parents come before their children in joints(); a root has a
        // negative parent and adds 0.
        world.assign(skeleton.joints().size() * 3, 0.0);
        for (std::size_t j = 0; j < skeleton.joints().size(); ++j) {
            const auto& joint = skeleton.joints()[j];
            for (std::size_t a = 0; a < 3; ++a) {
                world[j * 3 + a] =
                    joint.offset[a] + (joint.parent >= 0 ? world[static_cast<std::size_t>(joint.parent) * 3 + a] : 0);
            }
        }
    }
    // A default SignedAxis is +Y, so for a file that is already +Y up this turns nothing.
    const auto turn = Kinetra_Animation::upAxisRotation(conversion.up, SignedAxis{});
    std::vector<Vec3> out(skeleton.joints().size());
    for (std::size_t j = 0; j < out.size(); ++j) {
        for (std::size_t r = 0; r < 3; ++r) {
            double sum = 0.0;
            // The turn is a 3 by 3 matrix stored by rows, unlike the column-major Mat4 above. The
            // scale is the same on all axes, so applying it after the turn gives the same result
            // as before it.
            for (std::size_t c = 0; c < 3; ++c) sum += turn[r * 3 + c] * world[j * 3 + c];
            out[j][r] = sum * conversion.scale;
        }
    }
    return out;
}

// The longest side of the box around the points, along the axes. With no points, low stays at
// infinity and high at minus infinity, their difference is minus infinity, and the result stays 0.
double extent(const std::vector<Vec3>& points) {
    double size = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const auto& p : points) {
            low = std::min(low, p[a]);
            high = std::max(high, p[a]);
        }
        size = std::max(size, high - low);
    }
    return size;
}

// The glTF's joints at `frames` (all where empty) against the poser's,
// within 1e-5 of the figure's size.
void expectSamePoses(const BvhFile& file, const tinygltf::Model& model, const Conversion& conversion,
                     Kinetra_Animation::PositionChannels positions, std::vector<int> frames = {}) {
    // A file without frames is still compared once, as frame 0. Its model has no animation, so
    // evaluate() gives the rest pose, and expectedPositions() does the same on its side.
    const int frameCount = std::max(file.frameCount(), 1);
    if (frames.empty()) {
        for (int f = 0; f < frameCount; ++f) frames.push_back(f);
    }
    // The tolerance follows the figure's size at frame 0, so files in any unit are held to the
    // same relative error. The floor of 1e-9 keeps it above zero for a figure whose joints all lie
    // on one point.
    const double size = std::max(extent(expectedPositions(file, 0, conversion, positions)), 1e-9);
    for (const int frame : frames) {
        const auto expected = expectedPositions(file, frame, conversion, positions);
        const auto actual = evaluate(model, static_cast<std::size_t>(frame));
        // Node j is taken to be joint j. The model may hold more nodes after the joints, and these
        // are not compared.
        ASSERT_GE(actual.size(), expected.size());
        double worst = 0.0;
        std::size_t worstJoint = 0;
        for (std::size_t j = 0; j < expected.size(); ++j) {
            for (std::size_t a = 0; a < 3; ++a) {
                const double error = std::fabs(actual[j][a] - expected[j][a]);
                if (!(error <= worst)) {
                    worst = error;
                    worstJoint = j;
                }
            }
        }
        // For a figure 1.7 m tall the limit is 0.017 mm. Only the worst joint of a frame is
        // reported, so a shift that moves a whole limb gives one message and not dozens.
        EXPECT_LE(worst, 1e-5 * size) << "frame " << frame << ", joint " << model.nodes[worstJoint].name;
    }
}

// What every export holds, whatever the file.
void expectWellFormed(const BvhFile& file, const tinygltf::Model& model, const GltfExportOptions& options) {
    const Kinetra_Animation::BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    const auto& joints = skeleton.joints();
    EXPECT_EQ(model.asset.version, "2.0");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // "Kinetra " and leaves what follows open.
    EXPECT_EQ(model.asset.generator.rfind("Kinetra ", 0), 0u) << model.asset.generator;
    ASSERT_GE(model.nodes.size(), joints.size());
    // The tree is the hierarchy's.
    std::vector<int> parentOf(model.nodes.size(), -1);
    // glTF stores children and the skeleton stores parents, so the tree is inverted before
    // comparing. Nodes that are nobody's child keep -1.
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        for (const int child : model.nodes[n].children) parentOf[static_cast<std::size_t>(child)] = static_cast<int>(n);
    }
    for (std::size_t j = 0; j < joints.size(); ++j) {
        if (joints[j].parent >= 0) {
            EXPECT_EQ(parentOf[j], joints[j].parent) << joints[j].label;
        } else {
            // A root joint may stand at the top or hang under an extra node, whose index lies past
            // the joints; what it must not have is another joint as its parent.
            EXPECT_TRUE(parentOf[j] < 0 || parentOf[j] >= static_cast<int>(joints.size())) << joints[j].label;
        }
    }
    ASSERT_EQ(model.scenes.size(), 1u);
    // A model without a skin skips this block without failing. Whether a skin has to be there is
    // checked by the test that knows its case.
    if (!options.skeletonOnly && !model.skins.empty()) {
        ASSERT_EQ(model.skins.size(), 1u);
        const auto& skin = model.skins[0];
        ASSERT_EQ(skin.joints.size(), joints.size());
        // The inverse bind matrices undo the rest pose: each joint's rest
        // world matrix times its matrix is the identity.
        const auto matrices = floats(model, skin.inverseBindMatrices);
        // The largest key asks evaluate() for the rest pose, even where the model has an
        // animation.
        const auto rest = evaluate(model, std::numeric_limits<std::size_t>::max());
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const float* m = &matrices[j * 16];
            // The first three columns must be the identity, with ones at k = 0, 5 and 10. The rest
            // pose therefore has no rotation, and the inverse of each matrix is just the negated
            // position checked next.
            for (int k = 0; k < 12; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f);
            // float32 translations: within a float's rounding of the rest position.
            for (std::size_t a = 0; a < 3; ++a)
                EXPECT_NEAR(m[12 + a], -rest[j][a], 1e-6 * std::max(1.0, std::abs(rest[j][a])));
            EXPECT_EQ(m[15], 1.0f);
        }
        ASSERT_EQ(model.meshes.size(), 1u);
        const auto& primitive = model.meshes[0].primitives.at(0);
        const auto weights = floats(model, primitive.attributes.at("WEIGHTS_0"));
        // Four weights belong to each vertex. The first is 1 and the others add up to 0, so each
        // vertex follows a single joint rigidly.
        for (std::size_t v = 0; v < weights.size(); v += 4) {
            EXPECT_EQ(weights[v], 1.0f);
            EXPECT_EQ(weights[v + 1] + weights[v + 2] + weights[v + 3], 0.0f);
        }
        // glTF requires min and max on the POSITION accessor; viewers use them to find the model's
        // bounds.
        const auto& positions = model.accessors.at(static_cast<std::size_t>(primitive.attributes.at("POSITION")));
        EXPECT_EQ(positions.minValues.size(), 3u);
        EXPECT_EQ(positions.maxValues.size(), 3u);
    }
    for (const auto& animation : model.animations) {
        for (const auto& sampler : animation.samplers) {
            const auto& input = model.accessors.at(static_cast<std::size_t>(sampler.input));
            ASSERT_EQ(input.minValues.size(), 1u);
            const auto times = floats(model, sampler.input);
            // The key times rise, so the first is the minimum and the last the maximum. The
            // comparison is exact, because the bounds must be the same floats as the stored times.
            EXPECT_EQ(input.minValues[0], times.front());
            EXPECT_EQ(input.maxValues[0], times.back());
            // Strictly rising: two frames whose times round to the same float would fail here, and
            // glTF does not allow equal key times.
            for (std::size_t k = 1; k < times.size(); ++k) ASSERT_GT(times[k], times[k - 1]);
        }
        for (const auto& channel : animation.channels) {
            if (channel.target_path != "rotation") continue;
            const auto q = floats(model, animation.samplers[static_cast<std::size_t>(channel.sampler)].output);
            for (std::size_t k = 0; k < q.size(); k += 4) {
                // Summed in double, so that the rounding of float products does not eat into the
                // 1e-6 allowed for the length.
                const double length = std::sqrt(double(q[k]) * q[k] + double(q[k + 1]) * q[k + 1] +
                                                double(q[k + 2]) * q[k + 2] + double(q[k + 3]) * q[k + 3]);
                ASSERT_NEAR(length, 1.0, 1e-6);
                if (k > 0) {  // each key on the side of the one before: LINEAR takes the short way
                    EXPECT_GE(q[k] * q[k - 4] + q[k + 1] * q[k - 3] + q[k + 2] * q[k - 2] + q[k + 3] * q[k - 1], 0.0f);
                }
            }
        }
    }
}

// One row of the table: the text to export, the options to use, and the conversion and frame count
// that must result. expectedFrames of 0 also means that no animation may be written.
struct ExportCase {
    const char* name;
    std::string text;
    GltfExportOptions options;
    Conversion conversion;
    int expectedFrames;
};

std::vector<ExportCase> exportCases() {
    std::vector<ExportCase> cases;
    GltfExportOptions zUp;
    zUp.units = LengthUnit::Centimetre;
    zUp.up = Kinetra_Animation::parseSignedAxis("z");
    cases.push_back({"ZUpCentimetres", zUpFigure, zUp, {0.01, Kinetra_Animation::parseSignedAxis("z")}, 4});
    // Starts from a copy of zUp, so units and axis stay the same and only the handling of position
    // channels and the missing skin differ from the case before.
    GltfExportOptions added = zUp;
    added.positionChannels = Kinetra_Animation::PositionChannels::AddToOffset;
    added.skeletonOnly = true;
    cases.push_back(
        {"AddedPositionsSkeletonOnly", zUpFigure, added, {0.01, Kinetra_Animation::parseSignedAxis("z")}, 4});
    GltfExportOptions downX;
    downX.units = LengthUnit::Inch;
    downX.up = Kinetra_Animation::parseSignedAxis("-x");
    // Three threads for a figure of only four frames, so the sharing of work is also tried where
    // there is hardly any.
    downX.threads = 3;
    cases.push_back({"MinusXUpInches", zUpFigure, downX, {0.0254, Kinetra_Animation::parseSignedAxis("-x")}, 4});
    GltfExportOptions metres;
    metres.units = LengthUnit::Metre;
    metres.up = SignedAxis{};
    cases.push_back({"TwoRoots", twoRoots, metres, {1.0, SignedAxis{}}, 3});
    cases.push_back({"SmallFile", kinetra_test::smallBvh(5), metres, {1.0, SignedAxis{}}, 5});
    // A file without frames: the rest pose, no animation.
    cases.push_back({"HierarchyOnly",
                     std::string(zUpFigure).substr(0, std::string(zUpFigure).find("MOTION")),
                     zUp,
                     {0.01, Kinetra_Animation::parseSignedAxis("z")},
                     0});
    return cases;
}

}  // namespace

// Each case gives its units and axis outright, so the expected conversion comes from the table and
// not from the exporter's own report.
TEST(GltfExport, ExportsMatchThePosesAndTheHierarchy) {
    for (const ExportCase& test : exportCases()) {
        SCOPED_TRACE(test.name);
        const BvhFile file = tolerantText(test.text);
        GltfExportReport report;
        const auto bytes = Kinetra_Interchange::gltfBinary(file, test.options, &report);
        EXPECT_EQ(report.bytes, bytes.size());
        EXPECT_EQ(report.frameCount, test.expectedFrames);
        EXPECT_DOUBLE_EQ(report.scale, test.conversion.scale);
        const tinygltf::Model model = loadGlb(bytes);
        expectWellFormed(file, model, test.options);
        // The counts are pinned here because expectWellFormed() loops over whatever animations it
        // finds and passes when there are none.
        EXPECT_EQ(model.animations.size(), test.expectedFrames > 0 ? 1u : 0u);
        EXPECT_EQ(model.skins.size(), test.options.skeletonOnly ? 0u : 1u);
        EXPECT_EQ(model.meshes.size(), test.options.skeletonOnly ? 0u : 1u);
        expectSamePoses(file, model, test.conversion, test.options.positionChannels);
        // The extras say how the file was converted.
        const auto& extras = model.asset.extras;
        EXPECT_DOUBLE_EQ(extras.Get("scale").GetNumberAsDouble(), test.conversion.scale);
        EXPECT_EQ(extras.Get("sourceUpAxis").Get<std::string>(), Kinetra_Animation::signedAxisName(test.conversion.up));
        EXPECT_EQ(extras.Get("frameCount").GetNumberAsInt(), test.expectedFrames);
    }
}

TEST(GltfExport, NamesComeOutAsTheFileHasThem) {
    const BvhFile file = tolerantText(zUpFigure);
    const tinygltf::Model model = loadGlb(Kinetra_Interchange::gltfBinary(file));
    std::vector<std::string> names;
    // Only the first seven nodes are the joints, in the order of the hierarchy, with the end sites
    // among them. Nodes after them, such as one for the mesh, are left out of the comparison.
    for (std::size_t n = 0; n < 7; ++n) names.push_back(model.nodes[n].name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Hips", "Spine", "Head", "Head_End", "LeftLeg", "LeftFoot", "LeftFoot_End"}));
}

// The JSON chunk of a GLB, parsed as JSON, whose strings must be valid
// UTF-8.
nlohmann::json glbJson(const std::vector<unsigned char>& bytes) {
    // A GLB opens with a 12-byte header. The first chunk's length follows at 12 to 15, lowest byte
    // first, its type at 16 to 19, and its JSON from 20. The top byte is widened to unsigned
    // before the shift, since a value of 128 or more would not fit in an int.
    const std::uint32_t jsonLength = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | std::uint32_t(bytes[15]) << 24;
    // parse() throws on a string that is not valid UTF-8, so a name written out raw fails the
    // calling test here.
    return nlohmann::json::parse(std::string(bytes.begin() + 20, bytes.begin() + 20 + jsonLength));
}

TEST(GltfExport, BytesThatAreNotUtf8AreReplacedAndKept) {
    // "Arm\xFF" (a byte no UTF-8 text holds) and "Caf\xC3\xA9" (valid).
    const std::string text = std::string(
        "HIERARCHY\nROOT Caf\xC3\xA9\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation "
        "Yrotation\nJOINT Arm\xFF\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation "
        "Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\nMOTION\nFrames: 1\n"
        "Frame Time: 0.1\n0 0 0 0 0 0\n");
    const BvhFile file = tolerantText(text);
    GltfExportReport report;
    const auto bytes = Kinetra_Interchange::gltfBinary(file, {}, &report);
    EXPECT_EQ(report.namesReplaced, 2);  // the joint and its end site's label
    const auto json = glbJson(bytes);
    EXPECT_EQ(json["nodes"][0]["name"], "Caf\xC3\xA9");
    // A name that was valid is written unchanged and carries no extras; only replaced names keep a
    // record of their source.
    EXPECT_FALSE(json["nodes"][0].contains("extras"));
    // EF BF BD is the replacement character U+FFFD, put in place of the single byte FF.
    EXPECT_EQ(json["nodes"][1]["name"], "Arm\xEF\xBF\xBD");
    // The original name survives as hex of its bytes: 41 72 6d is "Arm" and ff the byte that was
    // replaced.
    EXPECT_EQ(json["nodes"][1]["extras"]["bvhName"], "41726dff");
}

// The one animation is named after the file it was read from, so that
// clips imported side by side keep apart; the import finds it by that name.
TEST(GltfExport, TheAnimationIsNamedAfterItsSource) {
    const BvhFile file = tolerantText(zUpFigure);
    // The rows show the rule: folders go, with either kind of slash, then one .bvh ending in upper
    // or lower case, so run.take.bvh keeps its inner dot. A name that is only ".bvh" stays whole,
    // and where no file name is left the animation is called "motion".
    const struct {
        std::string source, name;
    } cases[] = {
        {"", "motion"},
        {"walk.bvh", "walk"},
        {"clips/run.take.bvh", "run.take"},
        {"C:\\takes\\Jump.BVH", "Jump"},
        {"idle", "idle"},
        {".bvh", ".bvh"},
        {"clips/", "motion"},
        {"Caf\xC3\xA9.bvh", "Caf\xC3\xA9"},
        {"Arm\xFF.bvh", "Arm\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        GltfExportOptions options;
        options.sourceName = c.source;
        const auto bytes = Kinetra_Interchange::gltfBinary(file, options);
        const auto json = glbJson(bytes);
        ASSERT_EQ(json["animations"].size(), 1u);
        EXPECT_EQ(json["animations"][0]["name"], c.name);
        Kinetra_Interchange::GltfImportOptions read;
        // The import is asked for the name as it was written, so for the last row it searches with
        // the replacement character and not with the byte FF.
        read.animationName = c.name;
        const auto imported = Kinetra_Interchange::readGltfBytes(std::string(bytes.begin(), bytes.end()), read);
        EXPECT_EQ(imported.report.animationName, c.name);
        EXPECT_EQ(imported.motion.frameCount(), file.frameCount());
    }
}

TEST(GltfExport, ResamplesToTheFrameRateAsked) {
    const BvhFile file = tolerantText(zUpFigure);
    GltfExportOptions options;
    // The file's four frames lie 0.05 s apart, 0.15 s in all. At 60 frames per second that makes 9
    // steps and so 10 keys, three steps to each interval of the file.
    options.fps = 60;
    options.units = LengthUnit::Centimetre;
    options.up = Kinetra_Animation::parseSignedAxis("z");
    GltfExportReport report;
    const tinygltf::Model model = loadGlb(Kinetra_Interchange::gltfBinary(file, options, &report));
    // 0.15 s at 1/60 s: 10 frames, every other one the file's own.
    EXPECT_EQ(report.frameCount, 10);
    EXPECT_NEAR(report.frameTime, 1.0 / 60, 1e-7);  // the frame time is a float
    const auto times = floats(model, model.animations.at(0).samplers.at(0).input);
    EXPECT_FLOAT_EQ(times.back(), 0.15f);
    // The expected poses come from resampling the file with the animation library and posing the
    // result, so the export has to blend between frames in the same way.
    const auto resampled = Kinetra_Animation::resample(file, 1.0 / 60);
    expectSamePoses(resampled, model, {0.01, *options.up}, options.positionChannels);
}

TEST(GltfExport, GuessesUnitsAndUpAxisWhereNotGiven) {
    // The sample walk: centimetres, +Y up by the guesses.
    const BvhFile file =
        Kinetra_DataAccess::readBvhFile((kinetra_test::sourceDir() / "examples/walk_sample.bvh").string());
    GltfExportReport report;
    const tinygltf::Model model = loadGlb(Kinetra_Interchange::gltfBinary(file, {}, &report));
    EXPECT_EQ(report.sourceUnits, "cm");
    EXPECT_EQ(report.sourceUpAxis, "y");
    expectSamePoses(file, model, {0.01, SignedAxis{}}, Kinetra_Animation::PositionChannels::Replace);
    // A figure of two joints gives no guess: taken as metres.
    GltfExportReport small;
    (void)Kinetra_Interchange::gltfBinary(
        tolerantText("HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nEnd Site\n{\n"
                     "OFFSET 0 0.001 0\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0\n"),
        {}, &small);
    EXPECT_EQ(small.sourceUnits, "unknown");
    // An unknown unit must leave the lengths as they are, so the 0.001 of this figure is exported
    // as 0.001 and not scaled to a likely height.
    EXPECT_EQ(small.scale, 1.0);
}

TEST(GltfExport, CorpusFilesExportAndMatchTheirPoses) {
    int exported = 0;
    for (const auto& path : kinetra_test::corpusFiles()) {
        SCOPED_TRACE(kinetra_test::corpusKey(path));
        Kinetra_DataAccess::BvhReadOptions read;
        read.tolerant = true;
        BvhFile file;
        // Only reading is inside the try. An exception from the export of a file that could be
        // read is not caught and fails the test.
        try {
            file = Kinetra_DataAccess::readBvhFile(path.string(), read);
        } catch (const std::exception&) {
            continue;  // files the tolerant dialect refuses
        }
        GltfExportReport report;
        const auto bytes = Kinetra_Interchange::gltfBinary(file, {}, &report);
        const tinygltf::Model model = loadGlb(bytes);
        expectWellFormed(file, model, {});
        // Units and axis are taken from the report, since nothing else says what they are for
        // these files. This checks that the poses agree with the reported conversion, not that the
        // guess was right.
        const Conversion conversion{report.scale, Kinetra_Animation::parseSignedAxis(report.sourceUpAxis)};
        const int last = std::max(file.frameCount() - 1, 0);
        // First, middle and last frame keep long files quick: 120 frames give 0, 59 and 119. With
        // one frame or none all three are 0.
        expectSamePoses(file, model, conversion, Kinetra_Animation::PositionChannels::Replace, {0, last / 2, last});
        ++exported;
    }
    // Guards against passing on nothing, should the corpus be missing or nearly every file be
    // refused by the reader.
    EXPECT_GT(exported, 10);
}

TEST(GltfExport, GltfWithItsBinBeside) {
    kinetra_test::TempDir folder;
    const BvhFile file = tolerantText(zUpFigure);
    // The capital ending shows that the format is chosen without regard to case, and the space in
    // the name leads to the two forms checked below.
    const auto path = folder.path() / "a walk.GLTF";
    const GltfExportReport report = Kinetra_Interchange::writeGltf(file, path.string());
    const auto bin = folder.path() / "a walk.bin";
    ASSERT_TRUE(std::filesystem::exists(bin));
    // The report counts both files together, the JSON and the binary.
    EXPECT_EQ(report.bytes, std::filesystem::file_size(path) + std::filesystem::file_size(bin));
    const auto json = nlohmann::json::parse(kinetra_test::readBytes(path));
    // The uri must be percent-encoded, so the space becomes %20, while the file on disk keeps the
    // plain space.
    EXPECT_EQ(json["buffers"][0]["uri"], "a%20walk.bin");
    EXPECT_EQ(json["buffers"][0]["byteLength"], std::filesystem::file_size(bin));
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    // Loading from the path makes the loader resolve the uri itself and find the .bin next to the
    // .gltf.
    ASSERT_TRUE(loader.LoadASCIIFromFile(&model, &error, &warning, path.string())) << error;
    // The same document as the .glb's.
    const tinygltf::Model binary = loadGlb(Kinetra_Interchange::gltfBinary(file));
    EXPECT_EQ(model.buffers.at(0).data, binary.buffers.at(0).data);
    EXPECT_EQ(model.nodes.size(), binary.nodes.size());
    EXPECT_EQ(model.accessors.size(), binary.accessors.size());
    // Writing the .glb gives the bytes of gltfBinary.
    const auto glb = folder.path() / "walk.glb";
    const GltfExportReport glbReport = Kinetra_Interchange::writeGltf(file, glb.string());
    const auto bytes = Kinetra_Interchange::gltfBinary(file);
    EXPECT_EQ(kinetra_test::readBytes(glb), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(glbReport.bytes, bytes.size());
}

TEST(GltfExport, RefusalsNameTheFaultAndLeaveNoFile) {
    kinetra_test::TempDir folder;
    const std::string figure = zUpFigure;
    BvhFile nanFile = tolerantText(figure);
    {
        auto motion = nanFile.releaseMotion();
        // A frame holds 15 values here, so this is value 7 of frame 1, at 22 in the flat array.
        // The error must name both the joint and the frame.
        motion[1 * 15 + 7] = std::numeric_limits<float>::quiet_NaN();  // frame 1, Spine
        Kinetra_DataObjects::BvhData record = nanFile.record();
        // release() hands the buffer over to the record, so motion must not be used after this
        // line. The file is then rebuilt from the changed record and the old report.
        record.setMotionData(motion.release());
        nanFile = BvhFile(std::move(record), nanFile.report());
    }
    // One faulty export: write gets the full path inside the temporary folder, path is the part
    // below it, and kind and message are what the thrown error must carry.
    struct Refusal {
        const char* name;
        std::function<void(const std::string& path)> write;
        GltfErrorKind kind;
        const char* message;  // a part of what()
        std::string path;
    };
    const auto fps = [](double value) {
        GltfExportOptions options;
        options.fps = value;
        return options;
    };
    const std::vector<Refusal> refusals = {
        {"NoJoints", [](const std::string& p) { Kinetra_Interchange::writeGltf(BvhFile(), p); },
         GltfErrorKind::NoJoints, "no joints", "empty.glb"},
        {"NotFinite", [&](const std::string& p) { Kinetra_Interchange::writeGltf(nanFile, p); },
         GltfErrorKind::NonFinite, "joint 'Spine' has a value that is not finite at frame 1", "nan.gltf"},
        {"ZeroFps", [&](const std::string& p) { Kinetra_Interchange::writeGltf(tolerantText(figure), p, fps(0)); },
         GltfErrorKind::InvalidOption, "fps", "fps.glb"},
        {"ZeroFrameTime",
         [&](const std::string& p) {
             std::string text = figure;
             // Replaces the four characters of the frame time, the first "0.05" in the text, with
             // a plain 0. The reader accepts this, and it is the export that has to refuse it.
             text.replace(text.find("0.05"), 4, "0");
             Kinetra_Interchange::writeGltf(tolerantText(text), p);
         },
         GltfErrorKind::InvalidOption, "frame time 0", "time.glb"},
        {"Extension", [&](const std::string& p) { Kinetra_Interchange::writeGltf(tolerantText(figure), p); },
         GltfErrorKind::InvalidOption, "must end in .glb or .gltf", "walk.bvh"},
        {"NoFolder", [&](const std::string& p) { Kinetra_Interchange::writeGltf(tolerantText(figure), p); },
         GltfErrorKind::WriteFailed, "cannot write", "missing/walk.glb"},
        {"FolderAsBin",
         [&](const std::string& p) {
             // A folder already has the name that the binary of taken.gltf needs, so that file
             // cannot be written. The .gltf must then not stay behind either.
             std::filesystem::create_directory(folder.path() / "taken.bin");
             Kinetra_Interchange::writeGltf(tolerantText(figure), p);
         },
         GltfErrorKind::WriteFailed, "taken.bin", "taken.gltf"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const auto path = (folder.path() / refusal.path).string();
        try {
            refusal.write(path);
            // Reached only if the export went through. An exception of another type is not caught
            // below and ends the test as a failure.
            ADD_FAILURE() << "no error";
        } catch (const GltfError& error) {
            EXPECT_EQ(error.kind(), refusal.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(refusal.message), std::string::npos) << error.what();
        }
    }
    // Nothing but the folder the last case made.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        left.insert(entry.path().filename().string());
    }
    // Compares the whole listing, so a half-written file, a temporary one or a newly made
    // "missing" folder would each fail the test. taken.bin is the folder created by the last case.
    EXPECT_EQ(left, (std::set<std::string>{"taken.bin"}));
}

TEST(GltfExport, ThreadsGiveTheSameBytes) {
    // The sample at 10 000 frames per second: 1 667 frames, blocks of 512
    // shared among up to four threads, with a joint turning a full circle
    // so that keys change hemisphere within and between the threads' ranges.
    BvhFile file = Kinetra_Animation::resample(
        Kinetra_DataAccess::readBvhFile((kinetra_test::sourceDir() / "examples/walk_sample.bvh").string()), 1e-4);
    {
        auto motion = file.releaseMotion();
        // Value 3 of each frame grows by 0.7 degrees, so it passes a full turn at about frame 514,
        // just after the first block of 512, and makes more than three turns over the clip.
        for (int f = 0; f < file.frameCount(); ++f) motion[static_cast<std::size_t>(f * file.stride() + 3)] = f * 0.7f;
        Kinetra_DataObjects::BvhData record = file.record();
        record.setMotionData(motion.release());
        file = BvhFile(std::move(record), file.report());
    }
    // 1536 is three blocks of 512, so there are at least four blocks and each of four threads can
    // get one. A shorter sample would weaken the test without failing it.
    ASSERT_GT(file.frameCount(), 1536);
    const auto one = Kinetra_Interchange::gltfBinary(file);
    for (const unsigned threads : {2u, 3u, 4u, 0u}) {
        GltfExportOptions options;
        options.threads = threads;
        // The whole output is compared byte by byte. A sign chosen differently for a quaternion
        // where two threads' ranges meet would show here, although the pose would be the same.
        EXPECT_EQ(Kinetra_Interchange::gltfBinary(file, options), one) << threads << " threads";
    }
    const tinygltf::Model model = loadGlb(one);
    expectWellFormed(file, model, {});
    // Besides the first and last frame, the poses are checked on both sides of the block edges, at
    // 511 and 512 and at 1023 and 1024, where a frame lost or doubled between blocks would appear.
    expectSamePoses(file, model, {0.01, SignedAxis{}}, Kinetra_Animation::PositionChannels::Replace,
                    {0, 511, 512, 1023, 1024, file.frameCount() - 1});
}
