// The numbers of a glTF accessor, read with every bound checked: tinygltf
// loads buffers and parses the JSON but leaves views and accessors as the
// file gives them.
#ifndef KINETRA_INTERCHANGE_GLTF_IMPORT_ACCESSORS_H
#define KINETRA_INTERCHANGE_GLTF_IMPORT_ACCESSORS_H

#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "interchange/gltf_failure.h"

namespace Kinetra_Interchange {
namespace gltf_import {

[[noreturn]] void fail(GltfErrorKind kind, const std::string& message);

// What an accessor may hold where it is read.
struct AccessorShape {
    int type;                 // TINYGLTF_TYPE_SCALAR, _VEC3, _VEC4
    bool normalizedIntegers;  // signed and unsigned bytes and shorts, normalized, besides floats
    const char* what;         // "the keyframe times of sampler 2", for messages
};

// The accessor's elements as count x components doubles, normalized
// integers mapped to [-1, 1] or [0, 1]. Throws GltfError for an accessor,
// view or buffer that is not there, of another type, sparse, outside its
// view (AccessorOutOfRange) or a view outside its buffer (BrokenBuffer), and
// for a NaN or infinite float (NonFiniteValue).
std::vector<double> readAccessor(const tinygltf::Model& model, int index, const AccessorShape& shape);

// The count of accessor `index` (checked to be one).
std::size_t accessorCount(const tinygltf::Model& model, int index, const char* what);

}  // namespace gltf_import
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_IMPORT_ACCESSORS_H
