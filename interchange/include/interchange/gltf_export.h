// Kinetra_Interchange: a BVH motion exported as glTF 2.0, a binary .glb or
// a .gltf with its .bin beside it.
//
//   auto file = Kinetra_DataAccess::readBvhFile("walk.bvh");
//   Kinetra_Interchange::GltfExportOptions options;
//   options.sourceName = "walk.bvh";
//   Kinetra_Interchange::writeGltf(file, "walk.glb", options);
//
// What is written:
//  - One node per joint and end site (BvhSkeleton::joints(), file order),
//    in a tree that is the hierarchy's, each with its OFFSET as its
//    translation. A joint's node is named as in the file; an end site's by
//    its label ("<parent name>_End"). Names are written as JSON strings of
//    valid UTF-8: each byte of a name that is not part of a valid UTF-8
//    sequence becomes U+FFFD, and such a node keeps the name's exact bytes
//    in extras.bvhName as hexadecimal digits. Where the file has several
//    roots, an unnamed node holds them (extras.kinetra = "roots").
//  - Unless skeletonOnly: a mesh, a thin octahedron along each bone (from a
//    joint to each child that does not stand at the joint's own place),
//    skinned rigidly to the bone's parent joint (JOINTS_0 one joint,
//    WEIGHTS_0 1), on a node of its own at the scene's root with a skin
//    whose joints are all the joint and end site nodes, in order, and whose
//    inverse bind matrices are those of the rest pose (every OFFSET, no
//    channel applied). skeletonOnly writes no mesh and no skin, and so does
//    a skeleton that has no bone of any length.
//  - One animation, where the file has frames, named after the source: the
//    stem of `sourceName` ("walk" for "clips/walk.bvh", as valid UTF-8 as
//    node names are), "motion" where there is none. A rotation sampler
//    (unit quaternions, LINEAR) for each joint with rotation channels and a
//    translation sampler for each joint with position channels, the
//    translation being the OFFSET with the position channels applied as
//    `positionChannels` says (bvh_pose.h). Key times are frame i x the
//    frame time, the first at 0. A file without frames (no MOTION section,
//    or 0 frames) gets no animation: its rest pose alone.
//  - glTF's conventions: metres (the file scaled by the metres of its
//    units: given, or guessed; a file whose units cannot be guessed is
//    taken to be in metres) and +Y up (the file turned from its up axis,
//    given or guessed, by withUpAxis; a file whose up axis cannot be
//    guessed is taken to be +Y up). So the glTF's world positions are those
//    of withUpAxis(scaled(file, scale), +y, sourceUp), resampled first
//    where fps is given.
//  - asset.generator "Kinetra <version>"; asset.extras: "source" (the
//    source name), "frameTime" (of the animation, seconds),
//    "sourceFrameTime", "frameCount", "scale" (the factor applied),
//    "sourceUnits" (the units taken: "cm", ... or "unknown"),
//    "sourceUpAxis" (the axis turned to +Y: "z", "-y", ...) and
//    "positionChannels" ("replace" or "add").
//
// Errors are thrown as GltfError (gltf_failure.h): NoJoints for a file
// without nodes; NonFinite for a NaN or infinite OFFSET or motion value
// (naming the joint, and the frame); InvalidOption for an fps that is not
// a finite number > 0, a frame time that is not one where there are two
// or more frames, frame times so small that the float key times would not
// increase, or a path that ends neither in .glb nor .gltf; WriteFailed
// where the output cannot be written. A record that makes no skeleton
// throws BvhSkeletonError as BvhSkeleton does. Outputs are written through
// temporary files renamed over the targets when complete, so that a
// failure leaves no partial file (and, for .gltf, the .bin is renamed
// before the .gltf).
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton_edits.h"
#include "data_access/bvh_file.h"
#include "interchange/gltf_failure.h"
#include "interchange/kinetra_interchange_export.h"

namespace Kinetra_Interchange {

struct GltfExportOptions {
    // No mesh and no skin: the node tree and the animation alone.
    bool skeletonOnly = false;
    // Resample the motion to this many frames per second
    // (Kinetra_Animation::resample); none: the file's own frames.
    std::optional<double> fps;
    // The file's length unit; none: guessed from the rest pose.
    std::optional<Kinetra_Animation::LengthUnit> units;
    // The file's up axis; none: guessed from the rest pose.
    std::optional<Kinetra_Animation::SignedAxis> up;
    // How position channels apply to the OFFSETs (bvh_pose.h).
    Kinetra_Animation::PositionChannels positionChannels = Kinetra_Animation::PositionChannels::Replace;
    // The name written as asset.extras.source, and whose stem names the
    // animation (the tool and the Python module give the input's file
    // name).
    std::string sourceName;
    // Threads that share the frames (their rotations and translations):
    // 1 the calling thread, 0 one per hardware thread; the output is the
    // same.
    unsigned threads = 1;
};

// What an export wrote.
struct GltfExportReport {
    int nodeCount = 0;         // every node: joints, end sites, the roots' node, the mesh's
    int jointCount = 0;        // the joint and end site nodes
    int frameCount = 0;        // the animation's keys; 0: no animation
    double frameTime = 0.0;    // of the animation, seconds
    double scale = 1.0;        // the factor to metres that was applied
    std::string sourceUnits;   // "cm", ... or "unknown" (taken as metres)
    std::string sourceUpAxis;  // the axis that was turned to +Y: "y", "z", "-x", ...
    bool mesh = false;         // a skinned mesh was written
    int namesReplaced = 0;     // names with bytes that are not UTF-8, written with U+FFFD
    std::size_t bytes = 0;     // the .glb's size, or the .gltf's and the .bin's together
};

// The export as the bytes of a .glb file.
KINETRA_INTERCHANGE_API std::vector<unsigned char> gltfBinary(const Kinetra_DataAccess::BvhFile& file,
                                                              const GltfExportOptions& options = {},
                                                              GltfExportReport* report = nullptr);

// Writes the export to `path`: a .glb, or a .gltf whose buffer is the file
// of the same stem with the extension .bin beside it (the extension is
// matched in any case). Returns what was written.
KINETRA_INTERCHANGE_API GltfExportReport writeGltf(const Kinetra_DataAccess::BvhFile& file, const std::string& path,
                                                   const GltfExportOptions& options = {});

}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_H
