// Four rotations at a time with AVX2, for the conversions that run over
// long arrays: Euler angles to quaternions (SLEEF's vector sine and cosine,
// within 3.5 ulp), quaternions to Euler angles (an arc tangent of this
// file's own), and among the other forms. Built where the pose's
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
// quaternions of finite length not below shortestLength, and each one's
// cosine of the middle angle, which callers compare with lockCosine: below
// it the angles are not to be used.
void quaternionToEulerVector(const double* q, const Axes& axes, double* angles, double* cosines, std::size_t count);

// What a sequence of continuous Euler angles carries from one rotation to
// the next: the last rotation's principal triple (radians), which of its
// two candidates it took (0 that triple, 1 its twin (a + pi, pi - b, c +
// pi)), the whole turns added to that candidate's angles, and the angles so
// made (radians).
struct EulerContinuity {
    double principal[3] = {0, 0, 0};
    int choice = 0;
    double turns[3] = {0, 0, 0};
    double angles[3] = {0, 0, 0};
};

// For the conversion of long arrays of quaternions (w, x, y, z each) to
// Euler angles in degrees: the leading quaternions of `count`, four at a
// time, of any finite length not below shortestLength. Without
// `continuity`, the principal angles; with it, each rotation's candidate
// nearest the rotation before (for the first, the one `continuity`
// describes), whole turns taken off the steps from one to the next, and
// `continuity` updated to the last one written.
// Returns how many: a multiple of 4, ending before the first block of four
// that holds a quaternion with a NaN or infinite number, one shorter than
// shortestLength or one at gimbal lock (the cosine of the middle angle at
// most lockCosine), or at count / 4 * 4, so that the scalar code takes the
// rest and names a refused quaternion. The float one's angles are within
// 3e-10 radians of the exact ones (a cheaper arc tangent), below a float's
// precision; the double one's within a few units of the last place.
std::size_t quaternionToEulerDegrees(const double* q, const Axes& axes, double* degrees, std::size_t count,
                                     EulerContinuity* continuity);
std::size_t quaternionToEulerDegrees(const float* q, const Axes& axes, float* degrees, std::size_t count,
                                     EulerContinuity* continuity);

// Slerps as slerp does, four at a time: for each r of `count` (a multiple
// of 4), the fraction parts[r] of the way from quaternion from[r] of
// `quaternions` (w, x, y, z each) to the one after it, into out[4 r].
void slerpVector(const double* quaternions, const std::size_t* from, const double* parts, double* out,
                 std::size_t count);

// Of each of `count` (a multiple of 4) principal triples (radians, three
// apart, from quaternionToEulerVector) and its twin, each angle moved by
// whole turns, the triple nearest the matching `references` triple
// (radians, finite): nearestTriple with twinToo, four rotations at a time.
void nearestTriplesVector(const double* principal, const double* references, double* angles, std::size_t count);

}  // namespace rotation
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_ROTATION_VECTOR_H
