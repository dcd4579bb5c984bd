// The glTF error type and its kinds' names.
#include "interchange/gltf_failure.h"

namespace Kinetra_Interchange {

const char* gltfErrorKindName(GltfErrorKind kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without a name.
    switch (kind) {
    case GltfErrorKind::InvalidOption: return "invalid-option";
    case GltfErrorKind::NoJoints: return "no-joints";
    case GltfErrorKind::NoMotion: return "no-motion";
    case GltfErrorKind::NonFinite: return "non-finite";
    case GltfErrorKind::WriteFailed: return "write-failed";
    case GltfErrorKind::ReadFailed: return "read-failed";
    case GltfErrorKind::NotGltf: return "not-gltf";
    case GltfErrorKind::NoSkin: return "no-skin";
    case GltfErrorKind::NoAnimation: return "no-animation";
    case GltfErrorKind::BrokenBuffer: return "broken-buffer";
    case GltfErrorKind::AccessorOutOfRange: return "accessor-out-of-range";
    case GltfErrorKind::Unsupported: return "unsupported";
    case GltfErrorKind::UnwritableName: return "unwritable-name";
    case GltfErrorKind::BadAccessor: return "bad-accessor";
    case GltfErrorKind::BadAnimation: return "bad-animation";
    case GltfErrorKind::BadNodeTree: return "bad-node-tree";
    case GltfErrorKind::TooManyFrames: return "too-many-frames";
    case GltfErrorKind::Other: return "other";
    }
    // Reached only by a value outside the enumerators, such as an integer cast to the type.
    return "unknown";
}

GltfError::GltfError(GltfErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
// Delegates, so that kind_ is set on this path too.
GltfError::GltfError(const std::string& message) : GltfError(GltfErrorKind::Other, message) {}
GltfError::GltfError(const GltfError& other) = default;
GltfError& GltfError::operator=(const GltfError& other) = default;
// Defined here rather than in the header: under the Itanium C++ ABI this is the class's key
// function, so its vtable and type information are emitted in this library alone, which helps a
// catch in another module match the type.
GltfError::~GltfError() = default;

GltfErrorKind GltfError::kind() const noexcept { return kind_; }

}  // namespace Kinetra_Interchange
