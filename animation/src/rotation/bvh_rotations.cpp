/*
 * Converts arrays of rotations between Euler angles, quaternions, matrices, 6D rotations and
 * rotation vectors, for float and double callers. The public functions at the end forward to
 * convertAll, which treats each rotation on its own, or continuousAll, which picks each Euler
 * triple close to the one before. Both choose a path by kind: Euler to quaternion and quaternion
 * to Euler have loops of their own, while other pairs pass through a quaternion, by decode and
 * then encode. Vector code takes what it can and scalar code the rest. A refused rotation throws
 * BvhRotationError with its index, and results before it may already be in the target.
 */
#include "animation/bvh_rotations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "rotation/forms_vector.h"
#include "rotation/rotation_math.h"
#include "rotation/rotation_vector.h"

namespace Kinetra_Animation {
namespace {

// Indexed by the numeric value of EulerOrder, and cast back to it in eulerOrderFromName, so the
// entries must stay in the order of the enumerators. eulerOrderAxes also reads the three letters
// as axes.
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

// Always throws, and callers rely on that: none of them handles a return. The index counts
// rotations from zero in the caller's whole array, so code working on a part of it must add its
// offset first.
void refuse(std::size_t index, const RotationForm& form, const char* why) {
    throw BvhRotationError("Cannot take rotation " + std::to_string(index) + " (" + kindName(form.kind) + "): " + why);
}

// The sign is tested before the cast, since -1 as a std::size_t would be an enormous count.
std::size_t checkedCount(long long count) {
    if (count < 0) throw BvhRotationError("Cannot convert " + std::to_string(count) + " rotations");
    return static_cast<std::size_t>(count);
}

// One rotation of `Real` numbers through double.
template <typename Real>
void convertOne(const Real* in, const RotationForm& from, const rotation::Axes& fromAxes, Real* out,
                const RotationForm& to, const rotation::Axes& toAxes, const double* previous, double* angles,
                std::size_t index) {
    // Nine numbers fit the largest form, a matrix, whichever kind arrives at run time.
    double source[9];
    const int inSize = rotationSize(from.kind);
    for (int n = 0; n < inSize; ++n) source[n] = static_cast<double>(in[n]);
    double q[4];
    const char* why = rotation::decode(source, from, fromAxes, q);
    // decode reports a refusal as a non-empty text, so its first character is the test.
    if (*why) refuse(index, from, why);
    double target[9];
    rotation::encode(q, to, toAxes, previous, target);
    const int outSize = rotationSize(to.kind);
    for (int n = 0; n < outSize; ++n) out[n] = static_cast<Real>(target[n]);
    // Copied only after encode has read `previous`, because continuousAll passes the same array
    // for both. The angles are kept as doubles, before rounding to Real, so float output doesn't
    // feed its rounding into the next choice.
    if (angles) std::copy(target, target + 3, angles);
}

// Quaternions to Euler angles (degrees), four at a time where the vector
// code runs; with `continuous`, each triple nearest the one before (`last`,
// degrees, where `hasLast`), which is updated.
template <typename Real>
void quaternionsToEuler(const Real* source, Real* target, const rotation::Axes& axes, std::size_t count, bool& hasLast,
                        double* last, bool continuous) {
    const RotationForm form(RotationKind::Quaternion);
    const bool vector = rotation::vectorAvailable();
    double previous[3];  // radians
    for (int c = 0; c < 3; ++c) previous[c] = last[c] * rotation::radians;
    // Where the rotation before was regular (clear of gimbal lock): its
    // principal triple, choice and whole turns, from which the vector code
    // carries the continuity on.
    rotation::EulerContinuity chain;
    // True only while `chain` describes the rotation just before r. It starts false, so a
    // continuous run always sends its first rotation through the scalar code, which fills the
    // chain.
    bool chained = false;
    std::size_t r = 0;
    while (r < count) {
        // Without continuity the vector code is tried on every pass. With it, the vector code
        // needs a valid chain, so it resumes only after a regular rotation has gone through the
        // scalar code below.
        if (vector && (chained || !continuous)) {
            // Checks, converts and chooses as it goes; stops before a block
            // of four with a refused quaternion (which the code below names)
            // or one at gimbal lock.
            const std::size_t done = rotation::quaternionToEulerDegrees(source + 4 * r, axes, target + 3 * r, count - r,
                                                                        continuous ? &chain : nullptr);
            // Keeps `previous` in step with the vector code, in radians, for the next scalar
            // rotation and for the value handed back through `last`.
            if (done > 0 && continuous) std::copy(chain.angles, chain.angles + 3, previous);
            r += done;
            if (r == count) break;
        }
        double one[9] = {};  // room for the largest form: decode switches on the form at run time
        for (int c = 0; c < 4; ++c) one[c] = static_cast<double>(source[r * 4 + c]);
        // NaN and infinite numbers make the squared length no finite number.
        const double squared = one[0] * one[0] + one[1] * one[1] + one[2] * one[2] + one[3] * one[3];
        // Written as a negated >= so that a NaN, for which every comparison is false, is refused
        // too. Comparing squares spares the root for this test. decode is called here only for its
        // wording.
        if (!(squared >= rotation::shortestLength * rotation::shortestLength) || !std::isfinite(squared)) {
            double unit[4];
            refuse(r, form, rotation::decode(one, form, axes, unit));
        }
        const double length = std::sqrt(squared);
        for (int c = 0; c < 4; ++c) one[c] /= length;
        double m[3][3];
        rotation::quaternionToMatrix(one, m);
        // These two elements have the cosine of the middle angle as their joint length: a middle
        // angle of 60 degrees gives 0.5, one of 90 degrees gives 0, where the first and third axes
        // line up.
        const bool regular = std::hypot(m[axes.first][axes.first], m[axes.first][axes.second]) > rotation::lockCosine;
        double angles[3];
        if (regular) {
            double p[3];
            // No previous angles are passed, so this is the principal triple. It is kept apart
            // from `angles` because the chain needs both.
            rotation::matrixToEuler(m, axes, nullptr, p);
            if (continuous && hasLast) {
                rotation::nearestTriple(p[0], p[1], p[2], previous, true, angles);
            } else {
                std::copy(p, p + 3, angles);
            }
            // Which candidate that is, and its whole turns, for the next.
            if (continuous) {
                // The other triple for the same rotation. In degrees, (10, 20, 30) and (190, 160,
                // 210) turn a body alike.
                const double twin[3] = {p[0] + rotation::pi, rotation::pi - p[1], p[2] + rotation::pi};
                double offPrincipal = 0;
                for (int k = 0; k < 3; ++k) {
                    const double rest = angles[k] - p[k];
                    // Takes whole turns out of the difference, so only a change of candidate is
                    // left. With p = (10, 20, 30) degrees, a result of (370, 20, 30) leaves 0,
                    // while (190, 160, 210) leaves 180 on the first and third angles. The 1e-6
                    // below absorbs rounding.
                    offPrincipal += std::abs(rest - 2 * rotation::pi * rotation::nearestTurns(rest));
                }
                chain.choice = offPrincipal < 1e-6 ? 0 : 1;
                const double* chosen = chain.choice == 0 ? p : twin;
                for (int k = 0; k < 3; ++k) {
                    chain.principal[k] = p[k];
                    // Whole turns between the chosen candidate and the result: 370 degrees over a
                    // principal 10 gives 1.
                    chain.turns[k] = rotation::nearestTurns(angles[k] - chosen[k]);
                }
            }
        } else {
            // At gimbal lock only a sum or difference of the first and third angles is fixed, so
            // the previous triple is passed along when there is one.
            rotation::matrixToEuler(m, axes, continuous && hasLast ? previous : nullptr, angles);
        }
        // After a locked rotation the chain is out of date. Clearing the flag keeps the vector
        // code away until a regular rotation has filled it again.
        chained = regular;
        for (int c = 0; c < 3; ++c) target[r * 3 + c] = static_cast<Real>(angles[c] * rotation::degrees);
        if (continuous) {
            std::copy(angles, angles + 3, previous);
            hasLast = true;
        }
        ++r;
    }
    if (continuous) {
        // Hands the final triple back in degrees, the unit in which `last` came in.
        for (int c = 0; c < 3; ++c) last[c] = previous[c] * rotation::degrees;
    }
}

// The general conversion with both kinds fixed at compile time, so that
// the decoder's and the encoder's switches fold away in the loop.
template <RotationKind From, RotationKind To, typename Real>
void convertFixed(const Real* source, const RotationForm& fromForm, Real* target, const RotationForm& toForm,
                  std::size_t count, std::size_t firstIndex = 0) {
    // The copies keep the caller's axis and matrix orders; only the kind is replaced, by the
    // constant.
    RotationForm from = fromForm, to = toForm;
    from.kind = From;
    to.kind = To;
    const rotation::Axes fromAxes = rotation::axesOf(from.order);
    const rotation::Axes toAxes = rotation::axesOf(to.order);
    constexpr int inSize = From == RotationKind::Matrix       ? 9
                           : From == RotationKind::SixD       ? 6
                           : From == RotationKind::Quaternion ? 4
                                                              : 3;
    constexpr int outSize = To == RotationKind::Matrix       ? 9
                            : To == RotationKind::SixD       ? 6
                            : To == RotationKind::Quaternion ? 4
                                                             : 3;
    for (std::size_t r = 0; r < count; ++r) {
        // Room for the largest form: decode and encode switch on the form at
        // run time, and their branches for larger forms must stay in bounds.
        double in[9], q[4], out[9];
        for (int n = 0; n < inSize; ++n) in[n] = static_cast<double>(source[r * inSize + n]);
        const char* why = rotation::decode(in, from, fromAxes, q);
        // `source` may start part-way into the caller's array, and firstIndex brings the reported
        // index back to the whole of it.
        if (*why) refuse(firstIndex + r, from, why);
        // With no previous angles, each Euler triple is found on its own.
        rotation::encode(q, to, toAxes, nullptr, out);
        for (int n = 0; n < outSize; ++n) target[r * outSize + n] = static_cast<Real>(out[n]);
    }
}

// Second step of the dispatch begun in convertByKinds: the source kind is already a template
// argument, and this switch fixes the target kind. Together they reach 25 versions of convertFixed
// for each Real.
template <RotationKind From, typename Real>
void convertFrom(const Real* source, const RotationForm& from, Real* target, const RotationForm& to, std::size_t count,
                 std::size_t firstIndex) {
    switch (to.kind) {
    case RotationKind::Euler:
        return convertFixed<From, RotationKind::Euler>(source, from, target, to, count, firstIndex);
    case RotationKind::Quaternion:
        return convertFixed<From, RotationKind::Quaternion>(source, from, target, to, count, firstIndex);
    case RotationKind::Matrix:
        return convertFixed<From, RotationKind::Matrix>(source, from, target, to, count, firstIndex);
    case RotationKind::SixD: return convertFixed<From, RotationKind::SixD>(source, from, target, to, count, firstIndex);
    case RotationKind::RotationVector:
        return convertFixed<From, RotationKind::RotationVector>(source, from, target, to, count, firstIndex);
    }
}

template <typename Real>
void convertByKinds(const Real* source, const RotationForm& from, Real* target, const RotationForm& to,
                    std::size_t count, std::size_t firstIndex = 0) {
    switch (from.kind) {
    case RotationKind::Euler: return convertFrom<RotationKind::Euler>(source, from, target, to, count, firstIndex);
    case RotationKind::Quaternion:
        return convertFrom<RotationKind::Quaternion>(source, from, target, to, count, firstIndex);
    case RotationKind::Matrix: return convertFrom<RotationKind::Matrix>(source, from, target, to, count, firstIndex);
    case RotationKind::SixD: return convertFrom<RotationKind::SixD>(source, from, target, to, count, firstIndex);
    case RotationKind::RotationVector:
        return convertFrom<RotationKind::RotationVector>(source, from, target, to, count, firstIndex);
    }
}

// Between the forms other than Euler angles: four at a time where the
// vector code runs, here the rest and each block of four that holds a
// rotation the vector code stops at (where decode names the refused one),
// so that every other rotation takes the vector code wherever it lies.
template <typename Real>
void convertForms(const Real* source, const RotationForm& from, Real* target, const RotationForm& to, std::size_t count,
                  std::size_t firstIndex = 0) {
    const std::size_t inSize = static_cast<std::size_t>(rotationSize(from.kind));
    const std::size_t outSize = static_cast<std::size_t>(rotationSize(to.kind));
    const bool vector = rotation::vectorAvailable();
    std::size_t done = 0;
    while (done < count) {
        if (vector) {
            // Adds the number converted from the front, which may be 0. With ten good rotations
            // and a vector pass that takes eight, the scalar code gets the last two. If number 5
            // is refused, the vector code stops at 4 and the scalar block 4 to 7 throws at 5.
            done +=
                rotation::convertFormsVector(source + done * inSize, from, target + done * outSize, to, count - done);
        }
        // At most four, so that the vector code gets another try straight after the block it
        // stopped at. While rotations remain this is at least 1, so the loop moves on even when
        // the vector code converts nothing.
        const std::size_t scalar = vector ? std::min<std::size_t>(4, count - done) : count - done;
        convertByKinds(source + done * inSize, from, target + done * outSize, to, scalar, firstIndex + done);
        done += scalar;
    }
}

template <typename Real>
void convertAll(const Real* source, const RotationForm& from, Real* target, const RotationForm& to,
                long long rotations) {
    const std::size_t count = checkedCount(rotations);
    // Null arrays are accepted only with a count of zero, when nothing is read or written.
    if (count > 0 && (!source || !target)) throw BvhRotationError("Cannot convert rotations: a null array");
    const rotation::Axes fromAxes = rotation::axesOf(from.order);
    const rotation::Axes toAxes = rotation::axesOf(to.order);
    const std::size_t inSize = static_cast<std::size_t>(rotationSize(from.kind));
    const std::size_t outSize = static_cast<std::size_t>(rotationSize(to.kind));
    if (from.kind == RotationKind::Euler && to.kind == RotationKind::Quaternion) {
        // The common case of writing a model's input, without the round
        // through the general decoder.
        for (std::size_t v = 0; v < count * 3; ++v) {
            // All angles are checked before the first write, so on this path a refusal leaves the
            // target untouched. Three numbers make a rotation, hence v / 3.
            if (!std::isfinite(source[v])) refuse(v / 3, from, "a NaN or infinite number");
        }
        // Rounded down to a multiple of four: 10 rotations give 8 here and 2 to the loop below.
        // Without vector code it is 0 and the loop takes them all.
        const std::size_t vectored = rotation::vectorAvailable() ? count / 4 * 4 : 0;
        rotation::eulerToQuaternionVector(source, fromAxes, target, vectored);
        for (std::size_t r = vectored; r < count; ++r) {
            const Real* in = source + r * 3;
            const double angles[3] = {static_cast<double>(in[0]), static_cast<double>(in[1]),
                                      static_cast<double>(in[2])};
            double q[4];
            rotation::eulerToQuaternion(angles, fromAxes, q);
            for (int n = 0; n < 4; ++n) target[r * 4 + n] = static_cast<Real>(q[n]);
        }
        return;
    }
    if (from.kind == RotationKind::Quaternion && to.kind == RotationKind::Euler) {
        bool hasLast = false;
        double last[3] = {0, 0, 0};
        // With continuity off, hasLast and last affect no result and only fill the parameters.
        quaternionsToEuler(source, target, toAxes, count, hasLast, last, false);
        return;
    }
    // Discarded for float: the buffer holds doubles, and quaternionsToEuler and convertForms take
    // one Real for both source and target. Float conversions with an Euler side go on to
    // convertByKinds below.
    if constexpr (std::is_same<Real, double>::value) {
        if (from.kind == RotationKind::Euler || to.kind == RotationKind::Euler) {
            // Through quaternions, a chunk at a time, so that the Euler side
            // takes the four-at-a-time code.
            constexpr std::size_t chunk = 1024;
            std::vector<double> q(chunk * 4);
            const RotationForm quaternion(RotationKind::Quaternion);
            for (std::size_t base = 0; base < count; base += chunk) {
                const std::size_t n = std::min(chunk, count - base);
                const Real* in = source + base * inSize;
                if (from.kind == RotationKind::Euler) {
                    for (std::size_t v = 0; v < n * 3; ++v) {
                        // The index covers the whole array: v = 7 in the chunk at base 1024 is
                        // rotation 1026. Earlier chunks have been written by then.
                        if (!std::isfinite(in[v])) refuse(base + v / 3, from, "a NaN or infinite number");
                    }
                    const std::size_t vectored = rotation::vectorAvailable() ? n / 4 * 4 : 0;
                    rotation::eulerToQuaternionVector(in, fromAxes, q.data(), vectored);
                    for (std::size_t r = vectored; r < n; ++r) {
                        const double angles[3] = {static_cast<double>(in[3 * r]), static_cast<double>(in[3 * r + 1]),
                                                  static_cast<double>(in[3 * r + 2])};
                        rotation::eulerToQuaternion(angles, fromAxes, &q[4 * r]);
                    }
                } else {
                    convertForms(in, from, q.data(), quaternion, n, base);
                }
                Real* out = target + base * outSize;
                // The second half is chosen independently of the first, so Euler angles of one
                // order to another pass through both Euler branches.
                if (to.kind == RotationKind::Euler) {
                    bool hasLast = false;
                    double last[3] = {0, 0, 0};
                    quaternionsToEuler(q.data(), out, toAxes, n, hasLast, last, false);
                } else {
                    convertForms(q.data(), quaternion, out, to, n, base);
                }
            }
            return;
        }
    }
    if (from.kind == RotationKind::Euler || to.kind == RotationKind::Euler) {
        // Reached only by float, for pairs of an Euler side with anything but a quaternion, since
        // those have returned above.
        convertByKinds(source, from, target, to, count);
    } else {
        convertForms(source, from, target, to, count);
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
    // Without previous angles the first rotation has no neighbour to follow; each later one
    // follows the result before it.
    bool hasLast = previous != nullptr;
    if (previous) {
        for (int n = 0; n < 3; ++n) last[n] = static_cast<double>(previous[n]);
        if (!rotation::allFinite(last, 3))
            throw BvhRotationError("Cannot convert rotations: previous angles not finite");
    }
    if (from.kind == RotationKind::Quaternion) {
        quaternionsToEuler(source, target, toAxes, count, hasLast, last, true);
        return;
    }
    for (std::size_t r = 0; r < count; ++r) {
        // `last` serves as both the angles to stay near and the place for the new ones, which
        // convertOne allows by reading before it writes.
        convertOne(source + r * inSize, from, fromAxes, target + r * 3, to, toAxes, hasLast ? last : nullptr, last, r);
        hasLast = true;
    }
}

}  // namespace

const char* eulerOrderName(EulerOrder order) { return orderNames[static_cast<int>(order)]; }

EulerOrder eulerOrderFromName(const std::string& name) {
    std::string upper = name;
    // The cast to unsigned char is required: std::toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int n = 0; n < 6; ++n) {
        // Relies on the table following the enumerators: "zxy" becomes "ZXY", entry 4, and so the
        // enumerator with value 4.
        if (upper == orderNames[n]) return static_cast<EulerOrder>(n);
    }
    throw BvhRotationError("Unknown rotation order '" + name + "': expected one of XYZ, XZY, YXZ, YZX, ZXY, ZYX");
}

void eulerOrderAxes(EulerOrder order, int axes[3]) {
    const char* letters = orderNames[static_cast<int>(order)];
    // X, Y and Z become 0, 1 and 2, so ZXY gives {2, 0, 1}.
    for (int n = 0; n < 3; ++n) axes[n] = letters[n] - 'X';
}

// `count` is in rotations, not numbers: the arrays hold count times the size of each form.
void convertRotations(const double* source, const RotationForm& from, double* target, const RotationForm& to,
                      long long count) {
    convertAll(source, from, target, to, count);
}
void convertRotations(const float* source, const RotationForm& from, float* target, const RotationForm& to,
                      long long count) {
    convertAll(source, from, target, to, count);
}

// `previous` is null or three finite angles in degrees, in the axis order of `order`; the first
// result is chosen near them.
void continuousEuler(const double* source, const RotationForm& from, double* target, EulerOrder order, long long count,
                     const double* previous) {
    continuousAll(source, from, target, order, count, previous);
}
void continuousEuler(const float* source, const RotationForm& from, float* target, EulerOrder order, long long count,
                     const float* previous) {
    continuousAll(source, from, target, order, count, previous);
}

}  // namespace Kinetra_Animation
