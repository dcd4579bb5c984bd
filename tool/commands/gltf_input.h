// kinetra-bvh convert of a glTF or GLB input: the animation read as a BVH
// motion, what it could not carry told on stderr.
#ifndef KINETRA_TOOL_COMMANDS_GLTF_INPUT_H
#define KINETRA_TOOL_COMMANDS_GLTF_INPUT_H

#include <string>

#include "cli/read_file.h"
#include "commands/time_rotation_edits.h"

namespace kinetra_tool {

// True for a name ending in .glb or .gltf, of any case.
bool isGltfInput(const std::string& argument);

struct GltfInputOptions {
    std::string animation;  // an index (digits) or a name; "" the first
    bool sanitizeNames = false;
};

// Reads the glTF `input` into `file`, at the rate and in the rotation order
// of `edits` (ZXY when none is given), and tells on stderr, as
// "<input>: ...", the animation read and each thing not carried. False,
// with "kinetra-bvh: <input>: <message>" on stderr, when it cannot be read.
bool loadGltf(const std::string& input, const GltfInputOptions& options, const TimeRotationEdits& edits, BvhFile& file);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_COMMANDS_GLTF_INPUT_H
