// glTF animation samplers evaluated at any time: STEP, LINEAR (slerp for
// rotations) and CUBICSPLINE.
#ifndef KINETRA_INTERCHANGE_GLTF_IMPORT_SAMPLING_H
#define KINETRA_INTERCHANGE_GLTF_IMPORT_SAMPLING_H

#include <cstddef>
#include <vector>

namespace Kinetra_Interchange {
namespace gltf_import {

enum class Interpolation { Step, Linear, CubicSpline };

// One sampler's keyframes: `times` strictly increasing; `values` holds
// times.size() x width numbers, or for CUBICSPLINE times.size() x 3 x
// width (in-tangent, value, out-tangent of each keyframe).
struct Track {
    std::vector<double> times;
    std::vector<double> values;
    int width = 3;  // 3: a translation or scale, 4: a quaternion x, y, z, w
    Interpolation interpolation = Interpolation::Linear;
};

// The track's value at `time` into out[0..width): held at the ends,
// interpolated between keyframes; quaternions come out of unit length.
void sampleTrack(const Track& track, double time, double* out);

}  // namespace gltf_import
}  // namespace Kinetra_Interchange

#endif  // KINETRA_INTERCHANGE_GLTF_IMPORT_SAMPLING_H
