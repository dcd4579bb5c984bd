// Kinetra_Animation: rotations in every form a program may hold them, and
// Euler angles that stay continuous from frame to frame.
//
//   std::vector<double> quaternions(count * 4);
//   Kinetra_Animation::convertRotations(eulerAngles, {Kinetra_Animation::RotationKind::Euler,
//                                                     Kinetra_Animation::EulerOrder::ZXY},
//                                       quaternions.data(), {Kinetra_Animation::RotationKind::Quaternion},
//                                       count);
//
// The forms, each a run of `rotationSize(kind)` numbers per rotation:
//  - Euler: three angles in degrees, intrinsic, in the order named: ZXY is
//    R = Rz(a) * Rx(b) * Ry(c) for the angles (a, b, c), exactly as a joint
//    whose CHANNELS line lists Zrotation Xrotation Yrotation is posed (the
//    matrices Rx, Ry, Rz of bvh_pose.h: right-handed, column vectors).
//  - Quaternion: w, x, y, z. q and -q are the same rotation.
//  - Matrix: the 3x3 rotation matrix, column-major or row-major as
//    RotationForm::matrixOrder says (column-major by default, as poses).
//  - SixD: the matrix's first two columns, the first column's x, y, z and
//    then the second's.
//  - RotationVector: the rotation's axis times its angle in radians.
//
// Input checks, the same for every form: a rotation with a NaN or infinite
// number is refused, with BvhRotationError naming its index. Quaternions
// are normalised, so any non-zero length is taken; a quaternion of length
// below 1e-12 is refused. A matrix is taken through its quaternion
// (normalised), so a matrix that is nearly orthonormal gives the nearest
// rotation; the 6D form is made orthonormal first (the first column
// normalised, the second made orthogonal to it and normalised); a 6D
// rotation whose columns are parallel or of length below 1e-12 is refused.
//
// Euler angles out of any other form are the principal ones: the first and
// last angles in [-180, 180], the middle one in [-90, 90]. At gimbal lock
// (the middle angle +-90 degrees, where only the sum or difference of the
// other two is defined) the first angle is 0, or with continuity the
// previous one's.
//
// Every function works in double whatever its element type; float arrays
// are read and written as float.
#ifndef KINETRA_ANIMATION_BVH_ROTATIONS_H
#define KINETRA_ANIMATION_BVH_ROTATIONS_H

#include <cstddef>
#include <stdexcept>
#include <string>

#include "animation/bvh_pose.h"
#include "animation/kinetra_animation_export.h"

namespace Kinetra_Animation {

// Thrown, by value, for a rotation that cannot be taken (see above) and for
// shapes and arguments that do not fit; what() names the rotation.
class BvhRotationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class RotationKind { Euler, Quaternion, Matrix, SixD, RotationVector };

// The six orders of three different axes, named first axis first.
enum class EulerOrder { XYZ, XZY, YXZ, YZX, ZXY, ZYX };

// A form of rotation: the kind, and what the kind needs besides.
struct RotationForm {
    RotationKind kind = RotationKind::Quaternion;
    // Euler only.
    EulerOrder order = EulerOrder::XYZ;
    // Matrix only.
    MatrixOrder matrixOrder = MatrixOrder::ColumnMajor;

    RotationForm() = default;
    RotationForm(RotationKind kind, EulerOrder order = EulerOrder::XYZ,
                 MatrixOrder matrixOrder = MatrixOrder::ColumnMajor)
        : kind(kind), order(order), matrixOrder(matrixOrder) {}
};

// Numbers per rotation: 3, 4, 9, 6 and 3 for the kinds in the order above.
inline int rotationSize(RotationKind kind) {
    switch (kind) {
    case RotationKind::Euler: return 3;
    case RotationKind::Quaternion: return 4;
    case RotationKind::Matrix: return 9;
    case RotationKind::SixD: return 6;
    case RotationKind::RotationVector: return 3;
    }
    return 0;
}

// "XYZ" ... "ZYX" and back; the name's letters may be of either case.
// eulerOrderFromName throws BvhRotationError for any other text.
KINETRA_ANIMATION_API const char* eulerOrderName(EulerOrder order);
KINETRA_ANIMATION_API EulerOrder eulerOrderFromName(const std::string& name);
// The axes of `order`, 0 for x to 2 for z, first axis first.
KINETRA_ANIMATION_API void eulerOrderAxes(EulerOrder order, int axes[3]);

// Converts `count` rotations of `source` (count x rotationSize(from.kind)
// numbers) into `target` (count x rotationSize(to.kind)). The arrays must
// not overlap. Euler angles out are the principal ones.
KINETRA_ANIMATION_API void convertRotations(const double* source, const RotationForm& from, double* target,
                                            const RotationForm& to, long long count);
KINETRA_ANIMATION_API void convertRotations(const float* source, const RotationForm& from, float* target,
                                            const RotationForm& to, long long count);

// Euler angles with continuity: `count` rotations of `source` as angles in
// `order`, each triple the equivalent one nearest the triple before it
// (multiples of 360 degrees added to each angle, and the twin triple
// (a + 180, 180 - b, c + 180) of the same rotation considered). The first
// rotation is taken nearest `previous` (three angles) where it is not
// null, else the principal triple. At gimbal lock the first angle is kept
// as the previous triple's. So a sequence of rotations becomes angles
// whose steps from frame to frame are as small as the rotations allow.
KINETRA_ANIMATION_API void continuousEuler(const double* source, const RotationForm& from, double* target,
                                           EulerOrder order, long long count, const double* previous = nullptr);
KINETRA_ANIMATION_API void continuousEuler(const float* source, const RotationForm& from, float* target,
                                           EulerOrder order, long long count, const float* previous = nullptr);

}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_ROTATIONS_H
