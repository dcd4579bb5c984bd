// The glTF document of a BVH motion, as tinygltf's model (see
// interchange/gltf_export.h for what it holds). Internal.
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H

#include <tiny_gltf.h>

#include "data_access/bvh_file.h"
#include "interchange/gltf_export.h"

namespace Kinetra_Interchange {
namespace gltf_export {

// The whole document with its one buffer (model.buffers[0], no uri), the
// report filled but for its size. Throws GltfError.
tinygltf::Model buildModel(const Kinetra_DataAccess::BvhFile& file, const GltfExportOptions& options,
                           GltfExportReport& report);

}  // namespace gltf_export
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_GLTF_MODEL_H
