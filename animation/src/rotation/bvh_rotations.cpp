#include "animation/bvh_rotations.h"

#include <cctype>
#include <string>

#include "rotation/rotation_math.h"

namespace Kinetra_Animation {
namespace {

const char* const orderNames[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};

const char* kindName(RotationKind kind) {
    switch (kind) {
    case RotationKind::Euler: return "Euler angles";
    case RotationKind::Quaternion: return "quaternion";
    case RotationKind::Matrix: return "matrix";
    case RotationKind::SixD: return "6D rotation";
    case RotationKind::RotationVector: return "rotation vector";
    }
    return "rotation";
}

void refuse(std::size_t index, const RotationForm& form, const char* why) {
    throw BvhRotationError("Cannot take rotation " + std::to_string(index) + " (" + kindName(form.kind) + "): " + why);
}

std::size_t checkedCount(long long count) {
    if (count < 0) throw BvhRotationError("Cannot convert " + std::to_string(count) + " rotations");
    return static_cast<std::size_t>(count);
}

// One rotation of `Real` numbers through double.
template <typename Real>
void convertOne(const Real* in, const RotationForm& from, const rotation::Axes& fromAxes, Real* out,
                const RotationForm& to, const rotation::Axes& toAxes, const double* previous, double* angles,
                std::size_t index) {
    double source[9];
    const int inSize = rotationSize(from.kind);
    for (int n = 0; n < inSize; ++n) source[n] = static_cast<double>(in[n]);
    double q[4];
    const char* why = rotation::decode(source, from, fromAxes, q);
    if (*why) refuse(index, from, why);
    double target[9];
    rotation::encode(q, to, toAxes, previous, target);
    const int outSize = rotationSize(to.kind);
    for (int n = 0; n < outSize; ++n) out[n] = static_cast<Real>(target[n]);
    if (angles) std::copy(target, target + 3, angles);
}

template <typename Real>
void convertAll(const Real* source, const RotationForm& from, Real* target, const RotationForm& to,
                long long rotations) {
    const std::size_t count = checkedCount(rotations);
    if (count > 0 && (!source || !target)) throw BvhRotationError("Cannot convert rotations: a null array");
    const rotation::Axes fromAxes = rotation::axesOf(from.order);
    const rotation::Axes toAxes = rotation::axesOf(to.order);
    const std::size_t inSize = static_cast<std::size_t>(rotationSize(from.kind));
    const std::size_t outSize = static_cast<std::size_t>(rotationSize(to.kind));
    if (from.kind == RotationKind::Euler && to.kind == RotationKind::Quaternion) {
        // The common case of writing a model's input, without the round
        // through the general decoder.
        for (std::size_t r = 0; r < count; ++r) {
            const Real* in = source + r * 3;
            double angles[3] = {static_cast<double>(in[0]), static_cast<double>(in[1]), static_cast<double>(in[2])};
            if (!rotation::allFinite(angles, 3)) refuse(r, from, "a NaN or infinite number");
            double q[4];
            rotation::eulerToQuaternion(angles, fromAxes, q);
            for (int n = 0; n < 4; ++n) target[r * 4 + n] = static_cast<Real>(q[n]);
        }
        return;
    }
    for (std::size_t r = 0; r < count; ++r) {
        convertOne(source + r * inSize, from, fromAxes, target + r * outSize, to, toAxes, nullptr, nullptr, r);
    }
}

template <typename Real>
void continuousAll(const Real* source, const RotationForm& from, Real* target, EulerOrder order, long long rotations,
                   const Real* previous) {
    const std::size_t count = checkedCount(rotations);
    if (count > 0 && (!source || !target)) throw BvhRotationError("Cannot convert rotations: a null array");
    const rotation::Axes fromAxes = rotation::axesOf(from.order);
    const RotationForm to(RotationKind::Euler, order);
    const rotation::Axes toAxes = rotation::axesOf(order);
    const std::size_t inSize = static_cast<std::size_t>(rotationSize(from.kind));
    double last[3];
    bool hasLast = previous != nullptr;
    if (previous) {
        for (int n = 0; n < 3; ++n) last[n] = static_cast<double>(previous[n]);
        if (!rotation::allFinite(last, 3))
            throw BvhRotationError("Cannot convert rotations: previous angles not finite");
    }
    for (std::size_t r = 0; r < count; ++r) {
        convertOne(source + r * inSize, from, fromAxes, target + r * 3, to, toAxes, hasLast ? last : nullptr, last, r);
        hasLast = true;
    }
}

}  // namespace

const char* eulerOrderName(EulerOrder order) { return orderNames[static_cast<int>(order)]; }

EulerOrder eulerOrderFromName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int n = 0; n < 6; ++n) {
        if (upper == orderNames[n]) return static_cast<EulerOrder>(n);
    }
    throw BvhRotationError("Unknown rotation order '" + name + "': expected one of XYZ, XZY, YXZ, YZX, ZXY, ZYX");
}

void eulerOrderAxes(EulerOrder order, int axes[3]) {
    const char* letters = orderNames[static_cast<int>(order)];
    for (int n = 0; n < 3; ++n) axes[n] = letters[n] - 'X';
}

void convertRotations(const double* source, const RotationForm& from, double* target, const RotationForm& to,
                      long long count) {
    convertAll(source, from, target, to, count);
}
void convertRotations(const float* source, const RotationForm& from, float* target, const RotationForm& to,
                      long long count) {
    convertAll(source, from, target, to, count);
}

void continuousEuler(const double* source, const RotationForm& from, double* target, EulerOrder order, long long count,
                     const double* previous) {
    continuousAll(source, from, target, order, count, previous);
}
void continuousEuler(const float* source, const RotationForm& from, float* target, EulerOrder order, long long count,
                     const float* previous) {
    continuousAll(source, from, target, order, count, previous);
}

}  // namespace Kinetra_Animation
