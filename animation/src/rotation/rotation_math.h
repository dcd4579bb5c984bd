// The rotation arithmetic that the conversions and the motion edits share:
// one rotation at a time, in double. Matrices here are m[row][column].
#ifndef KINETRA_ANIMATION_ROTATION_MATH_H
#define KINETRA_ANIMATION_ROTATION_MATH_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "animation/bvh_rotations.h"

namespace Kinetra_Animation {
namespace rotation {

constexpr double pi = 3.14159265358979323846;
constexpr double degrees = 180.0 / pi;
constexpr double radians = pi / 180.0;
// Below this cosine of the middle angle the first and last axes are taken
// as one (gimbal lock).
constexpr double lockCosine = 1e-7;
// Shortest quaternion, and shortest 6D column, that is taken.
constexpr double shortestLength = 1e-12;

struct Axes {
    int first, second, third;
    // +1 for the cyclic orders (XYZ, YZX, ZXY), -1 for the others.
    double parity;
};

inline Axes axesOf(EulerOrder order) {
    int a[3];
    eulerOrderAxes(order, a);
    return Axes{a[0], a[1], a[2], a[1] == (a[0] + 1) % 3 ? 1.0 : -1.0};
}

// q = a * b, both w, x, y, z.
inline void multiply(const double* a, const double* b, double* q) {
    const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    q[0] = w;
    q[1] = x;
    q[2] = y;
    q[3] = z;
}

// The quaternion of angles (degrees) about `axes`, first axis first.
inline void eulerToQuaternion(const double* angles, const Axes& axes, double* q) {
    const double h0 = angles[0] * (radians / 2), h1 = angles[1] * (radians / 2), h2 = angles[2] * (radians / 2);
    const double s0 = std::sin(h0), c0 = std::cos(h0);
    const double s1 = std::sin(h1), c1 = std::cos(h1);
    const double s2 = std::sin(h2), c2 = std::cos(h2);
    // (c0 + s0 e_i)(c1 + s1 e_j)(c2 + s2 e_k) with e_i e_j = parity e_k.
    const double p = axes.parity;
    double v[3];
    q[0] = c0 * c1 * c2 - p * s0 * s1 * s2;
    v[axes.first] = s0 * c1 * c2 + p * c0 * s1 * s2;
    v[axes.second] = c0 * s1 * c2 - p * s0 * c1 * s2;
    v[axes.third] = c0 * c1 * s2 + p * s0 * s1 * c2;
    q[1] = v[0];
    q[2] = v[1];
    q[3] = v[2];
}

// The matrix of a unit quaternion.
inline void quaternionToMatrix(const double* q, double m[3][3]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - w * z);
    m[0][2] = 2 * (x * z + w * y);
    m[1][0] = 2 * (x * y + w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y);
    m[2][1] = 2 * (y * z + w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
}

// The quaternion of a rotation matrix, w >= 0, not yet normalised.
inline void matrixToQuaternion(const double m[3][3], double* q) {
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        q[0] = s / 4;
        q[1] = (m[2][1] - m[1][2]) / s;
        q[2] = (m[0][2] - m[2][0]) / s;
        q[3] = (m[1][0] - m[0][1]) / s;
        return;
    }
    // The largest diagonal element's axis first.
    int i = 0;
    if (m[1][1] > m[i][i]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const double s = 2 * std::sqrt(std::max(0.0, 1 + m[i][i] - m[j][j] - m[k][k]));
    double v[3];
    v[i] = s / 4;
    const double w = s > 0 ? (m[k][j] - m[j][k]) / s : 0.0;
    v[j] = s > 0 ? (m[j][i] + m[i][j]) / s : 0.0;
    v[k] = s > 0 ? (m[k][i] + m[i][k]) / s : 0.0;
    const double sign = w < 0 ? -1.0 : 1.0;
    q[0] = sign * w;
    q[1] = sign * v[0];
    q[2] = sign * v[1];
    q[3] = sign * v[2];
}

// The whole turns nearest `angle` (radians), and `angle` plus the multiple
// of 2 pi that brings it nearest `reference`. Rounded by a conversion to an
// integer, which every x86-64 does inline (nearbyint needs SSE4.1 for
// that); turns beyond 2^62 are not met.
inline double nearestTurns(double angle) {
    const double turns = angle * (1 / (2 * pi));
    return std::isfinite(turns) ? static_cast<double>(static_cast<long long>(turns + (turns < 0 ? -0.5 : 0.5))) : 0.0;
}
inline double wrapNear(double angle, double reference) { return angle + 2 * pi * nearestTurns(reference - angle); }

// Of the triples equivalent to (a, b, c) (radians) the one nearest
// `previous`: each angle moved by multiples of 2 pi, and with `twinToo`
// the twin (a + pi, pi - b, c + pi) considered.
inline void nearestTriple(double a, double b, double c, const double* previous, bool twinToo, double* angles) {
    double best[3] = {wrapNear(a, previous[0]), wrapNear(b, previous[1]), wrapNear(c, previous[2])};
    if (twinToo) {
        const double twin[3] = {wrapNear(a + pi, previous[0]), wrapNear(pi - b, previous[1]),
                                wrapNear(c + pi, previous[2])};
        double one = 0, two = 0;
        for (int n = 0; n < 3; ++n) {
            one += (best[n] - previous[n]) * (best[n] - previous[n]);
            two += (twin[n] - previous[n]) * (twin[n] - previous[n]);
        }
        if (two < one) std::copy(twin, twin + 3, best);
    }
    std::copy(best, best + 3, angles);
}

// Euler angles (radians) of a rotation matrix. With `previous` (radians),
// the equivalent triple nearest it; else the principal one.
inline void matrixToEuler(const double m[3][3], const Axes& axes, const double* previous, double* angles) {
    const int i = axes.first, j = axes.second, k = axes.third;
    const double p = axes.parity;
    const double cosine = std::hypot(m[i][i], m[i][j]);
    const double b = std::atan2(p * m[i][k], cosine);
    double a;
    if (cosine > lockCosine) {
        a = std::atan2(-p * m[j][k], m[k][k]);
    } else {
        a = previous ? previous[0] : 0.0;
    }
    // The last angle from Ri(a)^T R = Rj(b) Rk(c), whose row j is Rk(c)'s.
    const double sa = std::sin(a), ca = std::cos(a);
    const double rowJi = ca * m[j][i] + p * sa * m[k][i];
    const double rowJj = ca * m[j][j] + p * sa * m[k][j];
    const double c = std::atan2(p * rowJi, rowJj);
    if (!previous) {
        angles[0] = a;
        angles[1] = b;
        angles[2] = c;
        return;
    }
    nearestTriple(a, b, c, previous, cosine > lockCosine, angles);
}

inline bool allFinite(const double* values, int n) {
    for (int v = 0; v < n; ++v) {
        if (!std::isfinite(values[v])) return false;
    }
    return true;
}

// The unit quaternion the fraction t of the way from unit quaternion a to
// b along the shorter arc; half way, the normalised sum.
inline void slerp(const double* a, const double* b, double t, double* q) {
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1;
    if (dot < 0) {
        sign = -1;
        dot = -dot;
    }
    double wa, wb;
    if (t == 0.5) {
        // Half way: the two weights are equal, and the normalisation below
        // gives their sum's direction.
        wa = wb = 1;
    } else if (dot > 0.9999999) {
        wa = 1 - t;
        wb = t;
    } else {
        const double angle = std::acos(std::min(1.0, dot));
        const double sine = std::sin(angle);
        wa = std::sin((1 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    double length = 0;
    for (int n = 0; n < 4; ++n) {
        q[n] = wa * a[n] + sign * wb * b[n];
        length += q[n] * q[n];
    }
    length = std::sqrt(length);
    for (int n = 0; n < 4; ++n) q[n] /= length;
}

// Reads one rotation of `form` as a unit quaternion. Returns "" or why it is
// refused.
inline const char* decode(const double* in, const RotationForm& form, const Axes& axes, double* q) {
    const int size = rotationSize(form.kind);
    q[0] = 1;
    q[1] = q[2] = q[3] = 0;
    if (!allFinite(in, size)) return "a NaN or infinite number";
    switch (form.kind) {
    case RotationKind::Euler: eulerToQuaternion(in, axes, q); return "";
    case RotationKind::Quaternion: std::copy(in, in + 4, q); break;
    case RotationKind::Matrix:
    case RotationKind::SixD: {
        double m[3][3];
        if (form.kind == RotationKind::Matrix) {
            const bool columns = form.matrixOrder == MatrixOrder::ColumnMajor;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[r][c] = columns ? in[c * 3 + r] : in[r * 3 + c];
            }
        } else {
            double x[3] = {in[0], in[1], in[2]};
            double y[3] = {in[3], in[4], in[5]};
            const double xLength = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            if (!(xLength >= shortestLength)) return "a first column of length 0";
            for (double& v : x) v /= xLength;
            const double along = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
            for (int n = 0; n < 3; ++n) y[n] -= along * x[n];
            const double yLength = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
            if (!(yLength >= shortestLength)) return "columns that are parallel";
            for (double& v : y) v /= yLength;
            const double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
            for (int r = 0; r < 3; ++r) {
                m[r][0] = x[r];
                m[r][1] = y[r];
                m[r][2] = z[r];
            }
        }
        matrixToQuaternion(m, q);
        break;
    }
    case RotationKind::RotationVector: {
        const double angle = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
        const double scale = angle < 1e-6 ? 0.5 - angle * angle / 48 : std::sin(angle / 2) / angle;
        q[0] = std::cos(angle / 2);
        q[1] = in[0] * scale;
        q[2] = in[1] * scale;
        q[3] = in[2] * scale;
        return "";
    }
    }
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length >= shortestLength)) return "a length of 0";
    for (int n = 0; n < 4; ++n) q[n] /= length;
    return "";
}

// Writes the unit quaternion q in `form`; Euler angles nearest `previous`
// (degrees) where it is not null.
inline void encode(const double* q, const RotationForm& form, const Axes& axes, const double* previous, double* out) {
    switch (form.kind) {
    case RotationKind::Quaternion: std::copy(q, q + 4, out); return;
    case RotationKind::RotationVector: {
        const double sign = q[0] < 0 ? -1.0 : 1.0;
        const double w = sign * q[0];
        const double v[3] = {sign * q[1], sign * q[2], sign * q[3]};
        const double sine = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double angle = 2 * std::atan2(sine, w);
        const double scale = sine < 1e-9 ? 2 / w : angle / sine;
        for (int n = 0; n < 3; ++n) out[n] = v[n] * scale;
        return;
    }
    default: break;
    }
    double m[3][3];
    quaternionToMatrix(q, m);
    if (form.kind == RotationKind::Matrix) {
        const bool columns = form.matrixOrder == MatrixOrder::ColumnMajor;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out[columns ? c * 3 + r : r * 3 + c] = m[r][c];
        }
    } else if (form.kind == RotationKind::SixD) {
        for (int c = 0; c < 2; ++c) {
            for (int r = 0; r < 3; ++r) out[c * 3 + r] = m[r][c];
        }
    } else {
        double reference[3];
        if (previous) {
            for (int n = 0; n < 3; ++n) reference[n] = previous[n] * radians;
        }
        double angles[3];
        matrixToEuler(m, axes, previous ? reference : nullptr, angles);
        for (int n = 0; n < 3; ++n) out[n] = angles[n] * degrees;
    }
}

}  // namespace rotation
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_ROTATION_MATH_H
