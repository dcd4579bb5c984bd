// Conversions among quaternions, matrices, 6D rotations and rotation vectors
// four rotations at a time with AVX2 (and SLEEF's sine, cosine and arc
// tangent for rotation vectors), one kernel for each pair of forms. Built
// where the poses' vector path is; the callers ask vectorAvailable() first.
#ifndef KINETRA_ANIMATION_FORMS_VECTOR_H
#define KINETRA_ANIMATION_FORMS_VECTOR_H

#include <cstddef>

#include "rotation/rotation_math.h"

namespace Kinetra_Animation {
namespace rotation {

// Converts the leading rotations of `count` between quaternions, matrices,
// 6D rotations and rotation vectors (not Euler angles) four at a time, as
// decode and encode do, and returns how many: a multiple of 4, ending
// before the first block of four that holds a rotation decode refuses (or
// at count / 4 * 4), so that the scalar code can take that block and name
// the rotation. 0 for Euler angles on either side.
std::size_t convertFormsVector(const double* in, const RotationForm& from, double* out, const RotationForm& to,
                               std::size_t count);
std::size_t convertFormsVector(const float* in, const RotationForm& from, float* out, const RotationForm& to,
                               std::size_t count);

}  // namespace rotation
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_FORMS_VECTOR_H
