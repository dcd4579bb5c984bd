// Names and file names as glTF's JSON holds them. Internal.
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_JSON_NAMES_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_JSON_NAMES_H

#include <string>

namespace Kinetra_Interchange {
namespace gltf_export {

// `bytes` as valid UTF-8: every byte that does not belong to a well-formed
// UTF-8 sequence (overlong forms, surrogates and code points past U+10FFFF
// are not) becomes U+FFFD; sets `*replaced` where one did.
std::string validUtf8(const std::string& bytes, bool* replaced);

// The name of the animation of a motion read from `sourceName`: its stem
// (the file name without folder and last extension, "walk" for
// "clips/walk.bvh") as valid UTF-8, "motion" where that is empty.
std::string animationName(const std::string& sourceName);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string hexBytes(const std::string& bytes);

// A relative URI reference to the file `name`: every byte outside RFC
// 3986's unreserved characters (letters, digits, "-", ".", "_", "~")
// percent-encoded.
std::string uriOfFileName(const std::string& name);

}  // namespace gltf_export
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_JSON_NAMES_H
