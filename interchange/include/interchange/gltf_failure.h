// Kinetra_Interchange: the one error type of the glTF export and import.
//
//   try {
//       Kinetra_Interchange::writeGltf(file, "walk.glb");
//   } catch (const Kinetra_Interchange::GltfError& error) {  // also a std::runtime_error
//       std::cerr << Kinetra_Interchange::gltfErrorKindName(error.kind()) << ": " << error.what() << '\n';
//   }
#ifndef KINETRA_INTERCHANGE_GLTF_FAILURE_H
#define KINETRA_INTERCHANGE_GLTF_FAILURE_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include "interchange/kinetra_interchange_export.h"

namespace Kinetra_Interchange {

// What a GltfError reports, so that callers need not match message texts.
// Each kind's name, from gltfErrorKindName, is the one in parentheses.
enum class GltfErrorKind : std::int32_t {
    // Arguments of either direction.
    InvalidOption,  // "invalid-option": a frame rate, unit, axis or name that cannot be used
    // Export: what a BVH file cannot give.
    NoJoints,     // "no-joints": a file without a hierarchy
    NoMotion,     // "no-motion": an animation asked of a file without frames
    NonFinite,    // "non-finite": a NaN or infinite offset, motion value or glTF number
    WriteFailed,  // "write-failed": the output could not be written (nothing is left behind)
    // Import: what a glTF file does not hold or holds broken.
    ReadFailed,          // "read-failed": the input could not be read
    NotGltf,             // "not-gltf": neither a GLB nor glTF JSON, or JSON that is no glTF asset
    NoSkin,              // "no-skin": no skin (or node subtree) to take the joints from
    NoAnimation,         // "no-animation": no animation, or none of the index or name asked
    BrokenBuffer,        // "broken-buffer": a buffer missing, too short or not loadable
    AccessorOutOfRange,  // "accessor-out-of-range": an accessor or buffer view past its buffer
    Unsupported,         // "unsupported": a form the import does not carry (named in the message)
    UnwritableName,      // "unwritable-name": a name that BVH cannot hold
    BadAccessor,         // "bad-accessor": an accessor of another type, component type or count than its use needs
    BadAnimation,        // "bad-animation": a channel or sampler that is not there, times not increasing,
                         // an unknown interpolation or target path
    BadNodeTree,         // "bad-node-tree": children or skin joints that are no nodes, or make a cycle
    TooManyFrames,       // "too-many-frames": more frames than the import's limit
    Other                // "other": made by a constructor without a kind
};

// The kind's name: "no-skin", "write-failed", ...; "unknown" for a value
// that is no kind.
KINETRA_INTERCHANGE_API const char* gltfErrorKindName(GltfErrorKind kind);

// Thrown, by value, by the glTF export and import; what() says what failed,
// naming the file, the joint or the glTF object where there is one.
class KINETRA_INTERCHANGE_API GltfError : public std::runtime_error {
public:
    GltfError(GltfErrorKind kind, const std::string& message);
    // Of kind Other.
    explicit GltfError(const std::string& message);
    GltfError(const GltfError& other);
    GltfError& operator=(const GltfError& other);
    ~GltfError() override;

    GltfErrorKind kind() const noexcept;

private:
    GltfErrorKind kind_;
};

}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_FAILURE_H
