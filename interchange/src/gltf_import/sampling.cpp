/*
 * Evaluates a keyframe track at one time and writes its width numbers to out. sampleTrack holds
 * the end values outside the keyframes, finds the enclosing pair by binary search and blends it as
 * the track's interpolation asks. Results of width 4 count as quaternions and pass through
 * normalize4, directly or at the end of slerp. Nothing is kept between calls.
 */
#include "gltf_import/sampling.h"

#include <algorithm>
#include <cmath>

namespace Kinetra_Interchange {
namespace gltf_import {

namespace {

void normalize4(double* q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A length of 0, or of NaN, fails this test and gives the identity rotation instead of a
    // division.
    if (length > 0.0) {
        for (int i = 0; i < 4; ++i) q[i] /= length;
    } else {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
    }
}

// Spherical interpolation from a to b along the shorter arc.
void slerp(const double* a, const double* b, double s, double* out) {
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1.0;
    // q and -q are the same rotation, so a negative dot product means that -b is the nearer end.
    if (d < 0.0) {
        d = -d;
        sign = -1.0;
    }
    double wa = 1.0 - s, wb = s;
    // Nearly parallel inputs keep the linear weights, as sin(angle) would be close to 0 in the
    // divisions.
    if (d < 0.9999999) {
        const double angle = std::acos(std::min(d, 1.0));
        const double sinAngle = std::sin(angle);
        wa = std::sin((1.0 - s) * angle) / sinAngle;
        wb = std::sin(s * angle) / sinAngle;
    }
    for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + sign * wb * b[i];
    normalize4(out);
}

}  // namespace

void sampleTrack(const Track& track, double time, double* out) {
    const std::size_t n = track.times.size();
    const std::size_t w = static_cast<std::size_t>(track.width);
    const bool cubic = track.interpolation == Interpolation::CubicSpline;
    // Where keyframe k's value starts.
    auto value = [&](std::size_t k) { return track.values.data() + (cubic ? (3 * k + 1) * w : k * w); };
    auto finish = [&] {
        if (w == 4) normalize4(out);
    };
    // Without keyframes out is left as the caller had it.
    if (n == 0) return;
    if (time <= track.times.front() || n == 1) {
        std::copy(value(0), value(0) + w, out);
        return finish();
    }
    if (time >= track.times.back()) {
        std::copy(value(n - 1), value(n - 1) + w, out);
        return finish();
    }
    // The keyframe k with times[k] <= time < times[k + 1].
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(track.times.begin(), track.times.end(), time) - track.times.begin()) -
        1;
    // The end checks above guarantee that k + 1 exists. With times 0, 1, 2 and time 1, upper_bound
    // finds index 2, so k is 1 and s is 0.
    const double t0 = track.times[k], t1 = track.times[k + 1];
    const double step = t1 - t0;
    const double s = (time - t0) / step;
    switch (track.interpolation) {
    case Interpolation::Step: std::copy(value(k), value(k) + w, out); return finish();
    case Interpolation::Linear:
        if (w == 4) return slerp(value(k), value(k + 1), s, out);
        for (std::size_t i = 0; i < w; ++i) out[i] = (1.0 - s) * value(k)[i] + s * value(k + 1)[i];
        return;
    case Interpolation::CubicSpline: {
        const double* v0 = value(k);
        const double* b0 = v0 + w;  // out-tangent of k
        const double* v1 = value(k + 1);
        const double* a1 = v1 - w;  // in-tangent of k + 1
        const double s2 = s * s, s3 = s2 * s;
        // Hermite weights: at s = 0.5 they are 0.5, 0.125, 0.5 and -0.125. The tangents are slopes
        // per unit of time, hence the factor step below.
        const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        for (std::size_t i = 0; i < w; ++i)
            out[i] = h00 * v0[i] + h10 * step * b0[i] + h01 * v1[i] + h11 * step * a1[i];
        return finish();
    }
    }
}

}  // namespace gltf_import
}  // namespace Kinetra_Interchange
