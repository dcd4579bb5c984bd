// The figure every glTF viewer shows: a thin octahedron along each bone,
// each vertex bound to one joint. Internal.
#ifndef KINETRA_INTERCHANGE_GLTF_EXPORT_RIGID_MESH_H
#define KINETRA_INTERCHANGE_GLTF_EXPORT_RIGID_MESH_H

#include <array>
#include <cstdint>
#include <vector>

namespace Kinetra_Interchange {
namespace gltf_export {

struct RigidMesh {
    std::vector<float> positions;        // x, y, z per vertex
    std::vector<int> joints;             // the joint each vertex follows
    std::vector<std::uint32_t> indices;  // three per triangle, counter-clockwise seen from outside
};

// One octahedron per bone, from each joint's rest position `world[p]` to
// each child's `world[c]` (`parents[c]` = p), bound to the parent: its tips
// at the two ends, its waist a square a fifth of the way along, of half
// diagonal a tenth of the bone's length. Bones shorter than a millionth
// of the longest are left out (they would make degenerate triangles).
RigidMesh octahedronBones(const std::vector<std::array<double, 3>>& world, const std::vector<int>& parents);

}  // namespace gltf_export
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_EXPORT_RIGID_MESH_H
