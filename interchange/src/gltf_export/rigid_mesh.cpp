// Octahedra along the bones of a rest pose.
#include "gltf_export/rigid_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Kinetra_Interchange {
namespace gltf_export {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec scaledBy(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

}  // namespace

// `parents` needs one entry per position, each either negative for a root or a valid index into
// `world`; neither is checked here.
RigidMesh octahedronBones(const std::vector<std::array<double, 3>>& world, const std::vector<int>& parents) {
    RigidMesh mesh;
    double longest = 0.0;
    for (std::size_t c = 0; c < world.size(); ++c) {
        if (parents[c] >= 0)
            longest = std::max(longest, length(sub(world[c], world[static_cast<std::size_t>(parents[c])])));
    }
    // Without a bone of any length (no joints, roots alone, or all joints at one place) the mesh
    // stays empty.
    if (!(longest > 0.0)) return mesh;
    for (std::size_t c = 0; c < world.size(); ++c) {
        if (parents[c] < 0) continue;
        const Vec& start = world[static_cast<std::size_t>(parents[c])];
        const Vec& end = world[c];
        const Vec along = sub(end, start);
        const double bone = length(along);
        // This test also comes before the division by `bone`, which a zero length would break.
        if (bone < longest * 1e-6) continue;
        const Vec axis = scaledBy(along, 1.0 / bone);
        // Two directions across the bone: from the coordinate axis least
        // aligned with it.
        Vec other{0.0, 0.0, 0.0};
        const double ax[3] = {std::fabs(axis[0]), std::fabs(axis[1]), std::fabs(axis[2])};
        // The smallest component of a unit vector is at most 0.577, so the cross product below has
        // a length of at least 0.816 and can be normalized. For a bone along y, (0, 1, 0), the x
        // axis is taken.
        other[static_cast<std::size_t>(ax[0] <= ax[1] && ax[0] <= ax[2] ? 0 : (ax[1] <= ax[2] ? 1 : 2))] = 1.0;
        Vec u = cross(axis, other);
        u = scaledBy(u, 1.0 / length(u));
        // Needs no normalizing, since `axis` and `u` are perpendicular unit vectors.
        const Vec v = cross(axis, u);
        const double radius = bone * 0.1;
        const Vec waist = {start[0] + along[0] * 0.2, start[1] + along[1] * 0.2, start[2] + along[2] * 0.2};
        // There is one joint entry per vertex, so this is the index the next vertex gets. It must
        // be taken before the vertices are added.
        const auto first = static_cast<std::uint32_t>(mesh.joints.size());
        const auto addVertex = [&](const Vec& p) {
            for (const double x : p) mesh.positions.push_back(static_cast<float>(x));
            mesh.joints.push_back(parents[c]);
        };
        addVertex(start);
        addVertex(end);
        const Vec ring[4] = {u, v, scaledBy(u, -1.0), scaledBy(v, -1.0)};
        for (const Vec& direction : ring) {
            addVertex(
                {waist[0] + direction[0] * radius, waist[1] + direction[1] * radius, waist[2] + direction[2] * radius});
        }
        // Ring vertices go round the axis counter-clockwise (u, v = axis x u):
        // seen from outside, the start cap's faces are (start, k+1, k) and
        // the end cap's (end, k, k+1).
        for (std::uint32_t k = 0; k < 4; ++k) {
            // The vertices lie as start, end, then the ring, hence the 2. For k = 3, `here` is
            // first + 5 and `next` wraps to first + 2. Each bone gives 6 vertices and 8 triangles.
            const std::uint32_t here = first + 2 + k;
            const std::uint32_t next = first + 2 + (k + 1) % 4;
            mesh.indices.insert(mesh.indices.end(), {first, next, here});
            mesh.indices.insert(mesh.indices.end(), {first + 1, here, next});
        }
    }
    return mesh;
}

}  // namespace gltf_export
}  // namespace Kinetra_Interchange
