// glTF → BVH: the joints of a skin or a node subtree, one animation sampled
// frame by frame, and the motion built from its rotations (see
// gltf_import.h for the conventions).
#include "interchange/gltf_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <streambuf>

#include <tiny_gltf.h>

#include "animation/bvh_motion_edits.h"
#include "data_access/bvh_writer.h"
#include "gltf_import/accessors.h"
#include "gltf_import/sampling.h"

namespace Kinetra_Interchange {

using gltf_import::fail;
using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;

namespace {

// ---------------------------------------------------------------- loading

bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // True tells the loader that the image was dealt with, so a picture that cannot be decoded
    // does not fail the import.
    return true;  // images are not needed
}
// This and the next three callbacks replace the file system where no base folder is given, so that
// a glTF held in memory cannot make the loader open files its URIs name.
bool noFileExists(const std::string&, void*) { return false; }
std::string keepPath(const std::string& path, void*) { return path; }
bool noFileRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    // Appends to the text, which keeps what the loader has gathered before; loadModel puts the
    // whole of it into the error.
    if (err) *err += "no file is read for '" + path + "' (the glTF was given in memory)\n";
    return false;
}
bool noFileWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Sorts failures by searching the loader's message, as the loader gives no error code here. The
// search is case-sensitive, hence "buffer" and "Buffer". Text without any of these words counts as
// not being glTF.
GltfErrorKind loadFailureKind(const std::string& err) {
    // tinygltf's words for the buffers it could not load.
    for (const char* word : {"buffer", "Buffer", "external", "uri", "BIN", "File not found"})
        if (err.find(word) != std::string::npos) return GltfErrorKind::BrokenBuffer;
    return GltfErrorKind::NotGltf;
}

tinygltf::Model loadModel(const unsigned char* bytes, std::size_t size, const std::string& baseDir) {
    // The loader takes the length as an unsigned int, and the casts below would silently cut a
    // larger one.
    if (size > std::numeric_limits<unsigned int>::max())
        fail(GltfErrorKind::NotGltf, std::to_string(size) + " bytes are too many to read as glTF");
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skipImage, nullptr);
    if (baseDir.empty()) {
        tinygltf::FsCallbacks none{noFileExists, keepPath, noFileRead, noFileWrite, nullptr};
        loader.SetFsCallbacks(none);
    }
    tinygltf::Model model;
    std::string err, warn;
    // A GLB starts with the four bytes "glTF"; everything else is tried as JSON. The size is
    // tested first so that memcmp does not read past a shorter input.
    const bool binary = size >= 4 && std::memcmp(bytes, "glTF", 4) == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes, static_cast<unsigned int>(size), baseDir)
               : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes),
                                            static_cast<unsigned int>(size), baseDir);
    if (!loaded) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        // The loader may fail without a word, and the error still needs a message.
        if (err.empty()) err = binary ? "not a valid GLB" : "not a valid glTF";
        fail(loadFailureKind(err), err);
    }
    return model;
}

// ---------------------------------------------------------------- math

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;   // x, y, z, w as glTF stores them
using Mat4 = std::array<double, 16>;  // column-major

// The Hamilton product: as rotations, `b` is applied first and `a` after it. Callers rely on this
// order when they put the parent on the left.
Quat multiply(const Quat& a, const Quat& b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
// This is the inverse for unit quaternions alone, which is what the callers in this file pass.
Quat conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }
Quat normalized(Quat q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A length near zero holds no direction, so the result is the identity. The negated comparison
    // sends a NaN length the same way.
    if (!(length > 1e-12)) return {0, 0, 0, 1};
    for (double& v : q) v /= length;
    return q;
}
// Computes q v q*, with the vector as a quaternion whose w is 0; `q` must have unit length.
Vec3 rotate(const Quat& q, const Vec3& v) {
    const Quat p = multiply(multiply(q, {v[0], v[1], v[2], 0.0}), conjugate(q));
    return {p[0], p[1], p[2]};
}

// Builds translation times rotation times scale, so a point is scaled first, then turned, then
// moved. `q` must have unit length, or the matrix would scale as well.
Mat4 compose(const Vec3& t, const Quat& q, const Vec3& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Laid out column by column, as Mat4 is: the entry at `row` of column `c` is r[c * 3 + row],
    // and each column is multiplied by its own axis's scale below.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Mat4 m{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[c * 3 + row] * s[c];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0;
    return m;
}
// The matrix product a b, whose result applies `b` first; poseWorld passes the parent's matrix as
// `a`.
Mat4 times(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
            m[c * 4 + row] = sum;
        }
    return m;
}

// The rotation of an orthonormal matrix (columns c0, c1, c2).
Quat fromMatrix(const double* c0, const double* c1, const double* c2) {
    const double m00 = c0[0], m10 = c0[1], m20 = c0[2];
    const double m01 = c1[0], m11 = c1[1], m21 = c1[2];
    const double m02 = c2[0], m12 = c2[1], m22 = c2[2];
    // The four branches pick a quaternion component that is well away from zero and divide by it,
    // which keeps rounding errors small. The identity has trace 3, so s = 4 and w = 1. A half turn
    // about x has the diagonal (1, -1, -1) and trace -1, so the second branch is taken, with s = 4
    // and x = 1.
    const double trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s};
    }
    return normalized(q);
}

// ---------------------------------------------------------------- nodes

struct NodeRest {
    // The defaults are the identity transform, which stays in force for the parts a node does not
    // give.
    Vec3 translation{0, 0, 0};
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
};

std::string nodeLabel(const tinygltf::Model& model, int index) {
    const std::string& name = model.nodes[static_cast<std::size_t>(index)].name;
    return name.empty() ? "node " + std::to_string(index) : "node " + std::to_string(index) + " '" + name + "'";
}

void requireFinite(const std::vector<double>& values, const tinygltf::Model& model, int node, const char* what) {
    for (double v : values)
        if (!std::isfinite(v))
            fail(GltfErrorKind::NonFinite, nodeLabel(model, node) + " has a NaN or infinite " + what);
}

NodeRest restOf(const tinygltf::Model& model, int index) {
    const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
    NodeRest rest;
    // A matrix wins over separate translation, rotation and scale, which are then not looked at.
    if (node.matrix.size() == 16) {
        requireFinite(node.matrix, model, index, "matrix");
        const double* m = node.matrix.data();
        double columns[3][3];
        for (int c = 0; c < 3; ++c) {
            const double length =
                std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
            // The length of each column is the scale along that axis, and the column divided by it
            // is the rotated axis. A matrix of rotation and scale is split exactly this way; shear
            // has no place in the result.
            rest.scale[static_cast<std::size_t>(c)] = length;
            // An axis scaled to zero has no direction left, so its unit axis is put in its place
            // instead of dividing by zero.
            for (int row = 0; row < 3; ++row) columns[c][row] = length > 0 ? m[c * 4 + row] / length : (row == c);
        }
        const double det = columns[0][0] * (columns[1][1] * columns[2][2] - columns[2][1] * columns[1][2]) -
                           columns[1][0] * (columns[0][1] * columns[2][2] - columns[2][1] * columns[0][2]) +
                           columns[2][0] * (columns[0][1] * columns[1][2] - columns[1][1] * columns[0][2]);
        // A negative determinant means the axes are mirrored, which no rotation can express. The
        // mirroring goes into the x scale: a matrix with the diagonal (-1, 1, 1) becomes the scale
        // (-1, 1, 1) with the identity rotation. The scale is later reported by nonUniform.
        if (det < 0) {
            rest.scale[0] = -rest.scale[0];
            for (double& v : columns[0]) v = -v;
        }
        rest.rotation = fromMatrix(columns[0], columns[1], columns[2]);
        rest.translation = {m[12], m[13], m[14]};
        return rest;
    }
    if (node.translation.size() == 3) {
        requireFinite(node.translation, model, index, "translation");
        rest.translation = {node.translation[0], node.translation[1], node.translation[2]};
    }
    if (node.rotation.size() == 4) {
        requireFinite(node.rotation, model, index, "rotation");
        // Normalized because compose and conjugate need unit quaternions, while files may hold
        // rounded ones.
        rest.rotation = normalized({node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]});
    }
    if (node.scale.size() == 3) {
        requireFinite(node.scale, model, index, "scale");
        rest.scale = {node.scale[0], node.scale[1], node.scale[2]};
    }
    return rest;
}

// Each node's parent (-1 for none) and the nodes in pre-order, parents
// first, after checking that the children form a forest.
struct NodeTree {
    // All three are indexed or filled by glTF node index. `order` lists each node after its
    // parent, and code that passes values down from parent to child depends on that.
    std::vector<int> parent;
    std::vector<int> order;
    std::vector<std::vector<int>> children;
};

NodeTree nodeTree(const tinygltf::Model& model) {
    const int count = static_cast<int>(model.nodes.size());
    NodeTree tree;
    tree.parent.assign(static_cast<std::size_t>(count), -1);
    tree.children.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int child : model.nodes[static_cast<std::size_t>(i)].children) {
            if (child < 0 || child >= count)
                fail(GltfErrorKind::BadNodeTree,
                     nodeLabel(model, i) + " has child " + std::to_string(child) + ", which is not in the file");
            // A parent already set means a second mention, whether by another node or twice in one
            // list. A node that names itself is caught here as well.
            if (tree.parent[static_cast<std::size_t>(child)] != -1 || child == i)
                fail(GltfErrorKind::BadNodeTree, nodeLabel(model, child) + " is the child of more than one node");
            tree.parent[static_cast<std::size_t>(child)] = i;
            tree.children[static_cast<std::size_t>(i)].push_back(child);
        }
    }
    std::vector<int> pending;
    // Roots are pushed from last to first, and the children below in reverse, because the stack
    // gives back the latest entry first. The order therefore follows the file: if node 0 has
    // children 2 and 1, it reads 0, 2, 1.
    for (int i = count - 1; i >= 0; --i)
        if (tree.parent[static_cast<std::size_t>(i)] == -1) pending.push_back(i);
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        tree.order.push_back(at);
        const auto& below = tree.children[static_cast<std::size_t>(at)];
        for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
    }
    // Each node on a cycle has a parent, so none is pushed as a root and the walk does not reach
    // it. With 0 and 1 as each other's children, the order stays empty against a count of 2.
    if (static_cast<int>(tree.order.size()) != count)
        fail(GltfErrorKind::BadNodeTree, "the nodes' children make a cycle");
    return tree;
}

// ---------------------------------------------------------------- animation

struct NodeTracks {
    // Points into Animation::tracks and owns nothing. Null means that the channel is not animated
    // and the node keeps its rest value.
    const gltf_import::Track* translation = nullptr;
    const gltf_import::Track* rotation = nullptr;
};

struct Animation {
    std::vector<gltf_import::Track> tracks;  // not moved once filled
    std::vector<NodeTracks> nodes;
    std::vector<bool> scaled;  // nodes whose scale is animated
};

int chooseAnimation(const tinygltf::Model& model, const GltfImportOptions& options) {
    if (model.animations.empty()) fail(GltfErrorKind::NoAnimation, "the file has no animation");
    // A given name wins over the index. Where several animations share the name, the first is
    // taken.
    if (!options.animationName.empty()) {
        for (std::size_t i = 0; i < model.animations.size(); ++i)
            if (model.animations[i].name == options.animationName) return static_cast<int>(i);
        std::string names;
        for (const auto& animation : model.animations) names += (names.empty() ? "'" : ", '") + animation.name + "'";
        fail(GltfErrorKind::NoAnimation,
             "the file has no animation named '" + options.animationName + "' (its animations: " + names + ")");
    }
    if (options.animationIndex < 0 || static_cast<std::size_t>(options.animationIndex) >= model.animations.size())
        fail(GltfErrorKind::NoAnimation, "the file has no animation " + std::to_string(options.animationIndex) + " (" +
                                             std::to_string(model.animations.size()) + " animations)");
    return options.animationIndex;
}

Animation readAnimation(const tinygltf::Model& model, int index, std::vector<std::string>& notCarried) {
    const tinygltf::Animation& source = model.animations[static_cast<std::size_t>(index)];
    Animation animation;
    animation.nodes.resize(model.nodes.size());
    animation.scaled.assign(model.nodes.size(), false);
    // Room for every channel up front, so that push_back does not reallocate: the nodes keep
    // pointers to elements of this vector, which would otherwise dangle.
    animation.tracks.reserve(source.channels.size());
    bool weights = false;
    for (std::size_t c = 0; c < source.channels.size(); ++c) {
        const tinygltf::AnimationChannel& channel = source.channels[c];
        const std::string label = "channel " + std::to_string(c) + " of animation " + std::to_string(index);
        // Such a channel is noted and passed over, whereas an index outside the file's nodes is an
        // error.
        if (channel.target_node < 0) {
            notCarried.push_back(label + " has no target node: not carried");
            continue;
        }
        if (static_cast<std::size_t>(channel.target_node) >= model.nodes.size())
            fail(GltfErrorKind::BadAnimation,
                 label + " targets node " + std::to_string(channel.target_node) + ", which is not in the file");
        if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= source.samplers.size())
            fail(GltfErrorKind::BadAnimation,
                 label + " uses sampler " + std::to_string(channel.sampler) + ", which the animation lacks");
        const bool translation = channel.target_path == "translation";
        const bool rotation = channel.target_path == "rotation";
        // Weights and scale channels are left before their sampler's data is read, so broken
        // keyframes in them do not fail the import.
        if (channel.target_path == "weights") {
            weights = true;
            continue;
        }
        if (channel.target_path == "scale") {
            // The note is made once per node, even where several channels scale it.
            if (!animation.scaled[static_cast<std::size_t>(channel.target_node)])
                notCarried.push_back("the scale animation of " + nodeLabel(model, channel.target_node) +
                                     " is not carried");
            animation.scaled[static_cast<std::size_t>(channel.target_node)] = true;
            continue;
        }
        if (!translation && !rotation)
            fail(GltfErrorKind::BadAnimation, label + " has the target path '" + channel.target_path + "'");
        const tinygltf::AnimationSampler& sampler = source.samplers[static_cast<std::size_t>(channel.sampler)];
        gltf_import::Track track;
        track.width = rotation ? 4 : 3;
        if (sampler.interpolation == "STEP") track.interpolation = gltf_import::Interpolation::Step;
        else if (sampler.interpolation == "CUBICSPLINE") track.interpolation = gltf_import::Interpolation::CubicSpline;
        else if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty())
            track.interpolation = gltf_import::Interpolation::Linear;
        else
            fail(GltfErrorKind::BadAnimation, "sampler " + std::to_string(channel.sampler) + " of animation " +
                                                  std::to_string(index) + " has the interpolation '" +
                                                  sampler.interpolation + "'");
        // Both texts are named variables because AccessorShape holds only a pointer to the
        // characters, which must live until readAccessor returns.
        const std::string timesWhat = "the keyframe times of sampler " + std::to_string(channel.sampler);
        const std::string valuesWhat = "the keyframe values of sampler " + std::to_string(channel.sampler);
        track.times = gltf_import::readAccessor(model, sampler.input, {TINYGLTF_TYPE_SCALAR, false, timesWhat.c_str()});
        // Normalized integers are accepted for rotations alone. Translations must be floats, since
        // integers mapped to [-1, 1] could not express most distances.
        track.values = gltf_import::readAccessor(
            model, sampler.output, {rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, rotation, valuesWhat.c_str()});
        if (track.times.empty()) fail(GltfErrorKind::BadAnimation, timesWhat + " are none");
        // Equal times are refused as well, so between two neighbouring keys there is always a span
        // greater than zero.
        for (std::size_t k = 1; k < track.times.size(); ++k)
            if (!(track.times[k] > track.times[k - 1]))
                fail(GltfErrorKind::BadAnimation, timesWhat + " do not increase (" +
                                                      std::to_string(track.times[k - 1]) + " then " +
                                                      std::to_string(track.times[k]) + ")");
        // A cubic spline stores three elements per key: the incoming tangent, the value and the
        // outgoing tangent. A rotation with 5 keys therefore needs 5 * 3 * 4 = 60 numbers, a
        // linear one 20.
        const std::size_t perKey = static_cast<std::size_t>(track.width) *
                                   (track.interpolation == gltf_import::Interpolation::CubicSpline ? 3 : 1);
        if (track.values.size() != track.times.size() * perKey)
            fail(GltfErrorKind::BadAccessor,
                 valuesWhat + " are " + std::to_string(track.values.size() / static_cast<std::size_t>(track.width)) +
                     " elements for " + std::to_string(track.times.size()) + " times" +
                     (perKey > static_cast<std::size_t>(track.width) ? " (3 each)" : ""));
        animation.tracks.push_back(std::move(track));
        // The pointer is taken after the track has reached its final place in the vector. A later
        // channel for the same node and path replaces the pointer of an earlier one.
        NodeTracks& tracks = animation.nodes[static_cast<std::size_t>(channel.target_node)];
        (rotation ? tracks.rotation : tracks.translation) = &animation.tracks.back();
    }
    if (weights) notCarried.push_back("the morph target weights animation is not carried");
    return animation;
}

// The frame times: see gltf_import.h.
std::vector<double> frameTimes(const Animation& animation, const GltfImportOptions& options, GltfImportReport& report) {
    // Gathers the key times of all translation and rotation tracks. Sorting must come before
    // unique, which drops equal neighbours alone; times that differ in the last bit stay apart.
    std::vector<double> keys;
    for (const auto& track : animation.tracks) keys.insert(keys.end(), track.times.begin(), track.times.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    report.keyframeCount = static_cast<int>(keys.size());
    // Happens where the channels move nothing but scales or weights, or have no target.
    if (keys.empty()) fail(GltfErrorKind::NoAnimation, "the animation moves no node's translation or rotation");
    const double first = keys.front(), duration = keys.back() - keys.front();
    const bool givenRate = options.fps > 0.0;
    // A single key is a still pose without a duration to derive a rate from, so the frame time is
    // 1/30 s unless a rate is given.
    if (keys.size() == 1) {
        report.frameTime = givenRate ? 1.0 / options.fps : 1.0 / 30.0;
        return keys;
    }
    const double mean = duration / static_cast<double>(keys.size() - 1);
    bool even = mean > 0.0;
    for (std::size_t i = 0; even && i < keys.size(); ++i)
        even = std::fabs(keys[i] - (first + static_cast<double>(i) * mean)) <= 1e-3 * mean;
    // Evenly spaced keys become the frames as they are, so each frame lies on a key and nothing is
    // interpolated between them.
    if (even && !givenRate) {
        report.frameTime = mean;
        return keys;
    }
    report.atKeyframes = false;
    double step;
    if (givenRate) {
        step = 1.0 / options.fps;
    } else {
        step = std::numeric_limits<double>::infinity();
        // The smallest gap sets the pace so that close keys are not skipped, but not below 1/240
        // s, or two nearly equal times would demand an enormous number of frames.
        for (std::size_t i = 1; i < keys.size(); ++i) step = std::min(step, keys[i] - keys[i - 1]);
        step = std::max(step, 1.0 / 240.0);
    }
    // A given rate is kept, and the last frame may fall short of the last key; the 1e-6 saves a
    // frame that rounding would lose, so 1 s at 30 fps gives 30 intervals and 31 frames. Without a
    // rate the count is rounded and the step adjusted to it: keys 0, 0.1 and 0.27 give 2.7, so 3
    // intervals of 0.09 s that end on the last key.
    const double intervals =
        givenRate ? std::floor(duration / step + 1e-6) : std::max(1.0, std::round(duration / step));
    // Compared as doubles before the conversion to an integer, which would be undefined for a
    // value too large to hold. The negated form also refuses a NaN.
    if (!(intervals + 1 <= static_cast<double>(options.maxFrames)))
        fail(GltfErrorKind::TooManyFrames, "the animation of " + std::to_string(duration) + " s would take " +
                                               std::to_string(intervals + 1) + " frames, more than " +
                                               std::to_string(options.maxFrames));
    if (!givenRate) step = duration / intervals;
    report.frameTime = step;
    std::vector<double> frames(static_cast<std::size_t>(intervals) + 1);
    // Multiplied out from the first time rather than added step by step, so rounding errors do not
    // pile up over long motions.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = first + static_cast<double>(i) * step;
    return frames;
}

// ---------------------------------------------------------------- joints

// The glTF nodes that become the BVH joints, in pre-order.
std::vector<int> chooseJoints(const tinygltf::Model& model, const NodeTree& tree, const Animation& animation,
                              const GltfImportOptions& options, GltfImportReport& report) {
    // Marks by node index, so a joint listed twice counts once and the order of the skin's list
    // has no influence; the order comes from the tree at the end.
    std::vector<bool> chosen(model.nodes.size(), false);
    // Where the file has skins, the chosen one alone decides the joints, and options.rootNode is
    // not consulted.
    if (!model.skins.empty()) {
        if (options.skinIndex < 0 || static_cast<std::size_t>(options.skinIndex) >= model.skins.size())
            fail(GltfErrorKind::NoSkin, "the file has no skin " + std::to_string(options.skinIndex) + " (" +
                                            std::to_string(model.skins.size()) + " skins)");
        report.skinIndex = options.skinIndex;
        const tinygltf::Skin& skin = model.skins[static_cast<std::size_t>(options.skinIndex)];
        if (skin.joints.empty())
            fail(GltfErrorKind::NoSkin, "skin " + std::to_string(options.skinIndex) + " has no joints");
        for (int joint : skin.joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= model.nodes.size())
                fail(GltfErrorKind::BadNodeTree, "skin " + std::to_string(options.skinIndex) + " has joint " +
                                                     std::to_string(joint) + ", which is not in the file");
            chosen[static_cast<std::size_t>(joint)] = true;
        }
        for (std::size_t s = 0; s < model.skins.size(); ++s) {
            if (static_cast<int>(s) == options.skinIndex) continue;
            // A skin whose joints all lie in the chosen set loses nothing and is not mentioned. A
            // bad index in one of these other skins just makes it count as different.
            const bool same = std::all_of(model.skins[s].joints.begin(), model.skins[s].joints.end(), [&](int joint) {
                return joint >= 0 && static_cast<std::size_t>(joint) < chosen.size() &&
                       chosen[static_cast<std::size_t>(joint)];
            });
            if (!same) report.notCarried.push_back("skin " + std::to_string(s) + " (other joints) is not carried");
        }
    } else {
        int root = -1;
        if (!options.rootNode.empty()) {
            // Stops at the first node of that name in file order.
            for (std::size_t i = 0; i < model.nodes.size() && root < 0; ++i)
                if (model.nodes[i].name == options.rootNode) root = static_cast<int>(i);
            if (root < 0) fail(GltfErrorKind::NoSkin, "the file has no node named '" + options.rootNode + "'");
        } else {
            // The first parentless node above an animated one.
            for (int node : tree.order) {
                const NodeTracks& tracks = animation.nodes[static_cast<std::size_t>(node)];
                if (tracks.rotation == nullptr && tracks.translation == nullptr) continue;
                root = node;
                // Climbs from the first animated node to the top of its tree, so unanimated
                // ancestors become joints too.
                while (tree.parent[static_cast<std::size_t>(root)] >= 0)
                    root = tree.parent[static_cast<std::size_t>(root)];
                break;
            }
            if (root < 0) fail(GltfErrorKind::NoSkin, "the file has no skin and its animation moves no node");
        }
        report.rootNode = model.nodes[static_cast<std::size_t>(root)].name;
        // The subtree is marked in whatever order the stack gives, which does no harm as only the
        // marks are used.
        std::vector<int> pending{root};
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            chosen[static_cast<std::size_t>(at)] = true;
            for (int child : tree.children[static_cast<std::size_t>(at)]) pending.push_back(child);
        }
    }
    std::vector<int> joints;
    // Walking the tree's order puts each joint after its ancestors; importModel needs this to find
    // a parent's entry already made.
    for (int node : tree.order)
        if (chosen[static_cast<std::size_t>(node)]) joints.push_back(node);
    return joints;
}

// ---------------------------------------------------------------- poses

// The world transforms of every node for one set of local ones.
struct World {
    std::vector<Mat4> matrix;
    std::vector<Quat> rotation;  // scales left out
};

// `local` holds one transform per node. Parents come first in `order`, so a parent's world
// transform is ready when its children need it. The vectors of `world` keep their size from frame
// to frame and are overwritten.
void poseWorld(const NodeTree& tree, const std::vector<NodeRest>& local, World& world) {
    world.matrix.resize(local.size());
    world.rotation.resize(local.size());
    for (int node : tree.order) {
        const std::size_t at = static_cast<std::size_t>(node);
        const Mat4 own = compose(local[at].translation, local[at].rotation, local[at].scale);
        const int parent = tree.parent[at];
        if (parent < 0) {
            world.matrix[at] = own;
            world.rotation[at] = local[at].rotation;
        } else {
            world.matrix[at] = times(world.matrix[static_cast<std::size_t>(parent)], own);
            // The rotation is multiplied along separately, because a matrix with uneven scales in
            // it no longer yields a clean rotation. Normalizing at each level keeps rounding from
            // growing down a long chain.
            world.rotation[at] =
                normalized(multiply(world.rotation[static_cast<std::size_t>(parent)], local[at].rotation));
        }
    }
}

Vec3 positionOf(const World& world, int node) {
    const Mat4& m = world.matrix[static_cast<std::size_t>(node)];
    return {m[12], m[13], m[14]};
}

// One joint of the BVH skeleton.
struct Entry {
    int node = -1;    // the glTF node; -1 for an end site added below a joint
    int parent = -1;  // index of the parent entry
    bool endSite = false;
    bool positions = false;  // position channels (every root has them)
    std::string name;
};

class DiscardingBuffer : public std::streambuf {
protected:
    // Reports success for each character, since an end-of-file result would put the writing stream
    // into a failed state. There is no buffer behind it, so all output arrives here or in xsputn.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool nonUniform(const Vec3& s) {
    const double largest = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
    // Zero and negative factors count as well, even when all three are equal. The tolerance is
    // relative to the largest: (2, 2, 2) passes as uniform, (1, 1, 1.01) does not.
    return s[0] <= 0 || s[1] <= 0 || s[2] <= 0 || std::fabs(s[0] - s[1]) > 1e-6 * largest ||
           std::fabs(s[0] - s[2]) > 1e-6 * largest;
}

// The BVH name a node stands for: the bytes extras.bvhName holds as
// hexadecimal digits (where a name was not UTF-8), else its name.
std::string nodeName(const tinygltf::Model& model, int index) {
    const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
    if (node.extras.IsObject() && node.extras.Has("bvhName") && node.extras.Get("bvhName").IsString()) {
        const std::string& hex = node.extras.Get("bvhName").Get<std::string>();
        auto digit = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        std::string bytes;
        // One fault spoils the whole text, and the node's own name is used instead: an odd length,
        // no digits, a character that is no digit, or the byte 00, which would end a C string
        // early. "e974" gives the two bytes E9 and 74.
        bool valid = hex.size() % 2 == 0 && !hex.empty();
        for (std::size_t i = 0; valid && i < hex.size(); i += 2) {
            const int high = digit(hex[i]), low = digit(hex[i + 1]);
            valid = high >= 0 && low >= 0 && (high | low) != 0;
            bytes += static_cast<char>(high * 16 + low);
        }
        if (valid) return bytes;
    }
    return node.name;
}

// A joint without joints below it that is named as an end site: "End
// Site", "End_Site", or a name ending in "_End" or "_end" ("Head_End",
// "HeadTop_End"). Other such joints keep their names, with an end site
// added at their place.
bool namesAnEndSite(const std::string& name) {
    if (name == "End Site" || name == "End_Site") return true;
    // The length must exceed the suffix's 4 characters, so a joint named just "_End" stays a
    // joint.
    return name.size() > 4 &&
           (name.compare(name.size() - 4, 4, "_End") == 0 || name.compare(name.size() - 4, 4, "_end") == 0);
}

// Works in fixed stages: rest poses, animation and joints; the frame times; the skeleton's entries
// with their names and offsets; its channels; the name check; and last the pose of each frame.
// `entries` ties them together, since its index serves as the joint's id in the skeleton and as
// its column in the rotation array.
GltfImport importModel(const tinygltf::Model& model, const GltfImportOptions& options) {
    if (!(std::isfinite(options.scale) && options.scale > 0.0))
        fail(GltfErrorKind::InvalidOption, "the scale " + std::to_string(options.scale) + " is not a positive number");
    // Zero is allowed and means that no rate is given, which lets frameTimes follow the keys.
    if (!(std::isfinite(options.fps) && options.fps >= 0.0))
        fail(GltfErrorKind::InvalidOption,
             "the frame rate " + std::to_string(options.fps) + " is not a positive number");
    GltfImport result;
    GltfImportReport& report = result.report;
    const NodeTree tree = nodeTree(model);
    const std::size_t nodeCount = model.nodes.size();
    std::vector<NodeRest> rest(nodeCount);
    // Reads all nodes and not just the joints, because nodes above and between joints also shape
    // the world positions. A NaN in any node therefore fails the import.
    for (std::size_t i = 0; i < nodeCount; ++i) rest[i] = restOf(model, static_cast<int>(i));

    const int animationIndex = chooseAnimation(model, options);
    report.animationIndex = animationIndex;
    report.animationName = model.animations[static_cast<std::size_t>(animationIndex)].name;
    if (model.animations.size() > 1)
        report.notCarried.push_back(std::to_string(model.animations.size() - 1) +
                                    (model.animations.size() == 2 ? " other animation is" : " other animations are") +
                                    " not read");
    const Animation animation = readAnimation(model, animationIndex, report.notCarried);
    const std::vector<int> joints = chooseJoints(model, tree, animation, options, report);
    if (!model.cameras.empty())
        report.notCarried.push_back(std::to_string(model.cameras.size()) +
                                    (model.cameras.size() == 1 ? " camera is" : " cameras are") + " not carried");
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        if (std::any_of(primitives.begin(), primitives.end(), [](const auto& p) { return !p.targets.empty(); }))
            report.notCarried.push_back("the morph targets of mesh " + std::to_string(m) +
                                        (model.meshes[m].name.empty() ? "" : " '" + model.meshes[m].name + "'") +
                                        " are not carried");
    }
    const std::vector<double> frames = frameTimes(animation, options, report);
    // Repeats the limit for the cases where frameTimes returns the keys themselves, which it does
    // without a look at the maximum. A negative maximum is raised to 0, or the cast would turn it
    // into a huge number.
    if (frames.size() > static_cast<std::size_t>(std::max(options.maxFrames, 0)))
        fail(GltfErrorKind::TooManyFrames, "the animation has " + std::to_string(frames.size()) +
                                               " frames, more than " + std::to_string(options.maxFrames));

    // The skeleton: each joint below its nearest joint ancestor.
    std::vector<int> entryOf(nodeCount, -1);
    std::vector<bool> hasJointBelow(nodeCount, false);
    std::vector<int> jointParent(nodeCount, -1);
    for (int node : joints) {
        // Climbs past nodes that are not joints. With hips above a helper above a spine, and the
        // helper not in the skin, the spine's parent becomes the hips.
        for (int up = tree.parent[static_cast<std::size_t>(node)]; up >= 0;
             up = tree.parent[static_cast<std::size_t>(up)])
            if (std::find(joints.begin(), joints.end(), up) != joints.end()) {
                jointParent[static_cast<std::size_t>(node)] = up;
                hasJointBelow[static_cast<std::size_t>(up)] = true;
                break;
            }
    }
    std::vector<bool> reportedScale(nodeCount, false);
    std::vector<Entry> entries;
    for (int node : joints) {
        const std::size_t at = static_cast<std::size_t>(node);
        const int parentNode = jointParent[at];
        Entry entry;
        entry.node = node;
        // The parent's entry exists already, as joints come in pre-order.
        entry.parent = parentNode < 0 ? -1 : entryOf[static_cast<std::size_t>(parentNode)];
        // Animation between the joint and its BVH parent moves it against
        // its parent: position channels carry that.
        bool moved = false;
        // Visits the joint and the nodes between it and its parent joint; for a root it goes up to
        // the top of the tree. The joint's own rotation does not count, since it turns about its
        // own origin and leaves its position alone, whereas a rotation in between swings it round.
        for (int up = node; up >= 0 && up != parentNode; up = tree.parent[static_cast<std::size_t>(up)]) {
            const NodeTracks& tracks = animation.nodes[static_cast<std::size_t>(up)];
            if (tracks.translation != nullptr || (up != node && tracks.rotation != nullptr)) moved = true;
            // Joints can share the nodes between them and their parent, so the flag keeps one note
            // per node.
            if (!reportedScale[static_cast<std::size_t>(up)] && nonUniform(rest[static_cast<std::size_t>(up)].scale)) {
                reportedScale[static_cast<std::size_t>(up)] = true;
                report.notCarried.push_back("the non-uniform or negative scale of " + nodeLabel(model, up) +
                                            " is not carried: the world positions below it are approximate");
            }
        }
        entry.positions = entry.parent < 0 || moved;
        const std::string name = nodeName(model, node);
        // A joint whose position is animated stays a joint whatever its name, because an end site
        // has no channels to hold the movement.
        entry.endSite = !hasJointBelow[at] && !entry.positions && parentNode >= 0 && namesAnEndSite(name);
        // An unnamed node gets a name from its index, such as "node_7".
        entry.name = entry.endSite ? "End Site" : name.empty() ? "node_" + std::to_string(node) : name;
        // Catches a joint that bears the reserved name but cannot be an end site, for instance one
        // with children. It gets another name if the options allow names to be changed or kept
        // unchecked, and is an error otherwise.
        if (!entry.endSite && (entry.name == "End Site" || entry.name == "End_Site")) {
            if (!options.sanitizeNames && !options.keepNames)
                fail(GltfErrorKind::UnwritableName, nodeLabel(model, node) +
                                                        ": a joint cannot be named as BVH names end sites (sanitize "
                                                        "names to write it)");
            entry.name = "End_Site_joint";
        }
        if (entry.name.size() > static_cast<std::size_t>(BvhHierarchyNode::maxNameLength)) {
            if (!options.sanitizeNames && !options.keepNames)
                fail(GltfErrorKind::UnwritableName, nodeLabel(model, node) + ": the name has " +
                                                        std::to_string(entry.name.size()) +
                                                        " bytes, more than BVH's 80 (sanitize names to cut it)");
            // The skeleton's nodes hold names in a fixed array, so a longer one is cut even where
            // names are to be kept.
            entry.name.resize(static_cast<std::size_t>(BvhHierarchyNode::maxNameLength));
        }
        entryOf[at] = static_cast<int>(entries.size());
        entries.push_back(entry);
        // A chain must close with an end site, so a childless joint that is not one itself gets
        // it. The added entry has no glTF node and, below, a zero offset, which puts it at the
        // joint's own place.
        if (!hasJointBelow[at] && !entry.endSite) {
            Entry end;
            end.parent = entryOf[at];
            end.endSite = true;
            end.name = "End Site";
            entries.push_back(end);
        }
    }

    World restWorld;
    poseWorld(tree, rest, restWorld);
    std::vector<std::string> names;
    std::vector<int> parents;
    std::vector<double> offsets;
    int rootCount = 0, otherCount = 0;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
        parents.push_back(entry.parent);
        Vec3 offset{0, 0, 0};
        if (entry.node >= 0) {
            offset = positionOf(restWorld, entry.node);
            if (entry.parent >= 0) {
                // The difference of two world positions is used as it is, not turned into the
                // parent's frame, because the skeleton built here has no rotations at rest. Scales
                // and nodes between the two joints are contained in it.
                const Vec3 from = positionOf(restWorld, entries[static_cast<std::size_t>(entry.parent)].node);
                for (int a = 0; a < 3; ++a) offset[static_cast<std::size_t>(a)] -= from[static_cast<std::size_t>(a)];
            }
        }
        for (double v : offset) offsets.push_back(v * options.scale);
        // These counts set the sizes of the position arrays, so they must split the entries just
        // as the frame loop does.
        if (entry.parent < 0) ++rootCount;
        else if (entry.positions) ++otherCount;
    }

    Kinetra_DataAccess::BvhFile skeleton;
    try {
        skeleton = Kinetra_Animation::skeletonFile(names, parents, offsets, options.rotationOrder);
    } catch (const std::invalid_argument& problem) {
        fail(GltfErrorKind::BadNodeTree, std::string("the joints make no BVH skeleton: ") + problem.what());
    }
    // Position channels, before the rotation ones, for the joints other
    // than roots that are moved against their parents.
    {
        Kinetra_DataObjects::BvhData record = skeleton.record();
        std::vector<BvhHierarchyNode> nodes = record.getNodes();
        Kinetra_DataAccess::BvhReadReport kinds = skeleton.report();
        std::vector<std::size_t> byId(nodes.size());
        // The ids start at 1 and follow the order of `entries`, while the skeleton may store its
        // nodes in another order; this maps an entry's index to the place of its node.
        for (std::size_t i = 0; i < nodes.size(); ++i) byId[static_cast<std::size_t>(nodes[i].id - 1)] = i;
        int column = 0;
        for (std::size_t id = 0; id < nodes.size(); ++id) {
            const std::size_t at = byId[id];
            const Entry& entry = entries[id];
            if (entry.parent >= 0 && entry.positions) {
                auto& list = kinds.channelKinds[at];
                // The channel kinds and the node's channel count must grow together, or columns
                // and kinds would no longer match.
                list.insert(list.begin(), {Kinetra_DataObjects::KwXposition, Kinetra_DataObjects::KwYposition,
                                           Kinetra_DataObjects::KwZposition});
                nodes[at].channelCount += 3;
            }
            // Channels were added in the middle, so all offsets are counted anew in the order of
            // the ids. With channel counts of 6, 3 and 6, the offsets become 0, 6 and 9 and the
            // stride 15.
            if (nodes[at].channelCount > 0) {
                nodes[at].channelOffset = column;
                column += nodes[at].channelCount;
            }
        }
        record.setNodes(std::move(nodes));
        record.setMotionDataStride(column);
        record.setMotionData(nullptr);
        skeleton = Kinetra_DataAccess::BvhFile(std::move(record), std::move(kinds));
    }
    // Names: the writer's rules, and its mending where asked for.
    if (!options.keepNames || options.sanitizeNames) {
        DiscardingBuffer discard;
        Kinetra_DataAccess::BvhWriteOptions writeOptions;
        writeOptions.sanitizeNames = options.sanitizeNames;
        Kinetra_DataAccess::BvhWriteReport written;
        // The hierarchy alone: a record without a MOTION section.
        Kinetra_DataObjects::BvhData hierarchy = skeleton.record();
        hierarchy.setMotionData(nullptr);
        hierarchy.setFrameCount(-1);
        hierarchy.setMotionDataStride(-1);
        try {
            Kinetra_DataAccess::BvhWriter::write(hierarchy, skeleton.report().channelKinds, discard, "glTF",
                                                 writeOptions, &written);
        } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
            // Turns the writer's failures into GltfError kinds; what is neither a name nor a bad
            // number is put down to the joints' structure.
            if (failure.kind() == Kinetra_DataAccess::BvhWriteFailureKind::NotAnIdentifier)
                fail(GltfErrorKind::UnwritableName, std::string(failure.what()) + " (sanitize names to mend it)");
            if (failure.kind() == Kinetra_DataAccess::BvhWriteFailureKind::NonFiniteValue)
                fail(GltfErrorKind::NonFinite, failure.what());
            fail(GltfErrorKind::BadNodeTree, failure.what());
        }
        Kinetra_DataObjects::BvhData record = skeleton.record();
        std::vector<BvhHierarchyNode> nodes = record.getNodes();
        for (const auto& rename : written.renames) {
            // End sites keep the name they have, so these entries are passed over.
            if (rename.to == "End Site" || rename.to == "End_Site") continue;
            // strncpy writes no terminator when the name fills the whole length, so the next line
            // sets one.
            std::strncpy(nodes[rename.node].name, rename.to.c_str(), BvhHierarchyNode::maxNameLength);
            nodes[rename.node].name[BvhHierarchyNode::maxNameLength] = '\0';
        }
        record.setNodes(std::move(nodes));
        record.setMotionData(nullptr);
        Kinetra_DataAccess::BvhReadReport kinds = skeleton.report();
        skeleton = Kinetra_DataAccess::BvhFile(std::move(record), std::move(kinds));
    }
    // Every change from the glTF's names, with the cuts and the unnamed
    // nodes.
    {
        const auto& made = skeleton.nodes();
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Entry& entry = entries[static_cast<std::size_t>(made[i].id - 1)];
            // An added end site has no glTF name to compare with, and a node that became an end
            // site was turned into one on purpose.
            if (entry.node < 0 || entry.endSite) continue;
            const std::string original = nodeName(model, entry.node);
            // Comparing the final name with the glTF's covers cuts, names made for unnamed nodes
            // and the writer's mending in one test. The index is the node's place in the skeleton,
            // not its entry.
            if (original != made[i].name) report.renames.push_back({i, original, made[i].name});
        }
    }

    // The frames.
    const std::size_t frameCount = frames.size();
    const std::size_t entryCount = entries.size();
    // Four numbers per entry and frame. Added end sites keep their zeros, as the loop passes over
    // them.
    std::vector<double> rotations(frameCount * entryCount * 4, 0.0);
    std::vector<double> rootPositions(frameCount * static_cast<std::size_t>(rootCount) * 3);
    std::vector<double> otherPositions(frameCount * static_cast<std::size_t>(otherCount) * 3);
    // Starts from the rest pose once. Nodes without tracks keep it throughout, and tracked values
    // are overwritten in each frame, so nothing needs resetting.
    std::vector<NodeRest> local = rest;
    World world;
    std::vector<Quat> bvhWorld(entryCount);
    for (std::size_t f = 0; f < frameCount; ++f) {
        // Samples every node, since one that is no joint may still carry joints along.
        for (std::size_t n = 0; n < nodeCount; ++n) {
            const NodeTracks& tracks = animation.nodes[n];
            if (tracks.translation)
                gltf_import::sampleTrack(*tracks.translation, frames[f], local[n].translation.data());
            if (tracks.rotation) gltf_import::sampleTrack(*tracks.rotation, frames[f], local[n].rotation.data());
        }
        poseWorld(tree, local, world);
        std::size_t root = 0, other = 0;
        for (std::size_t e = 0; e < entryCount; ++e) {
            const Entry& entry = entries[e];
            if (entry.node < 0) continue;
            const std::size_t node = static_cast<std::size_t>(entry.node);
            // A BVH joint's rotation is measured from the rest pose, where all are zero, so the
            // rest rotation is taken out of the world rotation. A bone at 90 degrees about x at
            // rest and 120 in this frame gives 30.
            bvhWorld[e] = normalized(multiply(world.rotation[node], conjugate(restWorld.rotation[node])));
            const Quat parentWorld =
                entry.parent < 0 ? Quat{0, 0, 0, 1} : bvhWorld[static_cast<std::size_t>(entry.parent)];
            // Takes the parent's turn out, which leaves the rotation relative to the parent. The
            // parent's value is from this same frame, as parents come first in `entries`.
            const Quat own = multiply(conjugate(parentWorld), bvhWorld[e]);
            double* q = &rotations[(f * entryCount + e) * 4];
            // The motion's quaternions start with w, while those here end with it.
            q[0] = own[3];
            q[1] = own[0];
            q[2] = own[1];
            q[3] = own[2];
            if (!entry.positions) continue;
            Vec3 p = positionOf(world, entry.node);
            double* out;
            if (entry.parent < 0) {
                // The counters advance in entry order and restart with each frame, which gives
                // each root, and likewise each moved joint, the same slot in all frames.
                out = &rootPositions[(f * static_cast<std::size_t>(rootCount) + root++) * 3];
            } else {
                const Vec3 from = positionOf(world, entries[static_cast<std::size_t>(entry.parent)].node);
                // The distance to the parent is turned back by the parent's rotation, since a BVH
                // joint's position is stated in its parent's frame and the parent's rotation is
                // applied to it again on playback.
                p = rotate(conjugate(parentWorld), {p[0] - from[0], p[1] - from[1], p[2] - from[2]});
                out = &otherPositions[(f * static_cast<std::size_t>(otherCount) + other++) * 3];
            }
            for (int a = 0; a < 3; ++a) out[a] = p[static_cast<std::size_t>(a)] * options.scale;
        }
    }
    for (double v : rootPositions)
        if (!(std::fabs(v) < 1e30)) fail(GltfErrorKind::NonFinite, "a root position overflows");
    for (double v : otherPositions)
        if (!(std::fabs(v) < 1e30)) fail(GltfErrorKind::NonFinite, "a joint position overflows");
    for (double v : offsets)
        if (!(std::fabs(v) < 1e30)) fail(GltfErrorKind::NonFinite, "a joint offset overflows");

    Kinetra_Animation::BvhRotationMotion motion;
    motion.frameCount = static_cast<int>(frameCount);
    // The motion borrows these arrays by pointer, so the vectors must stay alive and unchanged
    // until motionFromRotations returns.
    motion.rotations = rotations.data();
    motion.form = Kinetra_Animation::RotationForm(Kinetra_Animation::RotationKind::Quaternion);
    motion.rootPositions = rootPositions.data();
    motion.otherPositions = otherCount > 0 ? otherPositions.data() : nullptr;
    motion.frameTime = report.frameTime;
    motion.ownOrder = false;
    motion.order = options.rotationOrder;
    try {
        result.motion = Kinetra_Animation::motionFromRotations(skeleton, motion);
    } catch (const std::invalid_argument& problem) {
        fail(GltfErrorKind::BadAnimation, std::string("the motion cannot be built: ") + problem.what());
    }
    return result;
}

// Every failure of a read names its input: "<label>: <what failed>".
GltfImport readNamed(const unsigned char* bytes, std::size_t size, const GltfImportOptions& options,
                     const std::string& baseDir, const std::string& label) {
    try {
        return importModel(loadModel(bytes, size, baseDir), options);
    } catch (const GltfError& error) {
        // Rethrows with the same kind, so callers can still tell the failures apart.
        throw GltfError(error.kind(), label + ": " + error.what());
    }
}

}  // namespace

// With an empty `baseDir` the loader gets callbacks that refuse files, so buffers must be embedded
// in the bytes.
GltfImport readGltfBytes(std::string_view bytes, const GltfImportOptions& options, const std::string& baseDir,
                         const std::string& name) {
    return readNamed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), options, baseDir,
                     name.empty() ? "glTF in memory" : name);
}

GltfImport readGltf(const std::string& path, const GltfImportOptions& options) {
    // Opened as binary so that no line ending is translated, which would damage a GLB.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(GltfErrorKind::ReadFailed, "Cannot read '" + path + "': it cannot be opened");
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal here; bad() tells a real read error from it.
    if (in.bad()) fail(GltfErrorKind::ReadFailed, "Cannot read '" + path + "': reading failed");
    // A path without a folder gets "." and not an empty string, which loadModel would take as the
    // order to read no files, so a .bin beside the glTF would not be found.
    std::string baseDir = ".";
    const std::size_t slash = path.find_last_of("/\\");
    // "clips/walk.gltf" gives "clips". For a file directly under the root the slash itself is
    // kept, as the folder would otherwise be empty.
    if (slash != std::string::npos) baseDir = path.substr(0, slash == 0 ? 1 : slash);
    return readNamed(bytes.data(), bytes.size(), options, baseDir, path);
}

}  // namespace Kinetra_Interchange
