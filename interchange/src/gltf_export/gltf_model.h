// The glTF document of a BVH motion, as tinygltf's model (see
// interchange/gltf_export.h for what it holds). Internal.
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H

#include <tiny_gltf.h>

#include <cstddef>
#include <memory>

#include "data_access/bvh_file.h"
#include "interchange/gltf_export.h"

namespace Kinetra_Interchange {
namespace gltf_export {

// The document and its one buffer (model.buffers[0], no uri): the buffer's
// first bytes in the model's buffer, its last ones (the animation's keys,
// which make up nearly all of it) in `keys`, never zero-filled: written
// once, each part by the thread that computes it.
struct GltfDocument {
    tinygltf::Model model;
    std::unique_ptr<unsigned char[]> keys;
    std::size_t keySize = 0;

    // The buffer's length; 0 where the model has no buffer.
    std::size_t bufferSize() const { return (model.buffers.empty() ? 0 : model.buffers[0].data.size()) + keySize; }
};

// The document of `file`, the report filled but for its size. Throws
// GltfError.
GltfDocument buildDocument(const Kinetra_DataAccess::BvhFile& file, const GltfExportOptions& options,
                           GltfExportReport& report);

// The same with the whole buffer in model.buffers[0].data.
tinygltf::Model buildModel(const Kinetra_DataAccess::BvhFile& file, const GltfExportOptions& options,
                           GltfExportReport& report);

}  // namespace gltf_export
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H
