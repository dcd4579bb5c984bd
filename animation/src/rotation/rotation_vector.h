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

// For the conversion of long arrays of quaternions to Euler angles: the
// leading quaternions of `count`, read from `q` (w, x, y, z each), checked
// and normalised as quaternionToEulerVector does, their principal angles
// (radians) one angle after another (angle k of rotation r at
// `principal[k * stride + r]`) with each one's cosine of the middle angle,
// and, as continuityStepsVector gives them, each rotation's choices and
// whole turns against the rotation before (rotation 0's left meaningless;
// none where `choices` is null).
// Returns how many: a multiple of 4, ending before the first block of four
// that holds a quaternion with a NaN or infinite number or shorter than
// shortestLength (or at count / 4 * 4). The float one's angles are within
// 3e-10 radians (a cheaper arc tangent), below a float's precision.
std::size_t quaternionToEulerSteps(const double* q, const Axes& axes, double* principal, double* cosines,
                                   unsigned char* choices, double* turns, std::size_t stride, std::size_t count);
std::size_t quaternionToEulerSteps(const float* q, const Axes& axes, double* principal, double* cosines,
                                   unsigned char* choices, double* turns, std::size_t stride, std::size_t count);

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
