#include "skeleton_edit/joint_rotation.h"

#include <algorithm>
#include <cmath>

namespace Kinetra_Animation {
namespace skeleton_edit {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degreesPerRadian = 180.0 / pi;

double nearestTurn(double degrees, double near) {
    if (!std::isfinite(near)) return degrees;
    const double apart = near - degrees;
    // Well within half a turn the rounding gives a zero of apart's sign:
    // added here without the call (and with that zero's sign, as -0 + +0 is
    // +0).
    if (std::fabs(apart) < 179.0) return degrees + (std::signbit(apart) ? -0.0 : 0.0);
    return degrees + 360.0 * std::round(apart / 360.0);
}

}  // namespace

Rotation identityRotation() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Rotation axisRotation(int axis, double degrees) {
    const double radians = degrees / degreesPerRadian;
    const double c = std::cos(radians), s = std::sin(radians);
    switch (axis) {
    case 0: return {1, 0, 0, 0, c, -s, 0, s, c};
    case 1: return {c, 0, s, 0, 1, 0, -s, 0, c};
    default: return {c, -s, 0, s, c, 0, 0, 0, 1};
    }
}

Rotation multiply(const Rotation& a, const Rotation& b) {
    Rotation out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return out;
}

Rotation transpose(const Rotation& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

Vector3 apply(const Rotation& a, const Vector3& v) {
    return {a[0] * v[0] + a[1] * v[1] + a[2] * v[2], a[3] * v[0] + a[4] * v[1] + a[5] * v[2],
            a[6] * v[0] + a[7] * v[1] + a[8] * v[2]};
}

bool isIdentity(const Rotation& a, double tolerance) {
    const Rotation one = identityRotation();
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(a[i] - one[i]) <= tolerance)) return false;
    return true;
}

Rotation composeRotation(const RotationChannels& channels, const float* frame) {
    Rotation r = identityRotation();
    for (std::size_t i = 0; i < channels.axes.size(); ++i)
        r = multiply(r, axisRotation(channels.axes[i], frame[channels.columns[i]]));
    return r;
}

// R = R_i(a) R_j(b) R_k(c) for three different axes i, j, k, with s = +1
// where (i, j, k) is a cyclic order of (0, 1, 2) and -1 otherwise:
//   R[i][k] = s sin b, and away from b = +-90 degrees
//   a = atan2(-s R[j][k], R[k][k]), c = atan2(-s R[i][j], R[i][i]).
// At b = +-90 degrees only a + s' c is fixed; c is taken as 0 there.
std::array<double, 3> decomposeRotation(const Rotation& r, const std::vector<int>& axes,
                                        const std::array<double, 3>& near) {
    const int i = axes[0], j = axes[1], k = axes[2];
    const double s = ((j - i + 3) % 3 == 1) ? 1.0 : -1.0;
    auto at = [&r](int row, int column) { return r[row * 3 + column]; };
    const double sinB = std::max(-1.0, std::min(1.0, s * at(i, k)));
    double a, b, c;
    if (std::fabs(sinB) < 1.0 - 1e-12) {
        b = std::asin(sinB);
        a = std::atan2(-s * at(j, k), at(k, k));
        c = std::atan2(-s * at(i, j), at(i, i));
    } else {
        // Gimbal lock: R_i(a) R_j(+-90) = the remaining rotation about i.
        b = sinB > 0 ? pi / 2 : -pi / 2;
        c = 0.0;
        a = std::atan2(s * at(k, j), at(j, j));
    }
    std::array<double, 3> angles{a * degreesPerRadian, b * degreesPerRadian, c * degreesPerRadian};
    // The second angle's other solution (180 - b, with a and c turned by
    // 180) is chosen where it lies nearer the values held before.
    std::array<double, 3> other{angles[0] + 180.0, 180.0 - angles[1], angles[2] + 180.0};
    double distance = 0, otherDistance = 0;
    for (int n = 0; n < 3; ++n) {
        angles[n] = nearestTurn(angles[n], near[n]);
        other[n] = nearestTurn(other[n], near[n]);
        if (std::isfinite(near[n])) {
            distance += std::fabs(angles[n] - near[n]);
            otherDistance += std::fabs(other[n] - near[n]);
        }
    }
    return otherDistance < distance ? other : angles;
}

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation
