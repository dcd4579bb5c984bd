// The binary glTF container (GLB) of a model, laid out here around
// tinygltf's JSON so that the buffer's bytes go to the output as they are,
// without the copy tinygltf's own GLB writer makes. Internal.
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_GLB_CONTAINER_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_GLB_CONTAINER_H

#include <tiny_gltf.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gltf_export/gltf_model.h"

namespace Kinetra_Interchange {
namespace gltf_export {

// A GLB in the order written: `front`, the binary chunk's bytes (`binary`,
// then the `keySize` bytes of `keys`), then `padding` zero bytes. `front`
// holds the 12-byte header, the JSON chunk (its 8-byte header, the JSON,
// spaces to a multiple of 4) and, where there is a binary chunk, that
// chunk's 8-byte header.
struct GlbParts {
    std::string front;
    std::vector<unsigned char> binary;
    std::unique_ptr<unsigned char[]> keys;
    std::size_t keySize = 0;
    std::size_t padding = 0;

    std::size_t size() const { return front.size() + binary.size() + keySize + padding; }
};

// The GLB of `document`, its buffer the binary chunk: the buffer's bytes
// are moved out of the document. The same bytes as tinygltf's
// WriteGltfSceneToStream(model, stream, false, true) on the model with the
// whole buffer. Throws GltfError WriteFailed where the serialiser fails or
// the GLB would pass its 4 GB limit.
GlbParts glbParts(GltfDocument&& document);

}  // namespace gltf_export
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_GLB_CONTAINER_H
