// Four rotations at a time with AVX2 and SLEEF's vector sine, cosine and
// arc tangent (within 3.5 ulp), for the conversions that run over long arrays: Euler angles
// to quaternions, and quaternions to Euler angles. Built where the pose's
// vector path is; the callers ask vectorAvailable() first.
#ifndef KINETRA_ANIMATION_ROTATION_VECTOR_H
#define KINETRA_ANIMATION_ROTATION_VECTOR_H

#include <cstddef>

#include "rotation/rotation_math.h"

namespace Kinetra_Animation {
namespace rotation {

// True where the vector code was built and the processor runs it.
bool vectorAvailable();

// Quaternions of `count` (a multiple of 4) Euler triples in degrees.
void eulerToQuaternionVector(const double* angles, const Axes& axes, double* q, std::size_t count);
void eulerToQuaternionVector(const float* angles, const Axes& axes, float* q, std::size_t count);

// The principal Euler angles (radians) of `count` (a multiple of 4)
// quaternions of finite, non-zero length (normalised here), and each one's cosine of the middle angle, which callers
// compare with lockCosine: below it the angles are not to be used.
void quaternionToEulerVector(const double* q, const Axes& axes, double* angles, double* cosines, std::size_t count);

// For the continuity pass over principal triples (radians, three apart)
// from quaternionToEulerVector: for each rotation r of 1 .. count - 1 (count
// a multiple of 4 plus 1) and each candidate p of rotation r - 1 (0 the
// principal triple, 1 its twin), which candidate of r is nearest p once
// whole turns are taken off (`choices[p * stride + r]`), and those whole
// turns (`turns[(3 * p + k) * stride + r]` for angle k). Entries for r = 0
// are left alone.
void continuityStepsVector(const double* principal, std::size_t count, unsigned char* choices, double* turns,
                           std::size_t stride);

// Of each of `count` (a multiple of 4) principal triples (radians, three
// apart, from quaternionToEulerVector) and its twin, each angle moved by
// whole turns, the triple nearest the matching `references` triple
// (radians, finite): nearestTriple with twinToo, four rotations at a time.
void nearestTriplesVector(const double* principal, const double* references, double* angles, std::size_t count);

}  // namespace rotation
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_ROTATION_VECTOR_H
