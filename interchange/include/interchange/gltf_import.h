// Kinetra_Interchange: a glTF 2.0 animation (.gltf with its buffers, or a
// binary .glb) read as a BVH motion.
//
//   Kinetra_Interchange::GltfImportOptions options;
//   options.animationName = "Walk";
//   auto imported = Kinetra_Interchange::readGltf("character.glb", options);
//   for (const auto& line : imported.report.notCarried) std::cerr << line << '\n';
//   Kinetra_DataAccess::BvhWriter::write(imported.motion, "walk.bvh");
//
// The joints are the skin's (the first skin unless one is chosen), or, in a
// file without skins, the nodes of one subtree: the node named
// `rootNode`, else the first node without a parent whose subtree an
// animation moves. A joint's BVH parent is its nearest ancestor among the
// joints; the transforms of the nodes in between, and above the roots, are
// folded in. A joint without joints below it becomes an end site where its
// name says it is one ("End Site", "End_Site", or ending in "_End" or
// "_end", as the export names end sites and many rigs name the tips of
// their chains) and its translation is not animated; any other keeps its
// name and gets an end site at its own place. Where a node's extras hold
// "bvhName" (the export's hexadecimal bytes of a name that is not UTF-8),
// those bytes are its name.
//
// The rest pose is the nodes' own translations, rotations and scales. The
// BVH skeleton stands in it with every joint's world rotation the identity:
// each OFFSET is the joint's rest world position less its parent's, so that
// every node rotation and scale of the rest pose is folded into the
// offsets, and a joint's BVH world rotation at a frame is its glTF world
// rotation at that frame times the inverse of its rest world rotation.
// Posing the BVH motion gives the glTF world positions of the joints at
// every frame (exactly where the scales along the way are uniform).
//
// Channels: every root gets Xposition Yposition Zposition (its world
// position), every joint three rotation channels in `rotationOrder`, with
// angles continuous from frame to frame; a joint whose translation (or the
// translation or rotation of a node between it and its BVH parent) is
// animated also gets position channels, which replace its OFFSET (the
// poses' default convention).
//
// Time: the frames are the union of the keyframe times of the animation's
// samplers, from the earliest. Where those times are evenly spaced (every
// time within a thousandth of a step of its place) they are the frames,
// with the mean step as frame time. Otherwise, and whenever `fps` is given,
// the animation is sampled at a fixed rate from the earliest time to the
// latest: `fps` frames per second, else the smallest step between two
// keyframe times (no less than 1/240 s), stretched so that the last frame
// falls on the last time. An animation of one time gives one frame, of
// frame time 1/fps or 1/30 s. Between keyframes the samplers interpolate
// as glTF says: STEP holds the earlier value, LINEAR interpolates
// translations linearly and rotations along the shorter great arc (slerp),
// CUBICSPLINE evaluates the Hermite spline of its tangents (rotations then
// normalised); before the first and after the last keyframe a sampler
// holds its end value.
//
// Units: glTF is in metres; the BVH keeps them times `scale` (1: metres).
//
// What the BVH cannot hold is named, one line each, in the report's
// `notCarried`: scale animation (not applied), morph targets and their
// weights animation, further skins, cameras, the animations not chosen,
// non-uniform or negative scales (world positions then approximate).
//
// Failures are thrown by value as GltfError (gltf_failure.h) with a kind,
// before anything is returned: a file that cannot be read or is no glTF, no
// animation, no skin and no animated node, an animation or skin or node
// that is not there, a buffer shorter than its views, an accessor outside
// its buffer view or of the wrong type or count, keyframe times not
// increasing, a NaN or infinite number, a node tree with cycles, too many
// frames, and a name that BVH cannot hold (unless `sanitizeNames` or
// `keepNames`).
#ifndef KINETRA_INTERCHANGE_GLTF_IMPORT_H
#define KINETRA_INTERCHANGE_GLTF_IMPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "animation/bvh_rotations.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_writer.h"
#include "interchange/gltf_failure.h"
#include "interchange/kinetra_interchange_export.h"

namespace Kinetra_Interchange {

struct GltfImportOptions {
    // The animation: the one named `animationName` when it is not empty
    // (the first of that name), else the one of index `animationIndex`.
    std::string animationName;
    int animationIndex = 0;
    // The skin whose joints are the skeleton, in a file with skins.
    int skinIndex = 0;
    // In a file without skins: the node whose subtree is the skeleton
    // (empty: the first parentless node whose subtree is animated).
    std::string rootNode;
    // Frames per second to sample at; 0: the keyframe times (see above).
    double fps = 0.0;
    // The rotation channels of every joint.
    Kinetra_Animation::EulerOrder rotationOrder = Kinetra_Animation::EulerOrder::ZXY;
    // Multiplies every length (glTF's metres).
    double scale = 1.0;
    // Names that are no BVH identifiers (or are empty, or longer than 80
    // bytes) are mended as BvhWriteOptions::sanitizeNames mends them, each
    // change in the report's `renames`, instead of failing. Nodes without a
    // name are called "node_<index>" either way.
    bool sanitizeNames = false;
    // Names kept as the glTF has them (cut to 80 bytes), whether or not
    // they are identifiers: for a motion that is used rather than written,
    // or written with BvhWriteOptions::sanitizeNames. sanitizeNames wins.
    bool keepNames = false;
    // More frames than this are refused (kind TooManyFrames).
    int maxFrames = 10000000;
};

struct GltfImportReport {
    // The animation read, its name ("" for none) and the skin (-1: a node
    // subtree, whose root is `rootNode`).
    int animationIndex = -1;
    std::string animationName;
    int skinIndex = -1;
    std::string rootNode;
    // Distinct keyframe times of the animation, and whether the frames are
    // those times (false: sampled at a fixed rate).
    int keyframeCount = 0;
    bool atKeyframes = true;
    double frameTime = 0.0;
    // What the BVH does not hold, one sentence each.
    std::vector<std::string> notCarried;
    // Names mended with sanitizeNames; `node` is the index in the motion's
    // record.
    std::vector<Kinetra_DataAccess::BvhRename> renames;
};

// What readGltf gives: the motion, ready for BvhWriter, and the report.
struct GltfImport {
    Kinetra_DataAccess::BvhFile motion;
    GltfImportReport report;
};

// Reads the glTF or GLB file `path` (told apart by the GLB header, not by
// the name); a .gltf's buffers are found relative to its folder. Every
// GltfError's message starts with the path: "<path>: <what failed>".
KINETRA_INTERCHANGE_API GltfImport readGltf(const std::string& path, const GltfImportOptions& options = {});

// The same from the bytes of a glTF or GLB file held in memory. External
// buffers are found in `baseDir`; with an empty `baseDir` no file is
// opened, and a buffer that is neither in the GLB nor a data: URI is a
// failure (BrokenBuffer). `name` (the file the bytes were read from, for
// instance) starts every GltfError's message, "<name>: <what failed>";
// where it is empty, "glTF in memory" does.
KINETRA_INTERCHANGE_API GltfImport readGltfBytes(std::string_view bytes, const GltfImportOptions& options = {},
                                                 const std::string& baseDir = "", const std::string& name = "");

}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_IMPORT_H
