// Rotation forms: Euler angles against the poses' own matrices, every form
// through every other and back, hand-worked values, Euler continuity
// through wraps and gimbal lock, and the inputs that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_rotations.h"
#include "animation/bvh_skeleton.h"
#include "data_access/bvh_file.h"
#include "rotation/rotation_math.h"
#include "rotation/rotation_vector.h"
#include "test_support.h"

using Kinetra_Animation::BvhRotationError;
using Kinetra_Animation::EulerOrder;
using Kinetra_Animation::MatrixOrder;
using Kinetra_Animation::RotationForm;
using Kinetra_Animation::RotationKind;

namespace {

const EulerOrder allOrders[] = {EulerOrder::XYZ, EulerOrder::XZY, EulerOrder::YXZ,
                                EulerOrder::YZX, EulerOrder::ZXY, EulerOrder::ZYX};

// Random angles: the first and last anywhere, the middle one clear of lock.
std::vector<double> randomAngles(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wide(-179.0, 179.0), middle(-85.0, 85.0);
    std::vector<double> angles;
    for (int i = 0; i < count; ++i) {
        angles.push_back(wide(random));
        angles.push_back(middle(random));
        angles.push_back(wide(random));
    }
    return angles;
}

std::vector<double> convert(const std::vector<double>& values, RotationForm from, RotationForm to) {
    const long long count = static_cast<long long>(values.size()) / Kinetra_Animation::rotationSize(from.kind);
    std::vector<double> out(static_cast<std::size_t>(count) * Kinetra_Animation::rotationSize(to.kind));
    Kinetra_Animation::convertRotations(values.data(), from, out.data(), to, count);
    return out;
}

// Column-major matrices of rotations of any form.
std::vector<double> matrices(const std::vector<double>& values, RotationForm from) {
    return convert(values, from, RotationForm(RotationKind::Matrix));
}

void expectAllNear(const std::vector<double>& a, const std::vector<double>& b, double tolerance,
                   const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

TEST(BvhRotations, EulerAnglesRotateAsAJointOfThatChannelOrderIsPosed) {
    // The poses build a joint's matrix channel by channel: the conversion
    // must agree with them for every order.
    for (EulerOrder order : allOrders) {
        const std::string name = Kinetra_Animation::eulerOrderName(order);
        SCOPED_TRACE(name);
        std::string channels;
        for (char axis : name) channels += std::string(" ") + axis + "rotation";
        const std::vector<double> angles = randomAngles(20, 7);
        std::string values;
        for (std::size_t f = 0; f < 20; ++f) {
            for (int n = 0; n < 3; ++n) values += std::to_string(static_cast<float>(angles[3 * f + n])) + " ";
            values += "\n";
        }
        const kinetra_test::TempDir folder;
        const auto file = Kinetra_DataAccess::readBvhFile(
            folder
                .file("order.bvh", "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3" + channels +
                                       "\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: 20\nFrame Time: 0.1\n" +
                                       values)
                .string(),
            Kinetra_DataAccess::BvhReadOptions{true});
        const Kinetra_Animation::BvhSkeleton skeleton(file.record(), file.report().channelKinds);
        std::vector<double> posed(20 * 2 * 9);
        Kinetra_Animation::BvhPoseOutputs<double> out;
        out.localRotationMatrices = posed.data();
        Kinetra_Animation::poseFrames(skeleton, file.motion(), 20, out);
        std::vector<double> read(file.motion(), file.motion() + 60);
        const std::vector<double> converted = matrices(read, RotationForm(RotationKind::Euler, order));
        for (int f = 0; f < 20; ++f) {
            for (int n = 0; n < 9; ++n) ASSERT_NEAR(converted[9 * f + n], posed[18 * f + n], 1e-12) << f;
        }
    }
}

TEST(BvhRotations, HandWorkedQuarterTurnAboutX) {
    const std::vector<double> euler = {90.0, 0.0, 0.0};
    const double h = std::sqrt(0.5);
    const RotationForm xyz(RotationKind::Euler, EulerOrder::XYZ);
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::Quaternion)), {h, h, 0, 0}, 1e-15, "quaternion");
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::RotationVector)), {std::acos(0.0), 0, 0}, 1e-15,
                  "rotvec");
    // Rx(90) maps y to z and z to -y.
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::Matrix)), {1, 0, 0, 0, 0, 1, 0, -1, 0}, 1e-15,
                  "column-major");
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::Matrix, EulerOrder::XYZ, MatrixOrder::RowMajor)),
                  {1, 0, 0, 0, 0, -1, 0, 1, 0}, 1e-15, "row-major");
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::SixD)), {1, 0, 0, 0, 0, 1}, 1e-15, "6d");
    // The same rotation as ZYX angles: the X angle last.
    expectAllNear(convert(euler, xyz, RotationForm(RotationKind::Euler, EulerOrder::ZYX)), {0, 0, 90}, 1e-12, "zyx");
}

TEST(BvhRotations, EveryFormThroughEveryOtherAndBack) {
    const std::vector<RotationForm> forms = {
        RotationForm(RotationKind::Quaternion),
        RotationForm(RotationKind::Matrix),
        RotationForm(RotationKind::Matrix, EulerOrder::XYZ, MatrixOrder::RowMajor),
        RotationForm(RotationKind::SixD),
        RotationForm(RotationKind::RotationVector),
        RotationForm(RotationKind::Euler, EulerOrder::XYZ),
        RotationForm(RotationKind::Euler, EulerOrder::YZX),
        RotationForm(RotationKind::Euler, EulerOrder::ZYX),
    };
    const RotationForm zxy(RotationKind::Euler, EulerOrder::ZXY);
    std::vector<double> angles = randomAngles(200, 3);
    // Rotations by nearly 180 degrees, the rotation vectors' hard case.
    for (double axis : {0.0, 1.0, 2.0}) {
        angles.push_back(axis == 0 ? 179.9999 : 0.0);
        angles.push_back(axis == 1 ? 89.9 : 0.0);
        angles.push_back(axis == 2 ? -179.9999 : 0.0);
    }
    const std::vector<double> reference = matrices(angles, zxy);
    for (const RotationForm& from : forms) {
        const std::vector<double> source = convert(angles, zxy, from);
        for (const RotationForm& to : forms) {
            SCOPED_TRACE(std::to_string(static_cast<int>(from.kind)) + " -> " +
                         std::to_string(static_cast<int>(to.kind)));
            expectAllNear(matrices(convert(source, from, to), to), reference, 1e-9, "double");
            // Float: the same within float precision.
            std::vector<float> single(source.begin(), source.end());
            std::vector<float> out(angles.size() / 3 * Kinetra_Animation::rotationSize(to.kind));
            Kinetra_Animation::convertRotations(single.data(), from, out.data(), to,
                                                static_cast<long long>(angles.size() / 3));
            expectAllNear(matrices(std::vector<double>(out.begin(), out.end()), to), reference, 2e-4, "float");
        }
    }
}

TEST(BvhRotations, FourAtATimeAgreesWithOneAtATime) {
    // Arrays take the vector code four rotations at a time where it runs;
    // one rotation alone takes the scalar code. Rotations for each of the
    // matrix-to-quaternion cases (the trace positive, else each diagonal
    // element the largest), half turns, tiny and nearly half-turn rotation
    // vectors, quaternions of any length and 6D columns neither of unit
    // length nor at right angles.
    std::vector<double> q = {1,    0,    0,   0,    0,   1,    0,     0,    0,    0,    1,     0,
                             0,    0,    0,   1,    2,   0.4,  -1,    3,    -0.5, 0.5,  0.5,   0.5,
                             1e-6, 0,    0,   0,    0.1, 0.99, 0.05,  0,    0.1,  0.02, -0.99, 0.1,
                             -0.2, 0.05, 0.1, 0.97, 1,   1e-8, -2e-8, 3e-9, 3e-5, 0.6,  -0.8,  0};
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    for (int r = 0; r < 200; ++r) {
        for (int n = 0; n < 4; ++n) q.push_back(normal(random));
    }
    std::vector<double> rotvec = {0, 0,          0,      1e-7, -2e-7, 5e-8, 3.14159, 0,   0,
                                  0, -3.1415926, 0.0001, 1,    2,     3,    -4,      0.5, 1};
    std::vector<double> sixD = {2, 0, 0, 1, 3, 0, 0, 0.5, 0, -1, 1, 1e-3, 1, 1, 1, 0, 1, 0, 0.3, -0.2, 5, 1, 2, 3};
    for (int r = 0; r < 60; ++r) {
        for (int n = 0; n < 3; ++n) rotvec.push_back(3 * normal(random));
        for (int n = 0; n < 6; ++n) sixD.push_back(normal(random));
    }
    const std::vector<RotationForm> forms = {RotationForm(RotationKind::Quaternion), RotationForm(RotationKind::Matrix),
                                             RotationForm(RotationKind::Matrix, EulerOrder::XYZ, MatrixOrder::RowMajor),
                                             RotationForm(RotationKind::SixD),
                                             RotationForm(RotationKind::RotationVector)};
    struct Source {
        RotationForm form;
        std::vector<double> values;
    };
    std::vector<Source> sources = {{RotationForm(RotationKind::Quaternion), q},
                                   {RotationForm(RotationKind::RotationVector), rotvec},
                                   {RotationForm(RotationKind::SixD), sixD}};
    for (const RotationForm& form : {forms[1], forms[2]})
        sources.push_back({form, convert(q, RotationForm(RotationKind::Quaternion), form)});
    for (const Source& source : sources) {
        const std::size_t inSize = static_cast<std::size_t>(Kinetra_Animation::rotationSize(source.form.kind));
        const std::size_t count = source.values.size() / inSize;
        for (const RotationForm& to : forms) {
            SCOPED_TRACE(std::to_string(static_cast<int>(source.form.kind)) + " -> " +
                         std::to_string(static_cast<int>(to.kind)) + " " +
                         std::to_string(static_cast<int>(to.matrixOrder)));
            const std::size_t outSize = static_cast<std::size_t>(Kinetra_Animation::rotationSize(to.kind));
            const std::vector<double> all = convert(source.values, source.form, to);
            // Floats are read and written four rotations at a time too: each
            // number the double one's rounding, give or take a float step.
            const std::vector<float> floats(source.values.begin(), source.values.end());
            std::vector<float> allFloats(count * outSize);
            Kinetra_Animation::convertRotations(floats.data(), source.form, allFloats.data(), to,
                                                static_cast<long long>(count));
            for (std::size_t r = 0; r < count; ++r) {
                double one[9];
                Kinetra_Animation::convertRotations(&source.values[r * inSize], source.form, one, to, 1);
                for (std::size_t n = 0; n < outSize; ++n)
                    ASSERT_NEAR(all[r * outSize + n], one[n], 1e-13) << "rotation " << r << " [" << n << "]";
                float oneFloat[9];
                Kinetra_Animation::convertRotations(&floats[r * inSize], source.form, oneFloat, to, 1);
                for (std::size_t n = 0; n < outSize; ++n)
                    ASSERT_NEAR(allFloats[r * outSize + n], oneFloat[n], 1e-6)
                        << "float rotation " << r << " [" << n << "]";
            }
        }
    }
}

TEST(BvhRotations, FloatEulerAnglesWithinAFloatOfTheDoubleOnes) {
    // The float conversion to Euler angles takes a cheaper arc tangent: its
    // angles are the double conversion's of the same numbers rounded to
    // float (within 1e-7 degrees), principal and continuous, in
    // every octant and on the axes (quarter and half turns about one axis,
    // where the arc tangent meets zeros).
    std::vector<float> q;
    const float h = static_cast<float>(std::sqrt(0.5));
    for (const float one : {1.0f, 0.0f, h, -h}) {
        for (int axis = 0; axis < 3; ++axis) {
            const float w = one == 0.0f ? 0.0f : h, v = one == 0.0f ? 1.0f : one;
            q.insert(q.end(),
                     {one == 1.0f ? 1.0f : w, axis == 0 ? (one == 1.0f ? 0.0f : v) : 0.0f,
                      axis == 1 ? (one == 1.0f ? 0.0f : v) : 0.0f, axis == 2 ? (one == 1.0f ? 0.0f : v) : 0.0f});
        }
    }
    std::mt19937 random(8);
    std::normal_distribution<float> normal;
    while (q.size() < 4 * 2000) q.push_back(normal(random));
    // A smooth turn on all three axes, over several whole turns.
    std::vector<double> sweep;
    for (int f = 0; f < 2000; ++f) {
        for (const double rate : {0.7, 0.3, -0.5}) sweep.push_back(rate * f);
    }
    const std::vector<double> turning =
        convert(sweep, RotationForm(RotationKind::Euler, EulerOrder::ZXY), RotationForm(RotationKind::Quaternion));
    const std::vector<float> smooth(turning.begin(), turning.end());
    for (EulerOrder order : allOrders) {
        SCOPED_TRACE(Kinetra_Animation::eulerOrderName(order));
        const RotationForm euler(RotationKind::Euler, order), quaternion(RotationKind::Quaternion);
        for (const bool continuous : {false, true}) {
            const std::vector<float>& in = continuous ? smooth : q;
            const long long count = static_cast<long long>(in.size() / 4);
            const std::vector<double> wide(in.begin(), in.end());
            std::vector<float> single(in.size() / 4 * 3);
            std::vector<double> reference(single.size());
            if (continuous) {
                Kinetra_Animation::continuousEuler(in.data(), quaternion, single.data(), order, count);
                Kinetra_Animation::continuousEuler(wide.data(), quaternion, reference.data(), order, count);
            } else {
                Kinetra_Animation::convertRotations(in.data(), quaternion, single.data(), euler, count);
                Kinetra_Animation::convertRotations(wide.data(), quaternion, reference.data(), euler, count);
            }
            // Each float the double's rounding: within half a float step
            // of it, and 1e-7 degrees.
            for (std::size_t n = 0; n < single.size(); ++n) {
                const float near = static_cast<float>(std::abs(reference[n]));
                const double step = static_cast<double>(std::nextafter(near, INFINITY) - near);
                ASSERT_LE(std::abs(static_cast<double>(single[n]) - reference[n]), step / 2 + 1e-7)
                    << (continuous ? "continuous " : "principal ") << n;
            }
        }
    }
}

// Rotation r's quaternion (w, x, y, z) in long double: the product of the
// turns about the order's three axes, each (cos(t / 2), sin(t / 2) e_axis).
void quaternionInLongDouble(const double* degrees, EulerOrder order, long double* q) {
    int axes[3];
    Kinetra_Animation::eulerOrderAxes(order, axes);
    long double product[4] = {1, 0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        const long double half = static_cast<long double>(degrees[n]) * 3.14159265358979323846264338327950288L / 360;
        long double turn[4] = {std::cos(half), 0, 0, 0};
        turn[1 + axes[n]] = std::sin(half);
        const long double* a = product;
        const long double* b = turn;
        const long double next[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                                     a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                                     a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                                     a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
        std::copy(next, next + 4, product);
    }
    std::copy(product, product + 4, q);
}

// The principal angles (degrees) of a quaternion of any length, in long
// double: row i and column k of its matrix.
void principalInLongDouble(const double* quaternion, EulerOrder order, long double* degrees) {
    int axes[3];
    Kinetra_Animation::eulerOrderAxes(order, axes);
    const int i = axes[0], j = axes[1], k = axes[2];
    const long double p = j == (i + 1) % 3 ? 1 : -1;
    long double q[4];
    long double length = 0;
    for (int n = 0; n < 4; ++n) length += static_cast<long double>(quaternion[n]) * quaternion[n];
    for (int n = 0; n < 4; ++n) q[n] = quaternion[n] / std::sqrt(length);
    const long double w = q[0], x = q[1], y = q[2], z = q[3];
    const long double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                 {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                 {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const long double toDegrees = 180 / 3.14159265358979323846264338327950288L;
    degrees[0] = std::atan2(-p * m[j][k], m[k][k]) * toDegrees;
    degrees[1] = std::atan2(p * m[i][k], std::hypot(m[i][i], m[i][j])) * toDegrees;
    degrees[2] = std::atan2(-p * m[i][j], m[i][i]) * toDegrees;
}

TEST(BvhRotations, EulerAnglesAndQuaternionsWithinAFewUlpOfLongDouble) {
    // Both directions' vector code (its sine, cosine and arc tangent are
    // approximations of its own or SLEEF's within a few ulp), and the
    // scalar code of the last rotations, against the same arithmetic in
    // long double: each quaternion component within 6e-16 (3 units of the
    // last place of numbers up to 1), each angle within 2e-13 degrees
    // (about 7 units of the last place of 180; nearer gimbal lock the first
    // and last angles hang more steeply on the matrix's rounding, so the
    // middle angle stays within 80 degrees here). Half and quarter turns
    // and zeros on every axis are where the arc tangent's octants meet.
    std::mt19937 random(27);
    std::uniform_real_distribution<double> angle(-180.0, 180.0), middle(-80.0, 80.0), length(0.2, 5.0);
    std::vector<double> angles;
    for (const double special : {0.0, 90.0, -90.0, 180.0, 45.0, -135.0}) {
        angles.insert(angles.end(), {special, 0.0, 0.0, 0.0, special / 2, 0.0, 0.0, 0.0, special});
    }
    while (angles.size() < 3 * 4003) angles.insert(angles.end(), {angle(random), middle(random), angle(random)});
    const std::size_t count = angles.size() / 3;
    for (EulerOrder order : allOrders) {
        SCOPED_TRACE(Kinetra_Animation::eulerOrderName(order));
        const RotationForm euler(RotationKind::Euler, order), quaternion(RotationKind::Quaternion);
        std::vector<double> q = convert(angles, euler, quaternion);
        double worstQuaternion = 0, worstAngle = 0;
        for (std::size_t r = 0; r < count; ++r) {
            long double exact[4];
            quaternionInLongDouble(&angles[3 * r], order, exact);
            for (int n = 0; n < 4; ++n)
                worstQuaternion = std::max(worstQuaternion, static_cast<double>(std::abs(q[4 * r + n] - exact[n])));
            // Lengths other than 1 for the way back.
            const double scale = length(random);
            for (int n = 0; n < 4; ++n) q[4 * r + n] *= scale;
        }
        const std::vector<double> back = convert(q, quaternion, euler);
        for (std::size_t r = 0; r < count; ++r) {
            long double exact[3];
            principalInLongDouble(&q[4 * r], order, exact);
            for (int n = 0; n < 3; ++n) {
                // +180 and -180 are one angle.
                long double off = std::abs(back[3 * r + n] - exact[n]);
                if (off > 180) off = 360 - off;
                worstAngle = std::max(worstAngle, static_cast<double>(off));
            }
        }
        EXPECT_LE(worstQuaternion, 6e-16);
        EXPECT_LE(worstAngle, 2e-13);
    }
}

TEST(BvhRotations, PrincipalEulerAnglesAndNormalisedQuaternions) {
    // Any quaternion length is taken; the angles out lie in the principal ranges.
    const std::vector<double> q = {2.0, 0.4, -1.0, 3.0, -0.5, 0.5, 0.5, 0.5, 1e-6, 0, 0, 0};
    std::vector<double> unit = q;
    for (int r = 0; r < 3; ++r) {
        double length = 0;
        for (int n = 0; n < 4; ++n) length += q[4 * r + n] * q[4 * r + n];
        for (int n = 0; n < 4; ++n) unit[4 * r + n] /= std::sqrt(length);
    }
    const RotationForm quaternion(RotationKind::Quaternion);
    for (EulerOrder order : allOrders) {
        const RotationForm euler(RotationKind::Euler, order);
        const std::vector<double> angles = convert(q, quaternion, euler);
        expectAllNear(angles, convert(unit, quaternion, euler), 1e-12, "normalised");
        for (std::size_t r = 0; r < 3; ++r) {
            EXPECT_LE(std::abs(angles[3 * r]), 180.0);
            EXPECT_LE(std::abs(angles[3 * r + 1]), 90.0);
            EXPECT_LE(std::abs(angles[3 * r + 2]), 180.0);
        }
        expectAllNear(matrices(angles, euler), matrices(unit, quaternion), 1e-12, "same rotation");
    }
}

// The largest step between consecutive triples.
double largestStep(const std::vector<double>& angles) {
    double largest = 0;
    for (std::size_t i = 3; i < angles.size(); ++i) largest = std::max(largest, std::abs(angles[i] - angles[i - 3]));
    return largest;
}

TEST(BvhRotations, ContinuousEulerThroughWrapsAndGimbalLock) {
    // Sweeps through the middle angle's lock at +-90 degrees and through the
    // others' wrap at 180, 0.5 degrees a frame: the continuous angles step
    // no more than the rotation does and keep giving the same rotations.
    struct Sweep {
        const char* what;
        double start[3];
        double step[3];
    };
    const Sweep sweeps[] = {
        {"through +90", {10.0, 60.0, -20.0}, {0.5, 0.5, 0.25}},
        {"through -90", {-30.0, -60.0, 40.0}, {-0.25, -0.5, 0.5}},
        {"middle exactly at 90", {0.0, 80.0, 0.0}, {0.0, 0.5, 0.0}},
        {"past 180 on the first and last", {170.0, 20.0, -170.0}, {0.5, 0.1, -0.5}},
    };
    for (EulerOrder order : allOrders) {
        for (const Sweep& sweep : sweeps) {
            SCOPED_TRACE(std::string(Kinetra_Animation::eulerOrderName(order)) + " " + sweep.what);
            std::vector<double> angles;
            for (int f = 0; f < 120; ++f) {
                for (int n = 0; n < 3; ++n) angles.push_back(sweep.start[n] + f * sweep.step[n]);
            }
            const RotationForm euler(RotationKind::Euler, order);
            const std::vector<double> q = convert(angles, euler, RotationForm(RotationKind::Quaternion));
            std::vector<double> continuous(angles.size());
            Kinetra_Animation::continuousEuler(q.data(), RotationForm(RotationKind::Quaternion), continuous.data(),
                                               order, 120);
            expectAllNear(matrices(continuous, euler), matrices(angles, euler), 1e-9, "same rotations");
            // The principal angles jump (by 180 or 360) in every one of these sweeps.
            EXPECT_GT(largestStep(convert(q, RotationForm(RotationKind::Quaternion), euler)), 90.0);
            // At the lock the first angle stays where it was and the last
            // takes the step of both; the frame after, the first catches up.
            EXPECT_LE(largestStep(continuous), 2 * 0.5 + 1e-6);
        }
    }
}

TEST(BvhRotations, ContinuousEulerOfALongArrayAsOneRotationAtATime) {
    // The long array's angles come four at a time, the choice of triple and
    // its whole turns carried along the blocks, and one at a time around a
    // rotation at gimbal lock or a block the vector code leaves; they are
    // the angles of one rotation at a time, each given the angles before it.
    // Steps of up to 70 degrees on every axis make the nearer triple switch
    // between the principal one and its twin and the angles wrap often; a
    // few rotations sit exactly at lock, and the lengths run over whole
    // blocks and past them.
    std::mt19937 random(29);
    std::uniform_real_distribution<double> step(-70.0, 70.0), scale(0.5, 2.0);
    std::vector<double> angles = {30.0, 10.0, -40.0};
    for (int f = 1; f < 1003; ++f) {
        for (int n = 0; n < 3; ++n) angles.push_back(angles[3 * (f - 1) + n] + step(random));
        if (f % 97 == 0) angles[3 * f + 1] = 90.0;
    }
    for (EulerOrder order : allOrders) {
        SCOPED_TRACE(Kinetra_Animation::eulerOrderName(order));
        const RotationForm euler(RotationKind::Euler, order), quaternion(RotationKind::Quaternion);
        std::vector<double> q = convert(angles, euler, quaternion);
        for (double& value : q) value *= scale(random);
        for (const long long count : {1003LL, 1000LL, 7LL}) {
            std::vector<double> all(static_cast<std::size_t>(count) * 3);
            Kinetra_Animation::continuousEuler(q.data(), quaternion, all.data(), order, count);
            std::vector<double> one(all.size());
            for (long long r = 0; r < count; ++r) {
                Kinetra_Animation::continuousEuler(&q[4 * r], quaternion, &one[3 * r], order, 1,
                                                   r > 0 ? &one[3 * (r - 1)] : nullptr);
            }
            expectAllNear(all, one, 1e-9, "count " + std::to_string(count));
        }
    }
}

TEST(BvhRotations, ContinuousEulerStartsNearTheAnglesGiven) {
    // The twin of (10, 20, 30) is (190, 160, 210), and each angle may move by
    // 360: the first triple follows the previous angles given.
    const std::vector<double> angles = {10.0, 20.0, 30.0};
    const RotationForm xyz(RotationKind::Euler, EulerOrder::XYZ);
    struct Case {
        double previous[3];
        double expected[3];
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 20, 30}},
        {{360, 350, 400}, {370, 380, 390}},
        {{185, 165, 205}, {190, 160, 210}},
        {{-175, 165, -155}, {-170, 160, -150}},
    };
    for (const Case& c : cases) {
        double out[3];
        Kinetra_Animation::continuousEuler(angles.data(), xyz, out, EulerOrder::XYZ, 1, c.previous);
        for (int n = 0; n < 3; ++n) EXPECT_NEAR(out[n], c.expected[n], 1e-9) << c.previous[0];
    }
}

TEST(BvhRotations, RefusesWhatIsNoRotation) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        RotationForm form;
        std::vector<double> values;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"NaN quaternion",
         RotationForm(RotationKind::Quaternion),
         {1, 0, 0, 0, nan, 0, 0, 1},
         "Cannot take rotation 1 (quaternion): a NaN or infinite number"},
        {"zero quaternion",
         RotationForm(RotationKind::Quaternion),
         {0, 0, 0, 0},
         "Cannot take rotation 0 (quaternion): a length of 0"},
        {"infinite angle",
         RotationForm(RotationKind::Euler),
         {0, 0, 0, 0, INFINITY, 0},
         "Cannot take rotation 1 (Euler angles): a NaN or infinite number"},
        {"parallel 6D columns",
         RotationForm(RotationKind::SixD),
         {1, 0, 0, 2, 0, 0},
         "Cannot take rotation 0 (6D rotation): columns that are parallel"},
        {"empty 6D column",
         RotationForm(RotationKind::SixD),
         {0, 0, 0, 0, 1, 0},
         "Cannot take rotation 0 (6D rotation): a first column of length 0"},
        {"NaN matrix",
         RotationForm(RotationKind::Matrix),
         {1, 0, 0, 0, 1, 0, 0, 0, nan},
         "Cannot take rotation 0 (matrix): a NaN or infinite number"},
        {"NaN rotation vector",
         RotationForm(RotationKind::RotationVector),
         {nan, 0, 0},
         "Cannot take rotation 0 (rotation vector): a NaN or infinite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Alone, and after six good rotations with four more after it (the
        // refused one in the second block of four the vector code takes).
        const std::vector<double> good = convert({1, 0, 0, 0}, RotationForm(RotationKind::Quaternion), c.form);
        std::vector<double> among;
        for (int r = 0; r < 6; ++r) among.insert(among.end(), good.begin(), good.end());
        among.insert(among.end(), c.values.begin(), c.values.end());
        for (int r = 0; r < 4; ++r) among.insert(among.end(), good.begin(), good.end());
        const std::size_t at = c.message.find("rotation ") + 9;
        const std::string shifted = c.message.substr(0, at) + std::to_string(std::stoi(c.message.substr(at)) + 6) +
                                    c.message.substr(c.message.find(' ', at));
        for (RotationKind to : {RotationKind::Quaternion, RotationKind::Euler, RotationKind::Matrix, RotationKind::SixD,
                                RotationKind::RotationVector}) {
            for (const auto& [values, expected] :
                 {std::make_pair(c.values, c.message), std::make_pair(among, shifted)}) {
                std::string message;
                try {
                    convert(values, c.form, RotationForm(to));
                } catch (const BvhRotationError& error) {
                    message = error.what();
                }
                EXPECT_EQ(message, expected);
            }
        }
    }
    double out[4];
    EXPECT_THROW(Kinetra_Animation::convertRotations(out, RotationForm(), out, RotationForm(), -1), BvhRotationError);
    EXPECT_THROW(Kinetra_Animation::eulerOrderFromName("XXY"), BvhRotationError);
    EXPECT_EQ(Kinetra_Animation::eulerOrderFromName("zxy"), EulerOrder::ZXY);
}

TEST(BvhRotations, NearestTriplesFourAtATimeAsOneAtATime) {
    if (!Kinetra_Animation::rotation::vectorAvailable())
        GTEST_SKIP() << "the AVX2 rotation code is not built or not run by this processor";
    // Principal triples against references several turns away, and ones
    // at the triple itself and at its twin.
    std::mt19937 random(28);
    const double pi = Kinetra_Animation::rotation::pi;
    std::uniform_real_distribution<double> wide(-pi, pi), middle(-pi / 2, pi / 2), far(-20.0, 20.0);
    const int count = 64;
    std::vector<double> principal, references;
    for (int r = 0; r < count; ++r) {
        const double a = wide(random), b = middle(random), c = wide(random);
        principal.insert(principal.end(), {a, b, c});
        if (r % 8 == 1) references.insert(references.end(), {a + 2 * pi, b - 4 * pi, c});
        else if (r % 8 == 2) references.insert(references.end(), {a + pi - 2 * pi, pi - b, c + pi + 6 * pi});
        else references.insert(references.end(), {far(random), far(random), far(random)});
    }
    std::vector<double> four(principal.size());
    Kinetra_Animation::rotation::nearestTriplesVector(principal.data(), references.data(), four.data(), count);
    for (int r = 0; r < count; ++r) {
        double one[3];
        const double* p = &principal[3 * r];
        Kinetra_Animation::rotation::nearestTriple(p[0], p[1], p[2], &references[3 * r], true, one);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(four[3 * r + k], one[k], 1e-12) << "rotation " << r << " angle " << k;
    }
}

TEST(BvhRotations, SlerpsFourAtATimeAsOneAtATime) {
    if (!Kinetra_Animation::rotation::vectorAvailable())
        GTEST_SKIP() << "the AVX2 rotation code is not built or not run by this processor";
    // Pairs of unit quaternions far apart, on opposite hemispheres (the
    // shorter arc negates the second), and nearly equal (the linear
    // weights), at fractions half way (the normalised sum) and elsewhere,
    // mixed within each block of four.
    std::mt19937 random(30);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::vector<double> q;
    std::vector<std::size_t> from;
    std::vector<double> parts;
    const auto unit = [&](double* v) {
        double length = 0;
        for (int n = 0; n < 4; ++n) length += v[n] * v[n];
        for (int n = 0; n < 4; ++n) v[n] /= std::sqrt(length);
    };
    for (int r = 0; r < 64; ++r) {
        double a[4], b[4];
        for (int n = 0; n < 4; ++n) a[n] = normal(random);
        unit(a);
        for (int n = 0; n < 4; ++n) b[n] = r % 3 == 0 ? a[n] + 1e-5 * normal(random) : normal(random);
        if (r % 5 == 1) {
            for (double& v : b) v = -v;
        }
        unit(b);
        from.push_back(q.size() / 4);
        q.insert(q.end(), a, a + 4);
        q.insert(q.end(), b, b + 4);
        parts.push_back(r % 4 == 1 ? 0.5 : fraction(random));
    }
    std::vector<double> four(from.size() * 4);
    Kinetra_Animation::rotation::slerpVector(q.data(), from.data(), parts.data(), four.data(), from.size());
    for (std::size_t r = 0; r < from.size(); ++r) {
        double one[4];
        Kinetra_Animation::rotation::slerp(&q[4 * from[r]], &q[4 * from[r] + 4], parts[r], one);
        for (int n = 0; n < 4; ++n) EXPECT_NEAR(four[4 * r + n], one[n], 1e-13) << "slerp " << r << " [" << n << "]";
    }
}

}  // namespace
