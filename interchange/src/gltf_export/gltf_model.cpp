// The glTF document of a BVH motion: the file brought to metres and +Y up
// by the skeleton edits, posed for its local quaternions, and laid out in
// one buffer of 4-byte aligned views: the key times, the rotations and the
// translations joint after joint, the inverse bind matrices and the mesh.
#include "gltf_export/gltf_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "animation/bvh_rotations.h"
#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "common/huge_pages.h"
#include "common/worker_pool.h"
#include "gltf_export/json_names.h"
#include "gltf_export/rigid_mesh.h"
#include "interchange/gltf_failure.h"
#include "kinetra/version.h"

namespace Kinetra_Interchange {
namespace gltf_export {

namespace {

using Kinetra_Animation::BvhJoint;
using Kinetra_Animation::BvhSkeleton;
using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

// The targets of buffer views: vertex attributes use the first, triangle indices the second. Views
// of other data carry none.
constexpr int arrayBuffer = 34962;         // ARRAY_BUFFER
constexpr int elementArrayBuffer = 34963;  // ELEMENT_ARRAY_BUFFER

// The one buffer, grown view by view; each view starts at a multiple of 4.
// The key views come last, in the document's keys: added first, then
// allocated at once.
class BufferBuilder {
public:
    // Every view refers to buffer 0, made here. The builder keeps a reference, so the document
    // must outlive it.
    explicit BufferBuilder(GltfDocument& document) : document_(document) { document_.model.buffers.resize(1); }

    // A view of `size` bytes (zeroed), with its index; `target` 0 for none.
    int addView(std::size_t size, int target) {
        auto& data = document_.model.buffers[0].data;
        // Key views are placed from the end of `data`, so letting `data` grow after the first of
        // them would shift what their offsets mean.
        if (keySize_) throw std::logic_error("a view after the keys");
        // Rounded up to a multiple of 4: with 13 bytes in the buffer the next view starts at 16.
        // The resize zeroes the gap as well as the view, and may move the buffer, so pointers from
        // viewData do not survive another addView.
        const std::size_t start = (data.size() + 3) / 4 * 4;
        data.resize(start + size);
        return pushView(start, size, target);
    }
    // A view of `size` bytes (a multiple of 4) among the keys.
    int addKeyView(std::size_t size) {
        auto& data = document_.model.buffers[0].data;
        // The first key view pads `data` to a multiple of 4. From there the sizes alone keep the
        // alignment, which is why each must be a multiple of 4.
        if (!keySize_) data.resize((data.size() + 3) / 4 * 4);
        // Offsets run on as if the keys followed `data` directly: with 1000 bytes of data and 160
        // bytes of keys before it, the view starts at 1160.
        const int view = pushView(data.size() + keySize_, size, 0);
        keySize_ += size;
        return view;
    }
    // Room for the key views added, not yet written.
    void allocateKeys() {
        // The memory is left uninitialised, as the keys are about to be written; whoever adds a
        // key view must fill all of it. Called once, after the last addKeyView and before viewData
        // is asked for a key view.
        document_.keys.reset(new unsigned char[keySize_]);
        document_.keySize = keySize_;
        kinetra_common::adviseHugePages(document_.keys.get(), keySize_);
    }
    // Finds the bytes behind a view's offset in either store. With 1000 bytes of `data`, offset
    // 400 lies in `data` and offset 1160 is byte 160 of the keys.
    unsigned char* viewData(int view) {
        auto& data = document_.model.buffers[0].data;
        const std::size_t offset = document_.model.bufferViews[static_cast<std::size_t>(view)].byteOffset;
        return offset < data.size() ? data.data() + offset : document_.keys.get() + (offset - data.size());
    }
    // A view holding `bytes` as they are.
    int addView(const void* bytes, std::size_t size, int target) {
        const int view = addView(size, target);
        // An empty view can start at the very end of `data`, where viewData would look among the
        // keys, so it is not touched.
        if (size) std::memcpy(viewData(view), bytes, size);
        return view;
    }

    // `byteOffset` counts from the start of the view, so that one view can serve several
    // accessors. Empty `min` and `max` mean no bounds; glTF requires them for POSITION and for the
    // key times of an animation.
    int addAccessor(int view, std::size_t byteOffset, int componentType, int type, std::size_t count,
                    std::vector<double> min = {}, std::vector<double> max = {}) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.byteOffset = byteOffset;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        accessor.minValues = std::move(min);
        accessor.maxValues = std::move(max);
        document_.model.accessors.push_back(std::move(accessor));
        return static_cast<int>(document_.model.accessors.size()) - 1;
    }

private:
    int pushView(std::size_t start, std::size_t size, int target) {
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = start;
        view.byteLength = size;
        // Target 0 leaves the field at its default. No byte stride is set either, so the elements
        // of a view have to be tightly packed.
        if (target) view.target = target;
        document_.model.bufferViews.push_back(view);
        return static_cast<int>(document_.model.bufferViews.size()) - 1;
    }

    GltfDocument& document_;
    std::size_t keySize_ = 0;
};

[[noreturn]] void fail(GltfErrorKind kind, const std::string& message) { throw GltfError(kind, message); }

// Stream formatting keeps small values readable in messages: 1e-09 stays "1e-09", where
// std::to_string would give "0.000000".
std::string frameText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The file the document shows: resampled where asked and turned +Y up by
// the edits; the scale to metres (report.scale) is applied to its offsets
// and position values as they are laid out, as scaled() would.
struct Prepared {
    // `file` is what the rest of the export reads: the caller's source when nothing had to change,
    // so that no copy is made, otherwise `owned`.
    BvhFile owned;
    const BvhFile* file = nullptr;
};

Prepared prepare(const BvhFile& source, const GltfExportOptions& options, GltfExportReport& report) {
    using namespace Kinetra_Animation;
    Prepared prepared;
    prepared.file = &source;
    // An option given by the caller wins over the guess from the rest pose. Without either, the
    // units count as unknown with scale 1, and the up axis is the default SignedAxis, for which no
    // turn is made.
    const BvhRestPoseGuess guess = guessRestPose(source);
    const std::optional<LengthUnit> units = options.units ? options.units : guess.units;
    const SignedAxis up = options.up ? *options.up : guess.upAxis.value_or(SignedAxis{});
    report.sourceUnits = units ? lengthUnitName(*units) : "unknown";
    report.sourceUpAxis = signedAxisName(up);
    report.scale = units ? metresPerUnit(*units) : 1.0;

    // The fps is checked even for a file without frames, but only a file with frames is resampled.
    // The edit takes a frame time: 25 fps becomes 0.04 s.
    if (options.fps) {
        const double fps = *options.fps;
        if (!std::isfinite(fps) || fps <= 0.0) fail(GltfErrorKind::InvalidOption, "fps must be a number > 0");
        if (source.frameCount() > 0) {
            if (!std::isfinite(source.frameTime()) || source.frameTime() <= 0.0) {
                fail(GltfErrorKind::InvalidOption,
                     "the file's frame time " + frameText(source.frameTime()) + " cannot be resampled");
            }
            prepared.owned = resample(*prepared.file, 1.0 / fps);
            prepared.file = &prepared.owned;
        }
    }
    // The turn starts from the resampled file where there is one. It may read `owned` while its
    // result is destined for `owned`; the result is complete before the assignment replaces it.
    if (up != SignedAxis{}) {
        prepared.owned = withUpAxis(*prepared.file, SignedAxis{}, up);
        prepared.file = &prepared.owned;
    }
    return prepared;
}

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Messages get valid UTF-8 whatever bytes the file had; the null says that nobody asks here
// whether something was replaced.
std::string jointLabel(const BvhJoint& joint) { return validUtf8(joint.label, nullptr); }

using Offsets = std::vector<std::array<double, 3>>;

// Every joint's OFFSET in metres.
Offsets scaledOffsets(const BvhSkeleton& skeleton, double scale) {
    // One entry per joint, end sites included, with the joint's own index, so that the offsets can
    // be read alongside skeleton.joints(). With a scale of 0.01 an OFFSET of 12.5 becomes 0.125.
    Offsets offsets(skeleton.joints().size());
    for (std::size_t j = 0; j < offsets.size(); ++j) {
        const BvhJoint& joint = skeleton.joints()[j];
        // Checked here, before nodes and mesh use the offsets; a NaN or infinity could not be
        // written as a JSON number.
        if (!finite3(joint.offset)) {
            fail(GltfErrorKind::NonFinite, "joint '" + jointLabel(joint) + "' has an OFFSET that is not finite");
        }
        for (std::size_t a = 0; a < 3; ++a) offsets[j][a] = joint.offset[a] * scale;
    }
    return offsets;
}

// Rest world positions: every OFFSET summed down the chains.
Offsets restPositions(const BvhSkeleton& skeleton, const Offsets& offsets) {
    // A single pass works because a parent comes before its children in the joint list, so its sum
    // is ready. A root at height 1.0 with a child 0.5 above it puts the child at 1.5. No rotation
    // enters, since the rest pose has none.
    Offsets world(offsets.size());
    for (std::size_t j = 0; j < world.size(); ++j) {
        const int parent = skeleton.joints()[j].parent;
        for (std::size_t a = 0; a < 3; ++a) {
            world[j][a] = offsets[j][a] + (parent >= 0 ? world[static_cast<std::size_t>(parent)][a] : 0.0);
        }
    }
    return world;
}

// The nodes of the joints and end sites, the roots' node where there are
// several roots; the indices of the scene's root nodes.
std::vector<int> addNodes(tinygltf::Model& model, const BvhSkeleton& skeleton, const Offsets& offsets,
                          GltfExportReport& report) {
    // The joints become the first nodes of the model, so a joint's index is also its node's index.
    // The skin's joint list and the animation's targets rely on that: nothing may be added to
    // model.nodes before this.
    const auto& joints = skeleton.joints();
    for (std::size_t j = 0; j < joints.size(); ++j) {
        const BvhJoint& joint = joints[j];
        tinygltf::Node node;
        bool replaced = false;
        // An end site goes by its label, other joints by their name. Where bytes had to be
        // replaced to get valid UTF-8, the original ones are kept as hex in the node's extras, so
        // the name is not lost.
        node.name = joint.isEndSite ? validUtf8(joint.label, &replaced) : validUtf8(joint.name, &replaced);
        if (replaced) {
            ++report.namesReplaced;
            tinygltf::Value::Object extras;
            extras["bvhName"] = tinygltf::Value(hexBytes(joint.isEndSite ? joint.label : joint.name));
            node.extras = tinygltf::Value(std::move(extras));
        }
        // A node without a translation stands at its parent's origin by glTF's default, so an
        // offset of exactly zero is left out.
        const auto& offset = offsets[j];
        if (offset[0] != 0.0 || offset[1] != 0.0 || offset[2] != 0.0)
            node.translation = {offset[0], offset[1], offset[2]};
        model.nodes.push_back(std::move(node));
    }
    std::vector<int> roots;
    // The children are linked in file order, by the indices the first pass fixed.
    for (std::size_t j = 0; j < joints.size(); ++j) {
        if (joints[j].parent < 0) {
            roots.push_back(static_cast<int>(j));
        } else {
            model.nodes[static_cast<std::size_t>(joints[j].parent)].children.push_back(static_cast<int>(j));
        }
    }
    // Several roots are gathered under one extra node, since the joints of a glTF skin need a
    // common root. It is appended after the joints and so leaves their indices alone; the scene
    // then lists only this node.
    if (roots.size() > 1) {
        tinygltf::Node holder;
        holder.children = roots;
        tinygltf::Value::Object extras;
        extras["kinetra"] = tinygltf::Value(std::string("roots"));
        holder.extras = tinygltf::Value(std::move(extras));
        model.nodes.push_back(std::move(holder));
        roots = {static_cast<int>(model.nodes.size()) - 1};
    }
    return roots;
}

// The skin and the rigid mesh on a node of their own; false where the
// skeleton has no bone to draw.
bool addSkinnedMesh(tinygltf::Model& model, BufferBuilder& buffer, const BvhSkeleton& skeleton, const Offsets& offsets,
                    int skeletonRoot, std::vector<int>& sceneNodes) {
    // Either reason to return false is found before anything is added to the model or the buffer,
    // so the caller can carry on without a mesh.
    const auto rest = restPositions(skeleton, offsets);
    const auto jointCount = skeleton.joints().size();
    // JOINTS_0 is written as 16-bit indices, so a skeleton with more joints than 65535 gets no
    // mesh instead of wrapped indices.
    if (jointCount > std::numeric_limits<std::uint16_t>::max()) return false;
    std::vector<int> parents;
    parents.reserve(jointCount);
    for (const BvhJoint& joint : skeleton.joints()) parents.push_back(joint.parent);
    const RigidMesh mesh = octahedronBones(rest, parents);
    if (mesh.indices.empty()) return false;

    // The inverse bind matrices: the rest pose has no rotation, so each is
    // the translation by minus the joint's rest world position
    // (column-major).
    std::vector<float> matrices(jointCount * 16, 0.0f);
    for (std::size_t j = 0; j < jointCount; ++j) {
        float* m = &matrices[j * 16];
        // For a joint resting at (0, 1.5, 0), m[13] is -1.5. Multiplied by the joint's rest
        // transform this gives the identity, so the mesh in its rest pose stays exactly where its
        // vertices were laid out.
        m[0] = m[5] = m[10] = m[15] = 1.0f;
        for (int a = 0; a < 3; ++a) m[12 + a] = static_cast<float>(-rest[j][a]);
    }
    const int ibmView = buffer.addView(matrices.data(), matrices.size() * sizeof(float), 0);
    tinygltf::Skin skin;
    skin.inverseBindMatrices =
        buffer.addAccessor(ibmView, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, jointCount);
    skin.skeleton = skeletonRoot;
    // The skin lists the joints in their own order, so slot j is joint j and the vertices can
    // store joint indices directly.
    for (std::size_t j = 0; j < jointCount; ++j) skin.joints.push_back(static_cast<int>(j));
    model.skins.push_back(std::move(skin));

    const std::size_t vertexCount = mesh.positions.size() / 3;
    // Starting from the infinities lets the first vertex set both bounds. They are taken from the
    // floats as stored, so that the accessor's min and max match the data exactly.
    std::vector<double> min(3, std::numeric_limits<double>::infinity());
    std::vector<double> max(3, -std::numeric_limits<double>::infinity());
    for (std::size_t v = 0; v < vertexCount; ++v) {
        for (std::size_t a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], static_cast<double>(mesh.positions[v * 3 + a]));
            max[a] = std::max(max[a], static_cast<double>(mesh.positions[v * 3 + a]));
        }
    }
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    const int positionView = buffer.addView(mesh.positions.data(), mesh.positions.size() * sizeof(float), arrayBuffer);
    primitive.attributes["POSITION"] =
        buffer.addAccessor(positionView, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertexCount, min, max);
    // Each vertex follows a single joint: the first of its four slots holds the joint with weight
    // 1, the other three stay at joint 0 with weight 0, which has no effect. The weights of a
    // vertex thus sum to 1, as glTF asks.
    std::vector<std::uint16_t> jointIndices(vertexCount * 4, 0);
    std::vector<float> weights(vertexCount * 4, 0.0f);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        jointIndices[v * 4] = static_cast<std::uint16_t>(mesh.joints[v]);
        weights[v * 4] = 1.0f;
    }
    const int jointView = buffer.addView(jointIndices.data(), jointIndices.size() * sizeof(std::uint16_t), arrayBuffer);
    primitive.attributes["JOINTS_0"] =
        buffer.addAccessor(jointView, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, vertexCount);
    const int weightView = buffer.addView(weights.data(), weights.size() * sizeof(float), arrayBuffer);
    primitive.attributes["WEIGHTS_0"] =
        buffer.addAccessor(weightView, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vertexCount);
    const int indexView =
        buffer.addView(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t), elementArrayBuffer);
    primitive.indices = buffer.addAccessor(indexView, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                           mesh.indices.size());
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = "bones";
    gltfMesh.primitives.push_back(std::move(primitive));
    model.meshes.push_back(std::move(gltfMesh));

    // Mesh and skin are the first of their kind in the model, hence index 0. The node becomes a
    // root of the scene instead of a child of a joint: glTF ignores the transform of a skinned
    // mesh's own node, the joints alone place it.
    tinygltf::Node node;
    node.name = "bones";
    node.mesh = 0;
    node.skin = 0;
    model.nodes.push_back(std::move(node));
    sceneNodes.push_back(static_cast<int>(model.nodes.size()) - 1);
    return true;
}

bool isPosition(BvhToken kind) {
    return kind == BvhToken::KwXposition || kind == BvhToken::KwYposition || kind == BvhToken::KwZposition;
}
bool isRotation(BvhToken kind) {
    return kind == BvhToken::KwXrotation || kind == BvhToken::KwYrotation || kind == BvhToken::KwZrotation;
}

// The channel kinds that have a motion column.
std::vector<BvhToken> drivenKinds(const BvhJoint& joint) {
    // A joint can list more channels than it has motion columns; only the kinds with a column
    // count. Kind c belongs to column firstColumn + c, so the list must keep its order from the
    // front.
    const std::size_t count = std::min(joint.channelKinds.size(), static_cast<std::size_t>(joint.columnCount));
    return {joint.channelKinds.begin(), joint.channelKinds.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The frame is counted in the file being laid out, so after a change of fps it is a resampled
// frame, not one of the source.
[[noreturn]] void nonFinite(const BvhJoint& joint, int frame) {
    fail(GltfErrorKind::NonFinite,
         "joint '" + jointLabel(joint) + "' has a value that is not finite at frame " + std::to_string(frame));
}

// Where a joint's rotation comes from: its three rotation channels of
// different axes, converted four rotations at a time as Euler angles in
// their order; or, for any other list (one or two rotation channels, an
// axis twice), the poser's local quaternion.
struct RotationSource {
    // `form` and `columns` are meaningful only where `euler` is true; otherwise `joint` alone is
    // used, to find the quaternion in the poser's output.
    int joint = -1;
    bool euler = false;
    Kinetra_Animation::RotationForm form{Kinetra_Animation::RotationKind::Euler};
    int columns[3] = {0, 0, 0};  // within the frame
};

RotationSource rotationSource(const BvhJoint& joint, int index) {
    RotationSource source;
    source.joint = index;
    const auto kinds = drivenKinds(joint);
    std::string axes;
    int found = 0;
    // Zrotation Xrotation Yrotation after three position channels, with firstColumn 0, gives the
    // axes "ZXY" and the columns 3, 4 and 5.
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        if (!isRotation(kinds[c])) continue;
        // Only three columns are kept, but the count goes on: a fourth rotation channel makes
        // `found` 4, which rules out the Euler path and leaves the joint to the poser.
        if (found < 3) source.columns[found] = joint.firstColumn + static_cast<int>(c);
        ++found;
        // Relies on the X, Y and Z rotation tokens being consecutive: their distance from the X
        // token is the distance from 'X'.
        axes += static_cast<char>('X' + (static_cast<int>(kinds[c]) - static_cast<int>(BvhToken::KwXrotation)));
    }
    if (found == 3 && axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2]) {
        source.euler = true;
        source.form.order = Kinetra_Animation::eulerOrderFromName(axes);
    }
    return source;
}

// First picks the joints that get keys, then lays out times, accessors and channels, then
// allocates the keys and fills them on several threads, and last joins the signs of the threads'
// ranges. The caller makes sure that there is at least one frame and that the file's stride
// matches the skeleton.
void addAnimation(tinygltf::Model& model, BufferBuilder& buffer, const BvhFile& file, const BvhSkeleton& skeleton,
                  const Offsets& offsets, double scale, const GltfExportOptions& options, GltfExportReport& report) {
    const int frames = file.frameCount();
    const double frameTime = file.frameTime();
    // With a single frame there is no interval, so its frame time is not held against the file.
    if (frames > 1 && (!std::isfinite(frameTime) || frameTime <= 0.0)) {
        fail(GltfErrorKind::InvalidOption, "the frame time " + frameText(frameTime) + " is not > 0");
    }
    const auto& joints = skeleton.joints();
    std::vector<RotationSource> rotated;
    std::vector<int> moved;
    bool anyPosed = false;
    for (std::size_t j = 0; j < joints.size(); ++j) {
        if (joints[j].isEndSite) continue;
        const auto kinds = drivenKinds(joints[j]);
        // Joints with rotation or position columns get a channel for just that property; what has
        // no channel stays as the node gives it. One joint that cannot take the Euler path is
        // enough to need the poser.
        if (std::any_of(kinds.begin(), kinds.end(), isRotation)) {
            rotated.push_back(rotationSource(joints[j], static_cast<int>(j)));
            anyPosed |= !rotated.back().euler;
        }
        if (std::any_of(kinds.begin(), kinds.end(), isPosition)) moved.push_back(static_cast<int>(j));
    }
    // A motion that moves nothing needs no animation.
    if (rotated.empty() && moved.empty()) return;
    const auto frameCount = static_cast<std::size_t>(frames);
    // The times go into the ordinary buffer and must come before the key views, after which
    // addView throws.
    const int timeView = buffer.addView(frameCount * sizeof(float), 0);
    {
        auto* times = reinterpret_cast<float*>(buffer.viewData(timeView));
        for (std::size_t f = 0; f < frameCount; ++f) {
            // Each time is computed from its frame number, not by adding up, so rounding errors do
            // not build up.
            times[f] = static_cast<float>(static_cast<double>(f) * frameTime);
            // glTF wants strictly increasing key times. From 1024 s on, neighbouring floats are
            // about 0.00012 apart, so a frame time of 0.0001 would give two equal keys there. The
            // negated comparison also catches NaN.
            if (f > 0 && !(times[f] > times[f - 1])) {
                fail(GltfErrorKind::InvalidOption, "the frame time " + frameText(frameTime) +
                                                       " is too small for float key times at frame " +
                                                       std::to_string(f));
            }
        }
    }
    // Rounded to float before it is widened again, so that the accessor's maximum equals the last
    // stored key and not the more exact double.
    const double lastTime = static_cast<float>(static_cast<double>(frameCount - 1) * frameTime);
    const int timeAccessor = buffer.addAccessor(timeView, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR,
                                                frameCount, {0.0}, {lastTime});

    tinygltf::Animation animation;
    animation.name = animationName(options.sourceName);
    // Adds a sampler and the channel that uses it. All samplers share the one time accessor, so
    // the times are stored once however many joints move.
    const auto addChannel = [&](int accessor, int node, const char* path) {
        tinygltf::AnimationSampler sampler;
        sampler.input = timeAccessor;
        sampler.output = accessor;
        sampler.interpolation = "LINEAR";
        animation.samplers.push_back(std::move(sampler));
        tinygltf::AnimationChannel channel;
        channel.sampler = static_cast<int>(animation.samplers.size()) - 1;
        channel.target_node = node;
        channel.target_path = path;
        animation.channels.push_back(std::move(channel));
    };
    // Rotations joint after joint (x y z w), then translations joint after
    // joint (the OFFSET with the position channels applied, in metres).
    const int rotationView = rotated.empty() ? -1 : buffer.addKeyView(rotated.size() * frameCount * 4 * sizeof(float));
    for (std::size_t r = 0; r < rotated.size(); ++r) {
        // All rotations share one view; each joint's accessor starts after the keys of the joints
        // before it. With 100 frames of 16 bytes, the third joint (r = 2) starts at byte 3200.
        addChannel(buffer.addAccessor(rotationView, r * frameCount * 4 * sizeof(float), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                      TINYGLTF_TYPE_VEC4, frameCount),
                   rotated[r].joint, "rotation");
    }
    const int translationView = moved.empty() ? -1 : buffer.addKeyView(moved.size() * frameCount * 3 * sizeof(float));
    for (std::size_t m = 0; m < moved.size(); ++m) {
        addChannel(buffer.addAccessor(translationView, m * frameCount * 3 * sizeof(float),
                                      TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, frameCount),
                   moved[m], "translation");
    }
    // Both key views have been added by now, so the memory can be allocated at its final size and
    // the pointers taken below stay valid.
    buffer.allocateKeys();
    auto* rotationData = rotated.empty() ? nullptr : reinterpret_cast<float*>(buffer.viewData(rotationView));
    auto* translationData = moved.empty() ? nullptr : reinterpret_cast<float*>(buffer.viewData(translationView));

    // The frames in one range per thread, each range block after block of
    // frames, so that the frames read for one joint are still in the cache
    // for the next.
    constexpr std::size_t block = 512;
    const std::size_t jointCount = joints.size();
    const auto stride = static_cast<std::size_t>(file.stride());
    const bool add = options.positionChannels == Kinetra_Animation::PositionChannels::AddToOffset;
    // Rounded up, so a shorter last block counts too: 1300 frames make 3 blocks. There are never
    // more ranges than blocks, so no range is empty.
    const std::size_t blocks = (frameCount + block - 1) / block;
    const std::size_t ranges = std::min<std::size_t>(kinetra_common::resolveThreads(options.threads), blocks);
    // Ranges begin on whole blocks; the integer division has to come before the multiplication by
    // `block`. With 1300 frames, 3 blocks and 2 ranges the starts are 0 and 512, and the end,
    // 1536, is cut to 1300.
    const auto rangeStart = [&](std::size_t range) { return std::min(frameCount, blocks * range / ranges * block); };
    // Run once per range, possibly at the same time as others. It writes only the keys of its own
    // frames and keeps its scratch memory to itself, so no locking is needed; everything else it
    // shares is only read.
    const auto layOut = [&](std::size_t range) {
        const std::size_t first = rangeStart(range), last = rangeStart(range + 1);
        std::vector<float> angles(block * 3), converted(block * 4), dots(block);
        // Per rotation, the last key of the block before as converted, and
        // its sign as written.
        std::vector<float> lastKeys(rotated.size() * 4), lastSigns(rotated.size(), 1.0f);
        // The poser delivers quaternions for all joints of a block, which is large, so the room is
        // taken only where some joint needs it.
        std::vector<double> posed(anyPosed ? block * jointCount * 4 : 0);
        for (std::size_t begin = first; begin < last; begin += block) {
            const std::size_t count = std::min(block, last - begin);
            const float* rows = file.motion() + begin * stride;
            // The poser runs once per block, and every joint without the Euler path then picks its
            // quaternions out of the result.
            if (anyPosed) {
                Kinetra_Animation::BvhPoseOutputs<double> outputs;
                outputs.localQuaternions = posed.data();
                Kinetra_Animation::poseFrames(skeleton, rows, static_cast<int>(count), outputs);
            }
            for (std::size_t r = 0; r < rotated.size(); ++r) {
                const RotationSource& source = rotated[r];
                const BvhJoint& joint = joints[static_cast<std::size_t>(source.joint)];
                const float* q = converted.data();  // w x y z per key
                std::size_t qStride = 4;
                if (source.euler) {
                    const float* column[3] = {rows + source.columns[0], rows + source.columns[1],
                                              rows + source.columns[2]};
                    // The motion is stored frame by frame, the converter wants the three angles of
                    // a key side by side, so they are gathered here in the order of the channels.
                    for (std::size_t f = 0; f < count; ++f) {
                        angles[f * 3] = column[0][f * stride];
                        angles[f * 3 + 1] = column[1][f * stride];
                        angles[f * 3 + 2] = column[2][f * stride];
                    }
                    try {
                        Kinetra_Animation::convertRotations(angles.data(), source.form, converted.data(),
                                                            Kinetra_Animation::RotationForm(),
                                                            static_cast<long long>(count));
                    } catch (const Kinetra_Animation::BvhRotationError&) {
                        // A NaN or infinite angle: the first one's frame.
                        std::size_t f = 0;
                        // Stops at the first key with a bad angle. The bound on f + 1 keeps it
                        // inside the block: if no earlier key is bad, the last one is named.
                        while (f + 1 < count && std::isfinite(angles[f * 3]) && std::isfinite(angles[f * 3 + 1]) &&
                               std::isfinite(angles[f * 3 + 2])) {
                            ++f;
                        }
                        nonFinite(joint, static_cast<int>(begin + f));
                    }
                } else {
                    // Normalised in double before narrowing to float. A length of zero cannot be
                    // normalised and is reported like a NaN.
                    for (std::size_t f = 0; f < count; ++f) {
                        const double* p = &posed[(f * jointCount + static_cast<std::size_t>(source.joint)) * 4];
                        const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
                        if (!std::isfinite(length) || length == 0.0) nonFinite(joint, static_cast<int>(begin + f));
                        for (std::size_t k = 0; k < 4; ++k) converted[f * 4 + k] = static_cast<float>(p[k] / length);
                    }
                }
                // Each key on the side of the one before (q and -q are the
                // same rotation; LINEAR slerps between neighbours): key k
                // is flipped where its dot product with key k - 1 as
                // written is negative. That product is the one of the two
                // keys as converted (`dots`, free of the keys before, so
                // computed apart) times key k - 1's sign, which leaves only
                // the signs to be carried from key to key.
                float* out = rotationData + r * frameCount * 4;
                float* last = lastKeys.data() + r * 4;
                const auto dot = [](const float* a, const float* b) {
                    return a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[0] * b[0];
                };
                // The first key of a later block is compared with the last key of the block
                // before. At the start of a range there is none: dots[0] stays unset and is not
                // read, because that key takes the sign 1.
                if (begin > first) dots[0] = dot(last, q);
                for (std::size_t f = 1; f < count; ++f) dots[f] = dot(q + (f - 1) * qStride, q + f * qStride);
                float sign = lastSigns[r];
                for (std::size_t f = 0; f < count; ++f, q += qStride) {
                    const std::size_t key = begin + f;
                    if (key == first) {
                        sign = 1.0f;
                    } else {
                        // With products of -0.9, 0.8 and -0.7 between four converted keys the
                        // signs come out as 1, -1, -1, 1: the second key flips, the third follows
                        // it, the fourth is already on its side. A product of zero leaves the key
                        // as converted.
                        const float product = dots[f] * sign;
                        sign = product < 0.0f ? -1.0f : 1.0f;
                    }
                    // The converted keys are w x y z, glTF stores x y z w, so the first component
                    // goes last.
                    float* target = out + key * 4;
                    target[0] = q[1] * sign;
                    target[1] = q[2] * sign;
                    target[2] = q[3] * sign;
                    target[3] = q[0] * sign;
                }
                // The key is kept as converted and its sign apart, matching how the next block's
                // first product is formed. `q` stands one key past the end here, hence the step
                // back.
                lastSigns[r] = sign;
                std::copy(q - qStride, q - qStride + 4, last);
            }
            for (std::size_t m = 0; m < moved.size(); ++m) {
                const auto j = static_cast<std::size_t>(moved[m]);
                const BvhJoint& joint = joints[j];
                const auto kinds = drivenKinds(joint);
                float* out = translationData + m * frameCount * 3;
                for (std::size_t f = 0; f < count; ++f) {
                    const float* values = rows + f * stride + static_cast<std::size_t>(joint.firstColumn);
                    // Starting from the OFFSET means that an axis without a position channel keeps
                    // it, whether the channels add or replace.
                    double t[3] = {offsets[j][0], offsets[j][1], offsets[j][2]};
                    for (std::size_t c = 0; c < kinds.size(); ++c) {
                        if (!isPosition(kinds[c])) continue;
                        const auto axis = static_cast<std::size_t>(static_cast<int>(kinds[c]) -
                                                                   static_cast<int>(BvhToken::KwXposition));
                        // The motion is still in the source's units, while the offsets are already
                        // in metres, so only the value is scaled. With an offset of 0.9, a
                        // Yposition of 95 and scale 0.01, adding gives 1.85 and replacing gives
                        // 0.95.
                        const double value = static_cast<double>(values[c]) * scale;
                        t[axis] = add ? t[axis] + value : value;
                    }
                    // One check on the sum covers all the position channels of the frame, as a NaN
                    // or infinity in any of those used carries through.
                    if (!finite3(t)) nonFinite(joint, static_cast<int>(begin + f));
                    for (std::size_t a = 0; a < 3; ++a) out[(begin + f) * 3 + a] = static_cast<float>(t[a]);
                }
            }
        }
    };
    kinetra_common::runOnThreads(ranges, layOut);
    // Each range's keys on the side of the range before's last key.
    for (std::size_t range = 1; range < ranges; ++range) {
        // Every range started with sign 1, without knowing its predecessor. Going through the
        // ranges in order, the key before is already final when a range is compared with it, so
        // this has to wait for all threads and cannot itself run in any order.
        const std::size_t first = rangeStart(range), last = rangeStart(range + 1);
        for (std::size_t r = 0; r < rotated.size(); ++r) {
            float* out = rotationData + r * frameCount * 4;
            const float* before = out + (first - 1) * 4;
            const float* key = out + first * 4;
            if (before[0] * key[0] + before[1] * key[1] + before[2] * key[2] + before[3] * key[3] >= 0.0f) continue;
            // Turning the whole range over keeps the products between its own neighbours, since
            // both factors change sign; only the seam with the range before is affected.
            for (float* value = out + first * 4; value < out + last * 4; ++value) *value = -*value;
        }
    }
    // Added only now, once all keys are written. The lambda above held references to the local
    // animation until here.
    model.animations.push_back(std::move(animation));
    report.frameCount = frames;
    report.frameTime = frames > 1 ? frameTime : 0.0;
}

}  // namespace

GltfDocument buildDocument(const BvhFile& source, const GltfExportOptions& options, GltfExportReport& report) {
    // Counts such as the replaced names are added up during the build, so a report used before
    // must start from zero.
    report = GltfExportReport();
    if (source.nodes().empty()) fail(GltfErrorKind::NoJoints, "the file has no joints");
    Prepared prepared = prepare(source, options, report);
    const BvhFile& file = *prepared.file;
    // Built from the prepared file, so the offsets and columns used from here on are those after
    // resampling and turning.
    const BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    const Offsets offsets = scaledOffsets(skeleton, report.scale);
    const bool animated = file.frameCount() > 0 && file.motion() != nullptr;
    // Rows are stepped through with the file's stride but read at the skeleton's columns; if the
    // two differed, values would be taken from the wrong channels.
    if (animated && file.stride() != skeleton.columnCount()) {
        fail(GltfErrorKind::Other, "the motion's stride " + std::to_string(file.stride()) + " is not the skeleton's " +
                                       std::to_string(skeleton.columnCount()));
    }

    GltfDocument document;
    tinygltf::Model& model = document.model;
    model.asset.version = "2.0";
    model.asset.generator = "Kinetra " KINETRA_VERSION_STRING;
    BufferBuilder buffer(document);
    // The order of the steps is fixed: nodes first, so that they share the joints' indices; then
    // the mesh, whose views must precede the keys; the animation last.
    std::vector<int> sceneNodes = addNodes(model, skeleton, offsets, report);
    report.jointCount = skeleton.jointCount();
    if (!options.skeletonOnly)
        report.mesh = addSkinnedMesh(model, buffer, skeleton, offsets, sceneNodes[0], sceneNodes);
    if (animated) addAnimation(model, buffer, file, skeleton, offsets, report.scale, options, report);
    // Counted after the mesh, so that the roots' holder and the mesh's node are included.
    report.nodeCount = static_cast<int>(model.nodes.size());

    tinygltf::Scene scene;
    scene.nodes = sceneNodes;
    model.scenes.push_back(std::move(scene));
    model.defaultScene = 0;

    // Records where the motion came from and how it was changed. The frame time and count come
    // from the report, so they describe the exported animation and stay at their defaults where
    // there is none; the source's frame time is kept beside them.
    tinygltf::Value::Object extras;
    extras["source"] = tinygltf::Value(validUtf8(options.sourceName, nullptr));
    extras["frameTime"] = tinygltf::Value(report.frameTime);
    extras["sourceFrameTime"] = tinygltf::Value(static_cast<double>(source.frameTime()));
    extras["frameCount"] = tinygltf::Value(report.frameCount);
    extras["scale"] = tinygltf::Value(report.scale);
    extras["sourceUnits"] = tinygltf::Value(report.sourceUnits);
    extras["sourceUpAxis"] = tinygltf::Value(report.sourceUpAxis);
    extras["positionChannels"] = tinygltf::Value(
        std::string(options.positionChannels == Kinetra_Animation::PositionChannels::AddToOffset ? "add" : "replace"));
    model.asset.extras = tinygltf::Value(std::move(extras));
    // A buffer of no bytes would be an empty buffer object: glTF wants none.
    if (document.bufferSize() == 0) model.buffers.clear();
    return document;
}

tinygltf::Model buildModel(const BvhFile& source, const GltfExportOptions& options, GltfExportReport& report) {
    GltfDocument document = buildDocument(source, options, report);
    // Key offsets were counted from the end of the buffer's own bytes, so appending the keys there
    // makes every view fit without a change. Unlike buildDocument's result, the model then holds
    // all its bytes itself, at the cost of this copy.
    if (document.keySize) {
        auto& data = document.model.buffers[0].data;
        data.insert(data.end(), document.keys.get(), document.keys.get() + document.keySize);
    }
    // A member of a local is not moved on return by itself; without std::move the whole buffer
    // would be copied.
    return std::move(document.model);
}

}  // namespace gltf_export
}  // namespace Kinetra_Interchange
