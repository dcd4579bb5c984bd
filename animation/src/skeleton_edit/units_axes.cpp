// Scale and units, the rest pose's guesses, the up-axis change and the mirror.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "animation/bvh_skeleton_edits.h"
#include "skeleton_edit/edit_record.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using skeleton_edit::EditJoint;
using skeleton_edit::EditRecord;

namespace {

// The two tables run in parallel and are indexed by the value of LengthUnit, so their order has to
// stay that of the enumeration. The loops over units count to 5 and have to grow with the tables.
const char* const unitNames[] = {"m", "cm", "mm", "in", "ft"};
const double unitMetres[] = {1.0, 0.01, 0.001, 0.0254, 0.3048};

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// bytes above 127 can have as plain char.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// World positions of the rest pose: the OFFSETs summed down each chain.
std::vector<std::array<double, 3>> restPositions(const EditRecord& record) {
    std::vector<std::array<double, 3>> positions(record.joints.size());
    // Relies on parents standing before their children, so that the parent's sum is complete when
    // it is added.
    for (std::size_t j = 0; j < record.joints.size(); ++j) {
        const EditJoint& joint = record.joints[j];
        positions[j] = joint.offset;
        if (joint.parent >= 0)
            for (int a = 0; a < 3; ++a) positions[j][a] += positions[joint.parent][a];
    }
    return positions;
}

}  // namespace

LengthUnit parseLengthUnit(const std::string& text) {
    for (int u = 0; u < 5; ++u)
        if (text == unitNames[u]) return static_cast<LengthUnit>(u);
    throw BvhSkeletonEditError("unknown unit '" + text + "' (use m, cm, mm, in or ft)");
}

std::string lengthUnitName(LengthUnit unit) { return unitNames[static_cast<int>(unit)]; }

double metresPerUnit(LengthUnit unit) { return unitMetres[static_cast<int>(unit)]; }

// Multiplies the lengths only, that is the offsets and the position channels; rotations do not
// depend on the unit.
BvhFile scaled(const BvhFile& file, double factor) {
    // The finiteness test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(factor) || factor <= 0.0)
        throw BvhSkeletonEditError("cannot scale by " + std::to_string(factor) +
                                   ": the factor must be a finite number above 0");
    EditRecord record = skeleton_edit::loadRecord(file);
    std::vector<int> positionColumns;
    for (std::size_t j = 0; j < record.joints.size(); ++j) {
        EditJoint& joint = record.joints[j];
        for (double& o : joint.offset) o *= factor;
        for (int axis = 0; axis < 3; ++axis) {
            // A negative column means that the joint has no position channel on this axis.
            const int column = record.column(static_cast<int>(j), skeleton_edit::positionKind(axis));
            if (column >= 0) positionColumns.push_back(column);
        }
    }
    if (record.hasMotion() && !positionColumns.empty()) {
        const float f = static_cast<float>(factor);
        // A factor such as 100 or 0.5 fits a float exactly, and the float product is then rounded
        // just once. A factor such as 0.01 does not fit, so the product is formed in double to
        // keep the factor's own rounding error out of the values.
        const bool exact = static_cast<double>(f) == factor;
        for (int frame = 0; frame < record.frameCount; ++frame) {
            float* values = record.frame(frame);
            for (int column : positionColumns)
                values[column] =
                    exact ? values[column] * f : static_cast<float>(static_cast<double>(values[column]) * factor);
        }
    }
    return skeleton_edit::storeRecord(std::move(record));
}

BvhFile toUnits(const BvhFile& file, LengthUnit target, std::optional<LengthUnit> source) {
    if (!source) {
        // The guess is made only if the caller gives no source unit; a given unit is taken without
        // comparing it with the figure's height.
        source = guessRestPose(file).units;
        if (!source)
            throw BvhSkeletonEditError(
                "cannot convert to " + lengthUnitName(target) +
                ": the file's units are unknown (its rest-pose height fits no human in m, cm, mm, in or ft); "
                "give the source units");
    }
    // The factor is the number of target units in one source unit: from inches to centimetres it
    // is 0.0254 / 0.01 = 2.54.
    return scaled(file, metresPerUnit(*source) / metresPerUnit(target));
}

// Accepts either case and an optional sign, so "+y" and "-Z" both work. An empty text or a lone
// sign ends in the error.
SignedAxis parseSignedAxis(const std::string& text) {
    std::string t = lower(text);
    SignedAxis axis;
    axis.sign = 1;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        axis.sign = t[0] == '-' ? -1 : 1;
        t.erase(0, 1);
    }
    if (t == "x" || t == "y" || t == "z") {
        axis.axis = t[0] - 'x';
        return axis;
    }
    throw BvhSkeletonEditError("unknown axis '" + text + "' (use x, y, z, -x, -y or -z)");
}

std::string signedAxisName(SignedAxis axis) {
    return std::string(axis.sign < 0 ? "-" : "") + static_cast<char>('x' + axis.axis);
}

std::string guessName(const std::optional<SignedAxis>& axis) { return axis ? signedAxisName(*axis) : "unknown"; }
std::string guessName(const std::optional<LengthUnit>& units) { return units ? lengthUnitName(*units) : "unknown"; }

// Takes the longest extent of the rest pose as the up axis, with a joint named like a head to
// settle close cases, and then looks for the unit that makes the height human. What cannot be
// decided stays unset in the result.
BvhRestPoseGuess guessRestPose(const BvhFile& file) {
    const EditRecord record = skeleton_edit::loadRecord(file, false);
    BvhRestPoseGuess guess;
    // The code below reads positions[0] and divides by the number of positions, so an empty record
    // has to leave here.
    if (record.joints.empty()) return guess;
    const std::vector<std::array<double, 3>> positions = restPositions(record);
    std::array<double, 3> low, high, mean{0, 0, 0};
    low.fill(std::numeric_limits<double>::infinity());
    high.fill(-std::numeric_limits<double>::infinity());
    for (const auto& p : positions)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
            mean[a] += p[a] / static_cast<double>(positions.size());
        }
    std::array<int, 3> byExtent{0, 1, 2};
    // Orders the axes from longest to shortest extent. The sort is stable, so equal extents keep
    // the order x, y, z.
    std::stable_sort(byExtent.begin(), byExtent.end(),
                     [&](int a, int b) { return high[a] - low[a] > high[b] - low[b]; });
    const double largest = high[byExtent[0]] - low[byExtent[0]];
    const double second = high[byExtent[1]] - low[byExtent[1]];
    int head = -1;
    for (std::size_t j = 0; j < record.joints.size() && head < 0; ++j)
        if (!record.joints[j].endSite && lower(record.joints[j].name).find("head") != std::string::npos)
            head = static_cast<int>(j);
    // The root of the first tree stands for the figure's middle.
    const std::array<double, 3>& root = positions[0];

    int axis = byExtent[0];
    // With the arms stretched out the span can rival the height, and extents alone cannot tell
    // them apart. At 180 and 170 the second exceeds 0.9 * 180 = 162, so the axis on which the head
    // lies farthest from the root is taken instead.
    if (second > 0.9 * largest && head >= 0) {
        const std::array<double, 3>& h = positions[head];
        axis = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(h[a] - root[a]) > std::fabs(h[axis] - root[axis])) axis = a;
    }
    guess.height = high[axis] - low[axis];
    // A guess needs at least three positions, some extent, and either one clearly longest axis or
    // a head to decide between close ones.
    const bool enough = positions.size() >= 3 && largest > 0.0 && (second <= 0.9 * largest || head >= 0);
    if (enough) {
        // The side of the root on which the head lies, or the mean of all positions if there is no
        // head, gives the sign. An offset below 5 percent of the height, 8.5 for a height of 170,
        // is too small to tell up from down and leaves the axis unset.
        const double side = head >= 0 ? positions[head][axis] - root[axis] : mean[axis] - root[axis];
        if (std::fabs(side) >= 0.05 * guess.height) guess.upAxis = SignedAxis{axis, side > 0 ? 1 : -1};
    }
    // The units can still be guessed without an up axis, using the longest extent as the height.
    if (!guess.upAxis) guess.height = largest;
    // At most one unit can fit: the window spans a factor of 2.2 / 1.2, about 1.83, while the
    // closest two units, cm and in, differ by 2.54. A height of 170 gives 1.7 m as centimetres and
    // about 4.3 m as inches, so centimetres are chosen.
    for (int u = 0; u < 5; ++u) {
        const double metres = guess.height * unitMetres[u];
        if (metres >= 1.2 && metres <= 2.2) guess.units = static_cast<LengthUnit>(u);
    }
    return guess;
}

// Returns a 3 x 3 matrix stored row by row, in which column k is the image of axis k. The result
// is a proper rotation, never a reflection, so left and right stay as they are.
std::vector<double> upAxisRotation(SignedAxis source, SignedAxis target) {
    std::vector<double> a(9, 0.0);
    if (source == target) {
        a[0] = a[4] = a[8] = 1.0;
        return a;
    }
    const int s = source.axis, t = target.axis;
    if (s == t) {
        // Opposite: the half turn about the first axis perpendicular to both.
        const int about = s == 0 ? 1 : 0;
        // From y to -y the turn is about x and the diagonal is 1, -1, -1. Negating just the one
        // axis would mirror the figure.
        for (int i = 0; i < 3; ++i) a[i * 3 + i] = i == about ? 1.0 : -1.0;
        return a;
    }
    // The quarter turn about n = s x t takes s to t and t to -s; it fixes n.
    const int n = 3 - s - t;
    const double cyclic = ((t - s + 3) % 3 == 1) ? 1.0 : -1.0;  // sign of e_s x e_t along e_n
    // Turning by +90 about sign * e_n, sign = cyclic * source.sign * target.sign.
    const double sign = cyclic * source.sign * target.sign;
    a[n * 3 + n] = 1.0;
    // R(+90 about e_n) takes e_s to cyclic * e_t, e_t to -cyclic * e_s.
    a[t * 3 + s] = sign * cyclic;
    a[s * 3 + t] = -sign * cyclic;
    return a;
}

// Turns the whole file by rewriting offsets and channels and not by adding a rotation to the root.
// This works because the matrix only permutes and negates axes: a turn about one axis becomes a
// turn about another, by the same or the opposite angle. The channels keep their order and columns
// and only change kind and sign.
BvhFile withUpAxis(const BvhFile& file, SignedAxis target, std::optional<SignedAxis> source) {
    if (target.axis < 0 || target.axis > 2 || (target.sign != 1 && target.sign != -1))
        throw BvhSkeletonEditError("unknown target axis");
    if (!source) {
        source = guessRestPose(file).upAxis;
        if (!source)
            throw BvhSkeletonEditError("cannot turn the figure to " + signedAxisName(target) +
                                       " up: its up axis is unknown (no safe guess from the rest pose); give "
                                       "the source axis");
    }
    const std::vector<double> a = upAxisRotation(*source, target);
    // A takes e_k to where[k] * e_to[k].
    int to[3];
    double sign[3];
    // Each column of the matrix has exactly one non-zero entry, so both arrays are filled
    // completely. From +y to +z, to is {0, 2, 1} and sign is {1, 1, -1}.
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            if (a[r * 3 + k] != 0.0) {
                to[k] = r;
                sign[k] = a[r * 3 + k];
            }
    EditRecord record = skeleton_edit::loadRecord(file);
    std::vector<int> negated;
    for (EditJoint& joint : record.joints) {
        std::array<double, 3> offset{};
        // Written to a new array because an in-place change would overwrite components that are
        // still to be read. With the axes above, (1, 2, 3) becomes (1, -3, 2).
        for (int k = 0; k < 3; ++k) offset[to[k]] = sign[k] * joint.offset[k];
        joint.offset = offset;
        const int listed = std::min<int>(static_cast<int>(joint.kinds.size()), joint.columnCount);
        for (std::size_t i = 0; i < joint.kinds.size(); ++i) {
            int k = skeleton_edit::positionAxis(joint.kinds[i]);
            if (k >= 0) {
                joint.kinds[i] = skeleton_edit::positionKind(to[k]);
            } else {
                k = skeleton_edit::rotationAxis(joint.kinds[i]);
                joint.kinds[i] = skeleton_edit::rotationKind(to[k]);
            }
            // k is still the axis before the turn, which is what sign is indexed by. A kind
            // without a column is renamed above but has no values to negate.
            if (sign[k] < 0 && static_cast<int>(i) < listed) negated.push_back(joint.firstColumn + static_cast<int>(i));
        }
    }
    if (record.hasMotion() && !negated.empty())
        for (int f = 0; f < record.frameCount; ++f) {
            float* values = record.frame(f);
            for (int column : negated) values[column] = -values[column];
        }
    return skeleton_edit::storeRecord(std::move(record));
}

}  // namespace Kinetra_Animation
