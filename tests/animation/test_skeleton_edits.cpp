// Skeleton edits: each on a small figure whose answers are worked out by
// hand, then on every corpus file against a forward kinematics written
// here (plain Euler products down the chains, not the library's poser),
// with the writer's strict output of each read back; the rest-pose guesses
// on the corpus; and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "animation/bvh_skeleton_edits.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "data_access/bvh_writer.h"
#include "test_support.h"
#include "write_round_trip.h"

using Kinetra_Animation::BvhSkeletonEditError;
using Kinetra_Animation::LengthUnit;
using Kinetra_Animation::SignedAxis;
using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row-major

// The product accumulates into `out`, so `out` has to start at zero. With column vectors, a * b
// turns a point by b first and then by a, and both the channel products and the parent-times-child
// products in forwardKinematics rely on that order.
Mat matMul(const Mat& a, const Mat& b) {
    Mat out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return out;
}
// Treats v as a column vector: each output component is a row of `a` dotted with v. The sum is
// added into `out`, which therefore starts zeroed.
Vec matApply(const Mat& a, const Vec& v) {
    Vec out{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out[r] += a[r * 3 + k] * v[k];
    return out;
}
// Right-handed turn about one coordinate axis, 0 for x, 1 for y and anything else for z. For
// example, elementary(2, 90) has c = 0 and s = 1 up to rounding, so it takes (1, 0, 0) to (0, 1,
// 0).
Mat elementary(int axis, double degrees) {
    const double t = degrees * 3.14159265358979323846 / 180.0, c = std::cos(t), s = std::sin(t);
    if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
    if (axis == 1) return {c, 0, s, 0, 1, 0, -s, 0, c};
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Every frame's world positions and rotations, by joint key: a joint's
// name, or "<parent>/End<n>" for its n-th end site.
struct Posed {
    // Parallel to `parent`, and in the order of the node ids, so index 0 is the node with id 1.
    std::vector<std::string> keys;
    // Index into `keys`, or -1 for a node without a parent. A parent's index is expected to be
    // smaller than its children's, which lets one forward pass pose the skeleton.
    std::vector<int> parent;
    // Stays 0 when the file holds no motion. The two arrays below still get one row then, the pose
    // with every channel at zero, so loops over frames run to max(1, frames).
    int frames = 0;
    std::vector<Vec> position;  // frames x joints
    std::vector<Mat> rotation;
    double size = 0;  // the rest pose's largest extent

    // Linear search that gives the first match, or -1 when no key matches. Callers test for -1
    // before they use the result with at() or turn().
    int index(const std::string& key) const {
        const auto at = std::find(keys.begin(), keys.end(), key);
        return at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
    }
    // Rows are frames and columns are joints. The cast widens the product before it is formed, and
    // neither argument is range-checked.
    const Vec& at(int frame, int joint) const {
        return position[static_cast<std::size_t>(frame) * keys.size() + joint];
    }
    const Mat& turn(int frame, int joint) const {
        return rotation[static_cast<std::size_t>(frame) * keys.size() + joint];
    }
};

// Poses the file in three passes: it lists the nodes by id and gives them keys, then walks the
// joints of each frame multiplying parent by child, then sums the bare offsets to measure the rest
// pose. It uses nothing from the edits under test, so a mistake there cannot cancel out here.
Posed forwardKinematics(const BvhFile& file) {
    const auto& nodes = file.nodes();
    // Ids run from 1 to the node count while the list has its own order (children close before
    // their parent), hence the extra slot and the lookup from id to list position.
    std::vector<int> byId(nodes.size() + 1, -1);
    for (std::size_t i = 0; i < nodes.size(); ++i) byId[nodes[i].id] = static_cast<int>(i);
    Posed posed;
    std::map<int, int> endSites;  // joint index -> end sites so far
    std::vector<int> recordOf;
    // Going by id puts a parent before its children. The key of an end site is built from its
    // parent's key, so the parent's must already be in place.
    for (std::size_t id = 1; id <= nodes.size(); ++id) {
        const auto& node = nodes[byId[id]];
        const int parent = node.parentId < 0 ? -1 : node.parentId - 1;
        posed.parent.push_back(parent);
        // channelKinds is indexed by position in the node list, not by id, so that position is
        // kept for each joint.
        recordOf.push_back(byId[id]);
        // A node with a parent and a channelOffset of -1 is keyed as an end site. End sites may
        // share one name, so the counter per parent tells them apart: the first below LeftFoot
        // becomes "LeftFoot/End0", the next "LeftFoot/End1".
        if (node.channelOffset == -1 && parent >= 0)
            posed.keys.push_back(posed.keys[parent] + "/End" + std::to_string(endSites[parent]++));
        else posed.keys.push_back(node.name);
    }
    const int count = static_cast<int>(posed.keys.size());
    posed.frames = file.motion() ? file.frameCount() : 0;
    // A file without frames is still posed once, from the zeros below, so hierarchy-only edits can
    // be compared by the same code.
    const int frames = std::max(posed.frames, 1);
    posed.position.resize(static_cast<std::size_t>(frames) * count);
    posed.rotation.resize(static_cast<std::size_t>(frames) * count);
    // One element more than the stride keeps the buffer non-empty for a skeleton without channels,
    // and the max guards against a negative stride.
    std::vector<float> zeros(std::max(0, file.stride()) + 1, 0.0f);
    for (int f = 0; f < frames; ++f) {
        const float* values =
            posed.frames > 0 ? file.motion() + static_cast<std::size_t>(f) * file.stride() : zeros.data();
        // Parents come before children, so the parent's world position and rotation for this frame
        // are complete when a child reads them.
        for (int j = 0; j < count; ++j) {
            const auto& node = nodes[recordOf[j]];
            // The offset is only the starting value: a position channel replaces its component and
            // does not add to it. A root at offset 0 0 0 with values 1 90 2 stands at (1, 90, 2),
            // and would do so with another offset too.
            Vec t{node.offset[0], node.offset[1], node.offset[2]};
            Mat r{1, 0, 0, 0, 1, 0, 0, 0, 1};
            const auto& kinds = file.report().channelKinds[recordOf[j]];
            for (int c = 0; c < std::min<int>(node.channelCount, static_cast<int>(kinds.size())); ++c) {
                const double v = values[node.channelOffset + c];
                const int kind = kinds[c];
                // Relies on the X, Y and Z position tokens being consecutive, so the difference is
                // the axis number. A kind outside that range is taken as a rotation and numbered
                // the same way from KwXrotation.
                if (kind >= Kinetra_DataObjects::KwXposition && kind <= Kinetra_DataObjects::KwZposition)
                    t[kind - Kinetra_DataObjects::KwXposition] = v;
                else r = matMul(r, elementary(kind - Kinetra_DataObjects::KwXrotation, v));
            }
            const std::size_t at = static_cast<std::size_t>(f) * count + j;
            const int p = posed.parent[j];
            if (p < 0) {
                posed.position[at] = t;
                posed.rotation[at] = r;
            } else {
                const std::size_t pa = static_cast<std::size_t>(f) * count + p;
                // The local translation lies in the parent's frame, so the parent's world rotation
                // turns it before the parent's position is added. The joint's own rotation moves
                // its children, not the joint itself.
                const Vec moved = matApply(posed.rotation[pa], t);
                for (int a = 0; a < 3; ++a) posed.position[at][a] = posed.position[pa][a] + moved[a];
                posed.rotation[at] = matMul(posed.rotation[pa], r);
            }
        }
    }
    // The rest pose's extent.
    std::vector<Vec> rest(count);
    // The starting bounds lie beyond usable coordinates, so the first joint replaces both of them.
    Vec low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (int j = 0; j < count; ++j) {
        const auto& node = nodes[recordOf[j]];
        for (int a = 0; a < 3; ++a) {
            // Only the offsets are summed, with no channel value in them, so the extent does not
            // depend on the motion. For the figure below, y runs from -5 - 40 - 5 = -50 to 20 + 50
            // + 15 = 85, which makes the size 135.
            rest[j][a] = node.offset[a] + (posed.parent[j] >= 0 ? rest[posed.parent[j]][a] : 0.0);
            low[a] = std::min(low[a], rest[j][a]);
            high[a] = std::max(high[a], rest[j][a]);
        }
    }
    for (int a = 0; a < 3; ++a) posed.size = std::max(posed.size, high[a] - low[a]);
    // The corpus tolerances are multiples of this size, so a skeleton with all its joints at one
    // point gets 1, which keeps the strict less-than checks passable.
    if (posed.size == 0) posed.size = 1;
    return posed;
}

double distance(const Vec& a, const Vec& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest distance between `after`'s joint positions and `expected`
// of the joint of `before` each stands for (by key, or `keyOf`).
template <typename Expected>
double largestMiss(const Posed& before, const Posed& after, Expected expected,
                   const std::map<std::string, std::string>& keyOf = {}) {
    // Walks the joints of `after`, so a joint that an edit removed is not looked for here; tests
    // of dropped joints check the dropped and folded lists too. `expected` maps an old world
    // position to where the edit should have put it.
    double worst = 0;
    EXPECT_EQ(after.frames, before.frames);
    for (std::size_t j = 0; j < after.keys.size(); ++j) {
        const auto mapped = keyOf.find(after.keys[j]);
        // `keyOf` goes from a key in `after` to a key in `before`. A key without an entry stands
        // for itself, so a test lists only the joints whose names moved.
        const int source = before.index(mapped == keyOf.end() ? after.keys[j] : mapped->second);
        EXPECT_GE(source, 0) << after.keys[j];
        // A joint with no counterpart gives a distance no tolerance admits, so the caller's
        // EXPECT_LT fails as well and there is no read at index -1.
        if (source < 0) return 1e300;
        for (int f = 0; f < std::max(1, after.frames); ++f)
            worst = std::max(worst, distance(after.at(f, static_cast<int>(j)), expected(before.at(f, source))));
    }
    return worst;
}

// Goes through a real file, so the text passes the same reader as the corpus. The `true` is the
// reading mode used for the corpus inputs too, while the round-trip check reads with the default
// options.
BvhFile readText(const std::string& text) {
    const kinetra_test::TempDir folder;
    return Kinetra_DataAccess::readBvhFile(folder.file("edit.bvh", text).string(),
                                           Kinetra_DataAccess::BvhReadOptions{true});
}

// The writer's strict output of `file` (names mended and end sites added
// where the file had other ones), read back strictly, gives the same record
// and kinds, values bit for bit.
void expectStrictRoundTrip(const BvhFile& file, const std::string& what) {
    // The ASSERT below leaves only this helper when writing fails. The calling test goes on to its
    // next edit, and `what` says which one broke.
    const kinetra_test::TempDir folder;
    const std::string path = (folder.path() / "out.bvh").string();
    Kinetra_DataAccess::BvhWriteOptions options;
    options.sanitizeNames = true;
    options.addEndSites = true;
    Kinetra_DataAccess::BvhWriteReport report;
    ASSERT_NO_THROW(Kinetra_DataAccess::BvhWriter::write(file, path, options, &report)) << what;
    const BvhFile back = Kinetra_DataAccess::readBvhFile(path);
    // The comparison takes the write report because the writer may have changed names and added
    // end sites. An empty description means that no difference was found.
    EXPECT_EQ(kinetra_test::describeRoundTripDifference(file.record(), file.report().channelKinds, report,
                                                        back.record(), back.report().channelKinds),
              "")
        << what;
}

// An empty result means that the action finished without a refusal, so comparing with "" checks
// success. A search for a message in it finds npos and fails the check. Only BvhSkeletonEditError
// is caught, so another exception type escapes and fails the test.
std::string editError(const std::function<void()>& action) {
    try {
        action();
    } catch (const BvhSkeletonEditError& error) {
        return error.what();
    }
    return "";
}

// A standing figure in centimetres, Y up, facing +z, left at +x: hips,
// two legs of two joints, a spine and a head; three frames.
const char* const figure =
    "HIERARCHY\n"
    "ROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT LeftLeg\n  {\n    OFFSET 10 -5 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    JOINT LeftFoot\n    {\n      OFFSET 0 -40 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "      End Site\n      {\n        OFFSET 0 -5 10\n      }\n    }\n  }\n"
    "  JOINT RightLeg\n  {\n    OFFSET -10 -5 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    JOINT RightFoot\n    {\n      OFFSET 0 -40 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "      End Site\n      {\n        OFFSET 0 -5 10\n      }\n    }\n  }\n"
    "  JOINT Spine\n  {\n    OFFSET 0 20 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    JOINT Head\n    {\n      OFFSET 0 50 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "      End Site\n      {\n        OFFSET 0 15 0\n      }\n    }\n  }\n"
    "}\n"
    "MOTION\nFrames: 3\nFrame Time: 0.04\n"
    "1 90 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "5 91 -3 10 0 0 20 -10 5 0 30 0 -15 0 0 0 0 10 0 0 0 0 5 0\n"
    "9 92 -8 0 0 90 0 45 0 10 20 30 0 0 0 -20 5 0 5 0 0 12 0 7\n";

// The two pointers select the vector's range constructor, so this is an independent copy of
// frameCount * stride values, frame after frame. It outlives the file it came from, and two copies
// can be compared whole.
std::vector<float> motionOf(const BvhFile& file) { return {file.motion(), file.motion() + file.motionSize()}; }

// Gives the first node of that name in list order, which matters for end sites since they share
// one. A missing name records a failure and yields a zero offset, so the rest of the test still
// runs.
Vec offsetOf(const BvhFile& file, const std::string& name) {
    for (const auto& node : file.nodes())
        if (name == node.name) return {node.offset[0], node.offset[1], node.offset[2]};
    ADD_FAILURE() << "no node " << name;
    return {};
}

// Checks the text forms in both directions, since the refusal messages and the guess tables
// further down are compared as exact text.
TEST(SkeletonEdits, UnitsAndAxesSpelledAndRefused) {
    EXPECT_EQ(Kinetra_Animation::parseLengthUnit("cm"), LengthUnit::Centimetre);
    EXPECT_EQ(Kinetra_Animation::parseLengthUnit("ft"), LengthUnit::Foot);
    EXPECT_DOUBLE_EQ(Kinetra_Animation::metresPerUnit(LengthUnit::Inch), 0.0254);
    // Going from name to unit and back must return the same spelling, so a unit whose two
    // spellings disagree shows up here.
    for (const char* name : {"m", "cm", "mm", "in", "ft"})
        EXPECT_EQ(Kinetra_Animation::lengthUnitName(Kinetra_Animation::parseLengthUnit(name)), name);
    EXPECT_EQ(editError([] { Kinetra_Animation::parseLengthUnit("km"); }),
              "unknown unit 'km' (use m, cm, mm, in or ft)");
    // The letter may be in either case and the sign may be left out or written as plus. Axes count
    // x, y, z as 0, 1, 2, so "-Y" becomes {1, -1}.
    EXPECT_EQ(Kinetra_Animation::parseSignedAxis("-Y"), (SignedAxis{1, -1}));
    EXPECT_EQ(Kinetra_Animation::parseSignedAxis("+z"), (SignedAxis{2, 1}));
    EXPECT_EQ(Kinetra_Animation::signedAxisName({0, -1}), "-x");
    // The cases are an unknown letter, nothing at all, a sign without a letter, two letters, and
    // two signs. The message has to quote the input unchanged.
    for (const char* bad : {"w", "", "-", "yz", "--y"})
        EXPECT_EQ(editError([&] { Kinetra_Animation::parseSignedAxis(bad); }),
                  std::string("unknown axis '") + bad + "' (use x, y, z, -x, -y or -z)");
    // An empty optional is how a failed guess is represented, and it is spelled "unknown" for axes
    // and units alike. CorpusGuesses depends on that word.
    EXPECT_EQ(Kinetra_Animation::guessName(std::optional<SignedAxis>()), "unknown");
    EXPECT_EQ(Kinetra_Animation::guessName(std::optional<LengthUnit>(LengthUnit::Metre)), "m");
}

// Goes through the 36 ordered pairs of signed axes, including an axis to itself and to its
// opposite. The comparisons are exact because the matrices should hold only 0, 1 and -1, with no
// rounded sines.
TEST(SkeletonEdits, UpAxisRotationsTakeSourceToTargetAndAreRotations) {
    std::vector<SignedAxis> axes;
    for (int a = 0; a < 3; ++a)
        for (int s : {1, -1}) axes.push_back({a, s});
    for (const SignedAxis& from : axes)
        for (const SignedAxis& to : axes) {
            const std::vector<double> a = Kinetra_Animation::upAxisRotation(from, to);
            SCOPED_TRACE(Kinetra_Animation::signedAxisName(from) + " -> " + Kinetra_Animation::signedAxisName(to));
            // The library returns a flat row-major vector. It is copied into a Mat so that the
            // arithmetic written here can judge it.
            Mat m;
            std::copy(a.begin(), a.end(), m.begin());
            Vec e{0, 0, 0};
            e[from.axis] = from.sign;
            Vec want{0, 0, 0};
            want[to.axis] = to.sign;
            // The unit vector along the source axis must land on the target axis, sign included.
            // That alone would also admit a reflection, which the next two checks rule out.
            EXPECT_EQ(matApply(m, e), want);
            // Cofactor expansion along the first row. A determinant of +1 excludes mirror images,
            // which would swap the figure's left and right.
            const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                               m[2] * (m[3] * m[7] - m[4] * m[6]);
            EXPECT_EQ(det, 1.0);
            // The transpose. A matrix times its own transpose is the identity just when the rows
            // are of unit length and perpendicular, so lengths and angles are kept.
            Mat mt{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
            EXPECT_EQ(matMul(m, mt), (Mat{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        }
    // Y up to Z up is the quarter turn about x: (x, y, z) -> (x, -z, y).
    EXPECT_EQ(Kinetra_Animation::upAxisRotation({1, 1}, {2, 1}), (std::vector<double>{1, 0, 0, 0, 0, -1, 0, 1, 0}));
    // The way back is the transpose of the matrix above: (x, y, z) -> (x, z, -y).
    EXPECT_EQ(Kinetra_Animation::upAxisRotation({2, 1}, {1, 1}), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, -1, 0}));
}

// Runs the edits one after another on the same unchanged file, so each result is compared with the
// one pose in `before`. Expected numbers come from the figure's text by hand; world positions come
// from forwardKinematics.
TEST(SkeletonEdits, FigureByHand) {
    const BvhFile file = readText(figure);
    const Posed before = forwardKinematics(file);

    // Scale: offsets and the root's positions twice as long, angles as they were.
    const BvhFile twice = Kinetra_Animation::scaled(file, 2.0);
    // A frame has 24 values: the hips' three positions and three rotations in columns 0 to 5, then
    // three rotations each for LeftLeg (6), LeftFoot (9), RightLeg (12), RightFoot (15), Spine
    // (18) and Head (21). Frame f starts at 24 * f.
    EXPECT_EQ(offsetOf(twice, "LeftLeg"), (Vec{20, -10, 0}));
    // Frame 1's Yposition is 91 and doubles to 182, while the Zrotation of 10 checked next is an
    // angle and has to stay.
    EXPECT_EQ(motionOf(twice)[24 + 1], 182.0f);
    EXPECT_EQ(motionOf(twice)[24 + 3], 10.0f);
    const BvhFile metres = Kinetra_Animation::toUnits(file, LengthUnit::Metre);  // guessed: cm
    // The head's 50 cm become 0.5 m. The factor 0.01 has no exact binary form, so this comparison
    // allows rounding where the doubling above did not.
    EXPECT_FLOAT_EQ(offsetOf(metres, "Head")[1], 0.5f);

    // Y up to Z up: offsets (x, y, z) -> (x, -z, y); the root's channels
    // relabelled, Zposition and Zrotation values negated.
    const BvhFile zUp = Kinetra_Animation::withUpAxis(file, {2, 1});
    // (0, -40, 0) goes to (x, -z, y) = (0, 0, -40), so the foot hangs down along the new up axis.
    EXPECT_EQ(offsetOf(zUp, "LeftFoot"), (Vec{0, 0, -40}));
    const auto& rootKinds = zUp.report().channelKinds.back();  // the root closes the node list
    // The columns stay where they were and only change their axis: Y becomes Z and Z becomes Y,
    // for positions and rotations alike. The rotation order Z X Y therefore reads Y X Z.
    EXPECT_EQ(rootKinds, (std::vector<BvhToken>{Kinetra_DataObjects::KwXposition, Kinetra_DataObjects::KwZposition,
                                                Kinetra_DataObjects::KwYposition, Kinetra_DataObjects::KwYrotation,
                                                Kinetra_DataObjects::KwXrotation, Kinetra_DataObjects::KwZrotation}));
    const std::vector<float> zUpMotion = motionOf(zUp);
    // Frame 1's hips were 5 91 -3 10 0 0. The height 91 is now a Zposition, the old z of -3 a
    // Yposition of 3, and the 10 degrees about old z are -10 about new y.
    EXPECT_EQ((std::vector<float>(zUpMotion.begin() + 24, zUpMotion.begin() + 30)),
              (std::vector<float>{5, 91, 3, -10, 0, 0}));
    // Typed in by hand and not taken from upAxisRotation, so an error in that function cannot hide
    // itself here. Relabelling and negating lose no precision, which is why 1e-9 is reachable from
    // float values.
    const Mat a{1, 0, 0, 0, 0, -1, 0, 1, 0};
    EXPECT_LT(largestMiss(before, forwardKinematics(zUp), [&](const Vec& p) { return matApply(a, p); }), 1e-9);

    // Mirror: the left leg's name on the right leg's reflected data.
    const auto mirror = Kinetra_Animation::mirrored(file);
    EXPECT_EQ(mirror.pairs,
              (std::vector<std::pair<std::string, std::string>>{{"LeftLeg", "RightLeg"}, {"LeftFoot", "RightFoot"}}));
    // LeftLeg now holds RightLeg's offset (-10, -5, 0) with x negated, which happens to equal its
    // old offset because the figure is symmetric. The motion is not symmetric, so the position
    // check below is the one that tells the sides apart.
    EXPECT_EQ(offsetOf(mirror.file, "LeftLeg"), (Vec{10, -5, 0}));
    // Maps a name in the mirrored file to the joint whose reflected path it should follow. End
    // sites need entries of their own because their keys contain the joint's name; hips, spine and
    // head stand for themselves.
    const std::map<std::string, std::string> partner = {{"LeftLeg", "RightLeg"},
                                                        {"RightLeg", "LeftLeg"},
                                                        {"LeftFoot", "RightFoot"},
                                                        {"RightFoot", "LeftFoot"},
                                                        {"LeftFoot/End0", "RightFoot/End0"},
                                                        {"RightFoot/End0", "LeftFoot/End0"}};
    EXPECT_LT(largestMiss(
                  before, forwardKinematics(mirror.file),
                  [](const Vec& p) {
                      return Vec{-p[0], p[1], p[2]};
                  },
                  partner),
              1e-9);

    // Dropping the head leaves an End Site at its offset; dropping a leg
    // leaves none (the hips keep children).
    const auto noHead = Kinetra_Animation::subset(file, {}, {"Head"});
    EXPECT_EQ(noHead.droppedSubtrees, std::vector<std::string>{"Head"});
    // The figure has 7 joints and 3 end sites. The head and its end site go and the spine gains an
    // end site: 10 - 2 + 1 = 9.
    EXPECT_EQ(noHead.file.nodes().size(), 9u);
    EXPECT_EQ(offsetOf(noHead.file, "End_Site"), (Vec{0, -5, 10}));  // the first end site: the left foot's
    const Posed headless = forwardKinematics(noHead.file);
    const int spineEnd = headless.index("Spine/End0");
    ASSERT_GE(spineEnd, 0);
    // The new end site has the head's old offset below the same spine, so it must follow the
    // head's old path in all three frames.
    for (int f = 0; f < 3; ++f) EXPECT_LT(distance(headless.at(f, spineEnd), before.at(f, before.index("Head"))), 1e-9);
    const auto oneLeg = Kinetra_Animation::subset(file, {}, {"Right*"});
    // The glob matches RightLeg and RightFoot, but only the top of the dropped subtree is listed.
    // Their six rotation channels go, hence the stride of 24 - 6 = 18.
    EXPECT_EQ(oneLeg.droppedSubtrees, std::vector<std::string>{"RightLeg"});
    EXPECT_EQ(oneLeg.file.stride(), 18);
    EXPECT_LT(largestMiss(before, forwardKinematics(oneLeg.file), [](const Vec& p) { return p; }), 1e-9);
    // Exactly zero, since a whole subtree went and no joint was folded into another.
    EXPECT_EQ(oneLeg.largestPositionChange, 0.0);

    // Folding the spine: the head's offset 20 + 50, its rotation the
    // spine's times its own. Frame 1's spine does not turn, frame 2's does
    // (by 12 about y then 7 about y: the head's own 0 0 7 after it).
    const auto folded = Kinetra_Animation::subset(file, {}, {"Spine"});
    EXPECT_EQ(folded.folded, std::vector<std::string>{"Spine"});
    EXPECT_EQ(offsetOf(folded.file, "Head"), (Vec{0, 70, 0}));
    const Posed foldedPose = forwardKinematics(folded.file);
    const int head = foldedPose.index("Head");
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(foldedPose.turn(f, head)[i], before.turn(f, before.index("Head"))[i], 1e-6);
    // The head end site's miss: the spine's turn of the head's 50 units.
    double miss = 0;
    // In frame 2 the spine's channels read 5 0 0, a turn of 5 degrees about z. The fixed offset of
    // 70 cannot follow the head's 50 units round that bend, so the head is off by about 2 * 50 *
    // sin(2.5 degrees) = 4.4. Its end site is off by the same vector.
    for (int f = 0; f < 3; ++f)
        for (const char* key : {"Head", "Head/End0"})
            miss = std::max(miss, distance(foldedPose.at(f, foldedPose.index(key)), before.at(f, before.index(key))));
    // Makes sure the next check is not met by two zeros: the fold really has to move something.
    EXPECT_GT(miss, 1.0);
    EXPECT_NEAR(folded.largestPositionChange, miss, 1e-4);

    // Root motion, Y up (the guess).
    const BvhFile inPlace = Kinetra_Animation::inPlace(file);
    const std::vector<float> still = motionOf(inPlace);
    // Columns 0 and 2 stay at frame 0's 1 and 2, whereas the height in column 1 still runs 90, 91,
    // 92.
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(still[f * 24 + 0], 1.0f);
        EXPECT_EQ(still[f * 24 + 2], 2.0f);
        EXPECT_EQ(still[f * 24 + 1], 90.0f + f);
    }
    const Posed ground = forwardKinematics(Kinetra_Animation::grounded(file));
    double lowest = 1e300;
    // The minimum runs over all frames, joints and end sites, so the lowest point may be a toe in
    // a single frame.
    for (const Vec& p : ground.position) lowest = std::min(lowest, p[1]);
    EXPECT_NEAR(lowest, 0.0, 1e-4);
    double lowestBefore = 1e300;
    for (const Vec& p : before.position) lowestBefore = std::min(lowestBefore, p[1]);
    // The clip moves down by one constant amount. Grounding each frame by itself would also bring
    // the minimum to zero but would flatten the rise and fall, and this check would catch it.
    EXPECT_LT(largestMiss(before, ground, [&](const Vec& p) { return Vec{p[0], p[1] - lowestBefore, p[2]}; }), 1e-4);
    const Posed origin = forwardKinematics(Kinetra_Animation::atOrigin(file));
    // Frame 0's root at (1, 90, 2) moves to x = z = 0 and keeps its height. The same shift puts
    // frame 2's (9, 92, -8) at (8, 92, -10), so the path keeps its shape.
    EXPECT_EQ(origin.at(0, 0), (Vec{0, 90, 0}));
    EXPECT_EQ(origin.at(2, 0), (Vec{8, 92, -10}));

    // Rebased onto frame 2: that frame's rotations all zero, every world
    // position of every frame kept.
    // Frame 0 is the rest pose already: rebased onto it, nothing changes.
    EXPECT_EQ(motionOf(Kinetra_Animation::rebased(file, 0)), motionOf(file));
    const BvhFile rebased = Kinetra_Animation::rebased(file, 2);
    const std::vector<float> rest = motionOf(rebased);
    // Columns 0 to 2 are the root's positions and may stay non-zero; the 21 rotation columns from
    // 3 on must be exactly zero in frame 2, which starts at index 48.
    for (int c = 3; c < 24; ++c) EXPECT_EQ(rest[48 + c], 0.0f) << c;
    EXPECT_LT(largestMiss(before, forwardKinematics(rebased), [](const Vec& p) { return p; }), 1e-4);

    // Pointers are listed to avoid copying the files. These are the edits still held in variables;
    // the grounded and centred clips were posed from temporaries, and their round trip is checked
    // on the corpus.
    for (const BvhFile* edited :
         {&twice, &metres, &zUp, &mirror.file, &noHead.file, &oneLeg.file, &folded.file, &inPlace, &rebased})
        expectStrictRoundTrip(*edited, "figure");
}

// Angles have many spellings: whole turns may be added, and at a middle angle of 90 degrees the
// outer two trade off. The test fixes which spelling an edit writes, so that a curve passing 360
// degrees does not jump between frames.
TEST(SkeletonEdits, ComposedRotationsKeepTurnsAndPassGimbalLock) {
    // The figure over 11 frames (two blocks of four and three left over):
    // the spine turns about its first axis alone, from a whole turn on; the
    // head spins past 180 degrees, its middle angle at +90 in frame 3 and
    // -90 in frame 8; the hips lean 5 degrees about y.
    std::string text = figure;
    // Keeps the hierarchy and replaces the motion, so the 24 columns listed in FigureByHand still
    // apply.
    text.erase(text.find("MOTION"));
    const int frames = 11;
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.04\n";
    // Away from the two special frames the middle angle runs from 20 down to -30, well clear of
    // gimbal lock.
    const auto headX = [](int f) { return f == 3 ? 90.0 : f == 8 ? -90.0 : 20.0 - 5.0 * f; };
    for (int f = 0; f < frames; ++f) {
        std::ostringstream line;
        // After the hips' six values come twelve zeros for the legs, then the spine's z from 360
        // to 390, and the head with z from 400 to 700 and y from -250 to 200.
        line << "0 90 0 0 0 5 0 0 0 0 0 0 0 0 0 0 0 0 " << 360 + 3 * f << " 0 0 " << 400 + 30 * f << " " << headX(f)
             << " " << -250 + 45 * f;
        text += line.str() + "\n";
    }
    const BvhFile file = readText(text);
    const Posed before = forwardKinematics(file);
    const std::vector<float> held = motionOf(file);
    // Without the spine's three columns the head's move from 21 to 18 and the stride falls from 24
    // to 21.
    const int spine = 18, head = 21;  // first rotation columns; the folded head's is 18

    // Folding the spine into the head: R_spine R_head = Rz(360 + 3f + z) Rx(x) Ry(y),
    // written nearest the head's own angles: z + 3f, x, y; at gimbal lock
    // any triple of the same rotation.
    const auto folded = Kinetra_Animation::subset(file, {}, {"Spine"});
    const Posed foldedPose = forwardKinematics(folded.file);
    const std::vector<float> fold = motionOf(folded.file);
    const int foldedStride = folded.file.stride();
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(foldedPose.turn(f, foldedPose.index("Head"))[i], before.turn(f, before.index("Head"))[i], 1e-5)
                << "frame " << f;
        // At a middle angle of plus or minus 90 only a combination of the first and third angles
        // is determined, so there is no single triple to expect. The rotation matrices of these
        // frames were still compared above.
        if (std::fabs(headX(f)) == 90.0) continue;
        const float* angles = &fold[static_cast<std::size_t>(f) * foldedStride + 18];
        // In frame 1 the spine's 363 and the head's 430 add up to 793. The same rotation nearest
        // to the head's own 430 is 433, which is 430 + 3 * 1, so the spine's whole turn must not
        // show.
        EXPECT_NEAR(angles[0], held[f * 24 + head] + 3.0 * f, 1e-3) << "frame " << f;
        EXPECT_NEAR(angles[1], held[f * 24 + head + 1], 1e-3) << "frame " << f;
        EXPECT_NEAR(angles[2], held[f * 24 + head + 2], 1e-3) << "frame " << f;
    }

    // Rebased onto frame 0: the spine's new rotation is its turn since then
    // seen through the hips' lean, written near the angles it held (360 and
    // more), not their principal values.
    const BvhFile rest = Kinetra_Animation::rebased(file, 0);
    EXPECT_LT(largestMiss(before, forwardKinematics(rest), [](const Vec& p) { return p; }), 1e-4);
    const std::vector<float> values = motionOf(rest);
    // Starts at frame 1 because the rest frame itself is written as zeros. The 10 degrees leave
    // room for the tilt of the hips but not for a lost whole turn: in frame 10 a principal value
    // near 30 would miss the held 390 by 360.
    for (int f = 1; f < frames; ++f)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(values[f * 24 + spine + i], held[f * 24 + spine + i], 10.0) << "frame " << f;
    for (int c = 3; c < 24; ++c) EXPECT_EQ(values[c], 0.0f) << c;
    for (const BvhFile* edited : {&folded.file, &rest}) expectStrictRoundTrip(*edited, "turns");
}

// The figure walking for `frames` frames, every rotation channel swinging.
std::string longFigureText(int frames) {
    std::string text = figure;
    text.erase(text.find("MOTION"));
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.01\n";
    for (int f = 0; f < frames; ++f) {
        std::ostringstream line;
        line << f * 0.01 << " 90 " << -f * 0.02;
        for (int c = 3; c < 24; ++c) line << " " << 40.0 * std::sin(0.001 * f * (c + 1) + c);
        text += line.str() + "\n";
    }
    return text;
}

// Repeats the position and rotation checks on a long clip, where an error at the border between
// two threads' frames would show as a miss in some frame.
TEST(SkeletonEdits, LongClipsSharedAmongThreadsKeepTheirPositions) {
    // Enough frames for the folds and rebases to share them among threads.
    const int frames = 9000;
    const std::string text = longFigureText(frames);
    const BvhFile file = readText(text);
    const Posed before = forwardKinematics(file);
    // A rest frame inside the clip means that frames on both sides of it depend on values read
    // from 4321.
    const BvhFile rest = Kinetra_Animation::rebased(file, 4321);
    EXPECT_LT(largestMiss(before, forwardKinematics(rest), [](const Vec& p) { return p; }), 1e-4);
    const std::vector<float> values = motionOf(rest);
    for (int c = 3; c < 24; ++c) EXPECT_EQ(values[4321 * 24 + c], 0.0f);
    const auto folded = Kinetra_Animation::subset(file, {}, {"Spine"});
    const Posed foldedPose = forwardKinematics(folded.file);
    double turn = 0;
    // One maximum over the whole clip replaces 81000 separate expectations, so a failure gives a
    // single message.
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 9; ++i)
            turn = std::max(turn, std::fabs(foldedPose.turn(f, foldedPose.index("Head"))[i] -
                                            before.turn(f, before.index("Head"))[i]));
    EXPECT_LT(turn, 1e-6);
    // The reported change and the ground are each thread's extreme combined:
    // they are the whole clip's.
    double miss = 0;
    for (int f = 0; f < frames; ++f)
        for (const char* key : {"Head", "Head/End0"})
            miss = std::max(miss, distance(foldedPose.at(f, foldedPose.index(key)), before.at(f, before.index(key))));
    EXPECT_NEAR(folded.largestPositionChange, miss, 1e-4);
    // The same clip with its last frame's root 30 lower: the lowest joint
    // is in the last thread's frames.
    std::string sunkText = text;
    // The text ends in a newline, so the search starts one character before it and finds the end
    // of the line before the last. One past that is the start of the last frame's row.
    const std::size_t lastLine = sunkText.rfind('\n', sunkText.size() - 2) + 1;
    // The first match from the start of the last row is the root's height. The replacement has the
    // same length and changes only that frame.
    const std::size_t rootY = sunkText.find(" 90 ", lastLine);
    ASSERT_NE(rootY, std::string::npos);
    sunkText.replace(rootY, 4, " 60 ");
    const BvhFile sunkFile = readText(sunkText);
    const Posed sunk = forwardKinematics(sunkFile);
    double lastLowest = 1e300, otherLowest = 1e300;
    for (int f = 0; f < frames; ++f)
        for (std::size_t j = 0; j < sunk.keys.size(); ++j) {
            // A reference picks which minimum to update, so the last frame's is kept apart from
            // that of the other 8999.
            double& lowest = f == frames - 1 ? lastLowest : otherLowest;
            lowest = std::min(lowest, sunk.at(f, static_cast<int>(j))[1]);
        }
    // Checks the setup and not the library: the lowest joint must truly be in the last frame, or
    // the grounding below would pass without the last frames being looked at.
    ASSERT_LT(lastLowest, otherLowest - 1.0);
    for (const BvhFile* clip : {&file, &sunkFile}) {
        // The up axis is given, so this check does not lean on the rest-pose guess.
        const Posed ground = forwardKinematics(Kinetra_Animation::grounded(*clip, Kinetra_Animation::SignedAxis{1, 1}));
        double lowest = 1e300;
        for (const Vec& p : ground.position) lowest = std::min(lowest, p[1]);
        EXPECT_NEAR(lowest, 0.0, 1e-4);
    }
}

// Results are compared exactly with those of one thread, without a tolerance. Frames must
// therefore not depend on how they are shared, and combining the threads' extremes must not depend
// on their order.
TEST(SkeletonEdits, PosingEditsGiveTheSameResultOnAnyNumberOfThreads) {
    // 9000 frames: up to four threads of at least 2048 frames each.
    const int frames = 9000;
    const BvhFile file = readText(longFigureText(frames));
    const SignedAxis up{1, 1};
    struct Case {
        const char* name;
        // Takes the thread count and returns the motion with the reported change. Only the fold
        // reports one; the other cases put 0.0 there so that they can share the loop.
        std::function<std::pair<std::vector<float>, double>(const BvhFile&, unsigned)> edit;
    };
    const std::vector<Case> cases = {
        {"fold",
         [](const BvhFile& f, unsigned threads) {
             const auto result = Kinetra_Animation::subset(f, {}, {"Spine"}, threads);
             return std::make_pair(motionOf(result.file), result.largestPositionChange);
         }},
        {"subtree",
         [](const BvhFile& f, unsigned threads) {
             return std::make_pair(motionOf(Kinetra_Animation::subset(f, {}, {"LeftLeg"}, threads).file), 0.0);
         }},
        {"grounded",
         [&](const BvhFile& f, unsigned threads) {
             return std::make_pair(motionOf(Kinetra_Animation::grounded(f, up, threads)), 0.0);
         }},
        {"atOrigin",
         [&](const BvhFile& f, unsigned threads) {
             return std::make_pair(motionOf(Kinetra_Animation::atOrigin(f, up, threads)), 0.0);
         }},
        {"rebased",
         [](const BvhFile& f, unsigned threads) {
             return std::make_pair(motionOf(Kinetra_Animation::rebased(f, 4321, threads)), 0.0);
         }},
    };
    for (const Case& c : cases) {
        const auto one = c.edit(file, 1);
        // Covers even and uneven splits of the 9000 frames. A count of 0 is a valid argument too
        // and must give the same values.
        for (unsigned threads : {2u, 3u, 4u, 0u}) {
            const auto many = c.edit(file, threads);
            EXPECT_TRUE(many.first == one.first) << c.name << " on " << threads << " threads";
            EXPECT_EQ(many.second, one.second) << c.name << " on " << threads << " threads";
        }
    }
    // NaN in frames 7000 and 3000 (the third and second of three threads'
    // shares): the error names frame 3000 however the frames are shared.
    std::vector<std::string> lines;
    // The clip is split into lines so that single rows can be edited by frame number.
    std::istringstream in(longFigureText(frames));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The motion rows are the last lines of the text, one per frame, so the first one is found by
    // counting back from the end.
    const std::size_t firstFrame = lines.size() - frames;
    for (int f : {7000, 3000}) {
        std::string& line = lines[firstFrame + f];
        // Replaces what follows the last space, the final column, which is the head's last
        // rotation. That is why the rebase error is expected to name joint 'Head'.
        line.replace(line.rfind(' '), std::string::npos, " nan");
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const BvhFile withNan = readText(text);
    for (unsigned threads : {1u, 2u, 3u, 0u}) {
        // A thread that reaches frame 7000 may finish before the one that reaches 3000. The error
        // must still come from the lowest frame, as it does on one thread.
        EXPECT_NE(
            editError([&] { Kinetra_Animation::rebased(withNan, 0, threads); }).find("frame 3000 of joint 'Head'"),
            std::string::npos)
            << threads;
        EXPECT_NE(editError([&] { Kinetra_Animation::grounded(withNan, up, threads); }).find("frame 3000 of joint"),
                  std::string::npos)
            << threads;
    }
}

// Guesses use the hierarchy's offsets, so the figure is turned and rescaled by other edits and the
// guess has to follow. A wrong result here may thus also come from withUpAxis or toUnits.
TEST(SkeletonEdits, GuessesOfTheFigure) {
    const BvhFile file = readText(figure);
    const auto guess = Kinetra_Animation::guessRestPose(file);
    EXPECT_EQ(guess.upAxis, (SignedAxis{1, 1}));
    // From the end sites of the feet at y = -50 to that of the head at 85, which read as
    // centimetres is 1.35 m.
    EXPECT_DOUBLE_EQ(guess.height, 135.0);
    EXPECT_EQ(guess.units, LengthUnit::Centimetre);
    // Turned to each signed axis, in each unit: the guesses follow.
    for (const char* up : {"z", "-y", "x", "-z"})
        for (const char* unit : {"m", "mm", "in", "ft"}) {
            // The source unit is given as centimetres, so the conversion does not use the very
            // guess that is checked next.
            const BvhFile turned =
                Kinetra_Animation::toUnits(Kinetra_Animation::withUpAxis(file, Kinetra_Animation::parseSignedAxis(up)),
                                           Kinetra_Animation::parseLengthUnit(unit), LengthUnit::Centimetre);
            const auto g = Kinetra_Animation::guessRestPose(turned);
            EXPECT_EQ(Kinetra_Animation::guessName(g.upAxis), up);
            EXPECT_EQ(Kinetra_Animation::guessName(g.units), unit);
        }
    // 2.5 m tall is no human in any unit; a lone bone has no head side.
    EXPECT_EQ(Kinetra_Animation::guessRestPose(Kinetra_Animation::scaled(file, 250.0 / 135.0)).units, std::nullopt);
    const BvhFile bone = readText(
        "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 10 "
        "0\n}\n}\n"
        "MOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0\n");
    // The one bone points along y, but nothing tells its head end from its foot end, and an unset
    // guess is preferred to a coin toss.
    EXPECT_EQ(Kinetra_Animation::guessRestPose(bone).upAxis, std::nullopt);
    // An edit that needs the source axis or unit and is not given one has to refuse when the guess
    // is unset; it must not assume a default.
    EXPECT_NE(editError([&] {
                  Kinetra_Animation::withUpAxis(bone, {2, 1});
              }).find("up axis is unknown"),
              std::string::npos);
    EXPECT_NE(editError([&] { Kinetra_Animation::toUnits(bone, LengthUnit::Metre); }).find("units are unknown"),
              std::string::npos);
}

// A glob covers the whole name and is case-sensitive. "*Hand?*" needs at least one character after
// Hand, "[!lr]" negates a class, and an unclosed "[" stands for itself. "*a*b*" on "xxaxxbxx"
// matches, but "*a*b" does not because the name goes on after its b.
TEST(SkeletonEdits, GlobsMatchAsTheShellDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {{"*", "", true},
                          {"*", "Hips", true},
                          {"Left*", "LeftHandIndex1", true},
                          {"Left*", "RightHand", false},
                          {"*Hand?*", "LeftHandThumb1", true},
                          {"*Hand?*", "LeftHand", false},
                          {"mixamorig:*", "mixamorig:Hips", true},
                          {"?", "ab", false},
                          {"[lr]femur", "lfemur", true},
                          {"[!lr]femur", "lfemur", false},
                          {"[a-c]x", "bx", true},
                          {"[a-c]x", "dx", false},
                          {"a[", "a[", true},
                          {"*a*b*", "xxaxxbxx", true},
                          {"*a*b", "xxaxxbxx", false},
                          {"Head", "head", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Kinetra_Animation::globMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(SkeletonEdits, NamesMirroredByEachConventionAndRenamed) {
    // Each naming convention pairs its two legs; the spine stays alone.
    struct Case {
        const char* left;
        const char* right;
    };
    const Case cases[] = {{"LeftUpLeg", "RightUpLeg"},
                          {"mixamorig:LeftArm", "mixamorig:RightArm"},
                          {"L_thigh", "R_thigh"},
                          {"thigh.L", "thigh.R"},
                          {"hip_l", "hip_r"},
                          {"lfemur", "rfemur"},
                          {"upperleg-left", "upperleg-right"}};
    // The skeleton also has "root" and "lowerback", which start with r and l. Neither has a
    // counterpart such as "rowerback", so one pair must come out and a leading letter alone does
    // not make a side.
    for (const Case& c : cases) {
        const std::string text =
            std::string("HIERARCHY\nROOT root\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\n") +
            "JOINT " + c.left + "\n{\nOFFSET 1 0 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 0 -1 0\n}\n}\n" +
            "JOINT " + c.right + "\n{\nOFFSET -1 0 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 0 -1 0\n}\n}\n" +
            "JOINT lowerback\n{\nOFFSET 0 1 0\nCHANNELS 1 Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\n" +
            "MOTION\nFrames: 1\nFrame Time: 0.1\n3 0 0 30 -10 5\n";
        const BvhFile file = readText(text);
        const auto mirror = Kinetra_Animation::mirrored(file);
        EXPECT_EQ(mirror.pairs, (std::vector<std::pair<std::string, std::string>>{{c.left, c.right}})) << c.left;
        // Root x and every z and y turn negated; the names swapped, so the
        // joint now named left (listed second) carries the right one's -(-10).
        const std::vector<float> values = motionOf(mirror.file);
        // The row was 3 0 0 30 -10 5. Root x becomes -3, the z turns become -30 and 10, and the
        // spine's y turn becomes -5. The values keep their columns because it is the names that
        // change places.
        EXPECT_EQ(values, (std::vector<float>{-3, 0, 0, -30, 10, -5})) << c.left;
    }
    const BvhFile spineOnly = readText(
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Yrotation\nJOINT Spine\n{\nOFFSET 0 1 0\nCHANNELS 1 "
        "Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0\n");
    // A mirror without pairs would leave left and right names on the wrong sides unnoticed, so it
    // is refused. The corpus test accepts exactly this message.
    EXPECT_NE(editError([&] { Kinetra_Animation::mirrored(spineOnly); }).find("no left/right pairs found"),
              std::string::npos);
    Kinetra_Animation::BvhMirrorOptions given;
    // Pairs given by the caller are checked against the joint names, so a misspelt one is reported
    // and not skipped.
    given.pairs = {{"Hips", "Nope"}};
    EXPECT_NE(editError([&] { Kinetra_Animation::mirrored(spineOnly, given); }).find("no joint is named 'Nope'"),
              std::string::npos);

    // The 9 is the length of "ROOT Hips". Only the root gets the prefix, so stripping must work
    // when some joints do not carry it.
    const BvhFile prefixed =
        readText(std::string(figure).replace(std::string(figure).find("ROOT Hips"), 9, "ROOT mixamorig:Hips"));
    // The two legs trade names in one call, so renames have to be looked up in the original names.
    // Applied one after the other, LeftLeg would become RightLeg and then turn back with the real
    // RightLeg.
    const BvhFile plain = Kinetra_Animation::renamed(
        prefixed, {{"Head", "Skull"}, {"LeftLeg", "RightLeg"}, {"RightLeg", "LeftLeg"}}, "mixamorig:");
    std::vector<std::string> names;
    for (const auto& node : plain.nodes()) names.push_back(node.name);
    // The list runs in closing order: a foot's end site, the foot, then its leg, with the root
    // last. The legs' names are exchanged while the feet keep theirs.
    EXPECT_EQ(names, (std::vector<std::string>{"End_Site", "LeftFoot", "RightLeg", "End_Site", "RightFoot", "LeftLeg",
                                               "End_Site", "Skull", "Spine", "Hips"}));
    EXPECT_EQ(motionOf(plain), motionOf(prefixed));
    EXPECT_EQ(editError([&] {
                  // A rename that hits nothing is an error, as is a prefix that no joint carries,
                  // so a typing mistake does not pass as a successful edit that changed nothing.
                  Kinetra_Animation::renamed(prefixed, {{"Neck", "X"}});
              }),
              "cannot rename 'Neck': no joint is named so");
    EXPECT_EQ(editError([&] { Kinetra_Animation::renamed(prefixed, {}, "Bip01 "); }),
              "cannot strip 'Bip01 ': no joint name starts with it");
    EXPECT_EQ(editError([&] {
                  Kinetra_Animation::renamed(prefixed, {{"Head", "Spine"}});
              }),
              "cannot rename: two joints would be named 'Spine'");
    // Names a file already repeats may stay repeated; a rename adds no repeat.
    const BvhFile twins = readText(
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Yrotation\nJOINT Bone\n{\nOFFSET 0 1 0\nCHANNELS 1 "
        "Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nJOINT Bone\n{\nOFFSET 1 0 0\nCHANNELS 1 Yrotation\nEnd "
        "Site\n{\nOFFSET 1 0 0\n}\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0\n");
    // The empty message means success: the file's two Bones were there before and the rename does
    // not touch them. The next call would add a third and is refused.
    EXPECT_EQ(editError([&] { Kinetra_Animation::renamed(twins, {{"Hips", "Pelvis"}}); }), "");
    EXPECT_EQ(editError([&] {
                  Kinetra_Animation::renamed(twins, {{"Hips", "Bone"}});
              }),
              "cannot rename: two joints would be named 'Bone'");
}

// Each refusal must name the argument or joint at fault. The table compares parts of messages, so
// a message may say more than is listed.
TEST(SkeletonEdits, RefusalsNameTheirCause) {
    const BvhFile file = readText(figure);
    struct Case {
        const char* what;
        std::function<void()> edit;
        // A part of the expected message. If the edit does not refuse, editError returns an empty
        // string, the part is not found, and the case fails.
        const char* message;
    };
    const std::vector<Case> cases = {
        {"zero scale", [&] { Kinetra_Animation::scaled(file, 0.0); }, "cannot scale by 0.000000"},
        {"NaN scale", [&] { Kinetra_Animation::scaled(file, std::nan("")); }, "the factor must be a finite number"},
        {"drop glob", [&] { Kinetra_Animation::subset(file, {}, {"*Finger*"}); },
         "cannot drop '*Finger*': it matches no joint"},
        {"keep glob",
         [&] {
             // One glob matches and the other does not. A match for "Hips" must not hide that
             // "Tail" hit nothing.
             Kinetra_Animation::subset(file, {"Hips", "Tail"}, {});
         },
         "cannot keep 'Tail': it matches no joint"},
        {"root", [&] { Kinetra_Animation::subset(file, {}, {"Hips"}); }, "cannot drop the root 'Hips'"},
        {"root by keep", [&] { Kinetra_Animation::subset(file, {"Left*"}, {}); }, "cannot drop the root 'Hips'"},
        {"rest frame", [&] { Kinetra_Animation::rebased(file, 3); },
         "cannot rebase onto frame 3: the clip has 3 frames (0 to 2)"},
        {"negative rest frame", [&] { Kinetra_Animation::rebased(file, -1); }, "cannot rebase onto frame -1"},
        {"mirror axis",
         [&] {
             // Axes are numbered 0 to 2, so 3 is the first number past the end. The empty braces
             // give no name pairs.
             Kinetra_Animation::mirrored(file, {3, {}});
         },
         "cannot mirror across axis 3"},
    };
    for (const Case& c : cases) {
        const std::string message = editError(c.edit);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    // A NaN value is refused by the edits that pose, naming frame and joint,
    // and carried by those that only scale.
    std::string text = figure;
    // Finds frame 2's spine and head values "5 0 0 12" and replaces only the 5, the spine's
    // Zrotation. The search runs from the end of the text, where the motion rows are.
    text.replace(text.rfind("5 0 0 12"), 1, "nan");
    const BvhFile withNan = readText(text);
    EXPECT_NE(editError([&] { Kinetra_Animation::grounded(withNan); }).find("frame 2 of joint 'Spine' holds NaN"),
              std::string::npos);
    EXPECT_NE(editError([&] { Kinetra_Animation::rebased(withNan, 0); }).find("frame 2 of joint 'Spine'"),
              std::string::npos);
    EXPECT_NE(editError([&] { Kinetra_Animation::atOrigin(withNan); }).find("frame 2 of joint 'Spine'"),
              std::string::npos);
    EXPECT_NE(editError([&] {
                  // No joint would be folded and the NaN lies outside the dropped leg, yet the
                  // motion is still checked as a whole and the error names the spine.
                  Kinetra_Animation::subset(withNan, {}, {"LeftLeg"});
              }).find("cannot fold joints: frame 2 of joint 'Spine' holds NaN"),
              std::string::npos);
    // Index 48 + 18 is frame 2's first spine channel. Scaling touches offsets and root positions,
    // so the NaN passes through in its place.
    EXPECT_TRUE(std::isnan(motionOf(Kinetra_Animation::scaled(withNan, 2.0))[48 + 18]));
    // Rebased onto frame 1 (the hips turned), a head with one position
    // channel, or turning about z twice, cannot take the new rotations;
    // where the motion also holds NaN, that is named first.
    const std::pair<const char*, const char*> heads[] = {
        {"Zrotation Xrotation Xposition", "joint 'Head' has position channels along some axes only"},
        {"Zrotation Xrotation Zrotation", "joint 'Head' needs three rotation channels about different axes"},
    };
    for (const auto& head : heads)
        for (const std::string* source :
             {static_cast<const std::string*>(&text), static_cast<const std::string*>(nullptr)}) {
            // A null source stands for the unchanged figure, the other is the copy with NaN. The
            // same edit thus runs with one fault and with two, which shows which of them is
            // reported.
            std::string changed = source ? *source : std::string(figure);
            // The search starts at the head's JOINT line because other joints have the same
            // channel list. The 29 replaced below is the length of that list.
            const std::size_t channels = changed.find("Zrotation Xrotation Yrotation", changed.find("JOINT Head"));
            changed.replace(channels, 29, head.first);
            const std::string message = editError([&] { Kinetra_Animation::rebased(readText(changed), 1); });
            EXPECT_NE(message.find(source ? "frame 2 of joint 'Spine'" : head.second), std::string::npos) << message;
        }
    // A head turning about z twice cannot take the spine's rotation; where
    // the motion also holds NaN, that is named first.
    const std::string plain = figure;
    for (const std::string* source : {&plain, static_cast<const std::string*>(&text)}) {
        std::string twice = *source;
        // Turns the head's Z X Y into Z X Z by changing the first Yrotation after its JOINT line,
        // again without changing the number of channels.
        twice.replace(twice.find("Yrotation", twice.find("JOINT Head")), 9, "Zrotation");
        const std::string message = editError([&] { Kinetra_Animation::subset(readText(twice), {}, {"Spine"}); });
        // Comparing the pointers tells which text was used, and with it which of the two messages
        // has to come first.
        EXPECT_NE(message.find(source == &text ? "frame 2 of joint 'Spine'" : "cannot fold into 'Head'"),
                  std::string::npos)
            << message;
    }
    // No MOTION section: hierarchy edits work, posing ones refuse.
    const BvhFile still = readText(std::string(figure).substr(0, std::string(figure).find("MOTION")));
    EXPECT_EQ(offsetOf(Kinetra_Animation::scaled(still, 3.0), "Head"), (Vec{0, 150, 0}));
    EXPECT_NE(editError([&] { Kinetra_Animation::grounded(still); }).find("the file has no frames"), std::string::npos);
    EXPECT_NE(editError([&] { Kinetra_Animation::rebased(still, 0); }).find("the clip has 0 frames"),
              std::string::npos);
}

// ---- The corpus -------------------------------------------------------------

std::string escapeGlob(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[') out += std::string("[") + c + "]";
        else out += c;
    }
    return out;
}

// Applies the edits to each corpus file in turn and compares positions with `before`. The results
// are gathered in `edited`, and their strict round trip is checked at the end of each file's turn.
TEST(SkeletonEdits, CorpusEditsKeepTheirStatedPositions) {
    const auto files = kinetra_test::corpusFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string key = kinetra_test::corpusKey(path);
        SCOPED_TRACE(key);
        const BvhFile file = Kinetra_DataAccess::readBvhFile(path.string(), Kinetra_DataAccess::BvhReadOptions{true});
        const Posed before = forwardKinematics(file);
        // Relative to the figure, since files differ in units: a skeleton 135 units tall may be
        // off by 0.00135. Edited values are stored as floats, so exact agreement cannot be asked
        // for.
        const double tolerance = 1e-5 * before.size;
        std::vector<std::pair<std::string, BvhFile>> edited;

        // The factor 2.5 enlarges the rounding errors too, so the tolerance is scaled along with
        // the expected positions.
        BvhFile twice = Kinetra_Animation::scaled(file, 2.5);
        EXPECT_LT(largestMiss(before, forwardKinematics(twice),
                              [](const Vec& p) {
                                  return Vec{2.5 * p[0], 2.5 * p[1], 2.5 * p[2]};
                              }),
                  2.5 * tolerance);
        edited.emplace_back("scaled", std::move(twice));

        for (const char* to : {"z", "-x"}) {
            const SignedAxis target = Kinetra_Animation::parseSignedAxis(to);
            // The source axis is stated as +y even for files that stand along z. The check is only
            // that the matching rotation was applied, so it also works where the guess would be
            // unset.
            BvhFile turned = Kinetra_Animation::withUpAxis(file, target, SignedAxis{1, 1});
            const std::vector<double> a = Kinetra_Animation::upAxisRotation({1, 1}, target);
            Mat m;
            std::copy(a.begin(), a.end(), m.begin());
            EXPECT_LT(largestMiss(before, forwardKinematics(turned), [&](const Vec& p) { return matApply(m, p); }),
                      tolerance)
                << to;
            edited.emplace_back(std::string("up ") + to, std::move(turned));
        }

        // Files without recognisable left and right names are allowed to refuse, but only with
        // that message; another refusal fails the test.
        try {
            auto mirror = Kinetra_Animation::mirrored(file);
            std::map<std::string, std::string> partner;
            for (const auto& pair : mirror.pairs) {
                partner[pair.first] = pair.second;
                partner[pair.second] = pair.first;
            }
            // End sites follow their joints' partners.
            for (const std::string& k : before.keys) {
                const auto slash = k.find("/End");
                if (slash == std::string::npos) continue;
                const auto p = partner.find(k.substr(0, slash));
                // For a pair LeftFoot and RightFoot, "LeftFoot/End0" is mapped to
                // "RightFoot/End0": the name is exchanged and the part from the slash on is kept.
                if (p != partner.end()) partner[k] = p->second + k.substr(slash);
            }
            EXPECT_LT(largestMiss(
                          before, forwardKinematics(mirror.file),
                          [](const Vec& p) {
                              return Vec{-p[0], p[1], p[2]};
                          },
                          partner),
                      tolerance);
            edited.emplace_back("mirrored", std::move(mirror.file));
        } catch (const BvhSkeletonEditError& error) {
            EXPECT_NE(std::string(error.what()).find("no left/right pairs found"), std::string::npos) << error.what();
        }

        // The subtree of the last joint with a joint below it goes; the
        // others stay where they were.
        int top = -1;
        // Starts after the root, which cannot be dropped. `top` is overwritten by each later
        // match, so the last one stays; in the hand figure this would be the spine. It remains -1
        // for a skeleton with no such joint, and the block below is skipped.
        for (std::size_t j = 1; j < before.keys.size(); ++j)
            if (before.keys[j].find("/End") == std::string::npos && before.parent[j] >= 0)
                for (std::size_t c = j + 1; c < before.keys.size(); ++c)
                    if (before.parent[c] == static_cast<int>(j) && before.keys[c].find("/End") == std::string::npos)
                        top = static_cast<int>(j);
        if (top > 0) {
            // Collects the names of `top` and of all joints below it, so nothing under it is kept
            // and the edit is a clean cut with no folding.
            std::vector<std::string> drop;
            std::set<int> below{top};
            // One forward pass is enough because a node comes after its parent: once the parent is
            // in `below`, the child is found when its turn comes. End sites are added to the set
            // but not to the globs, which name joints.
            for (std::size_t j = top; j < before.keys.size(); ++j)
                if (below.count(static_cast<int>(j)) || below.count(before.parent[j])) {
                    below.insert(static_cast<int>(j));
                    if (before.keys[j].find("/End") == std::string::npos) drop.push_back(escapeGlob(before.keys[j]));
                }
            auto cut = Kinetra_Animation::subset(file, {}, drop);
            EXPECT_EQ(cut.droppedSubtrees, std::vector<std::string>{before.keys[top]});
            EXPECT_TRUE(cut.folded.empty());
            const Posed after = forwardKinematics(cut.file);
            // An End Site added below the parent stands where the dropped joint stood.
            std::map<std::string, std::string> keyOf;
            const std::string parentKey = before.keys[before.parent[top]];
            // Only when the parent had no end site before and has one now is it the added one.
            // Otherwise "/End0" is the parent's own and must be compared with itself.
            if (after.index(parentKey + "/End0") >= 0 && before.index(parentKey + "/End0") < 0)
                keyOf[parentKey + "/End0"] = before.keys[top];
            EXPECT_LT(largestMiss(
                          before, after, [](const Vec& p) { return p; }, keyOf),
                      tolerance);
            edited.emplace_back("subtree", std::move(cut.file));

            // Folding that joint alone: world rotations exact, the miss as reported.
            try {
                // Only `top` is named, and it has a joint below it, so this time it is folded into
                // its children where the cut before removed them as well.
                auto fold = Kinetra_Animation::subset(file, {}, {escapeGlob(before.keys[top])});
                EXPECT_EQ(fold.folded, std::vector<std::string>{before.keys[top]});
                const Posed folded = forwardKinematics(fold.file);
                double miss = 0, turn = 0;
                for (std::size_t j = 0; j < folded.keys.size(); ++j) {
                    const int s = before.index(folded.keys[j]);
                    if (s < 0) continue;  // end sites of the folded joint go
                    for (int f = 0; f < std::max(1, folded.frames); ++f) {
                        miss = std::max(miss, distance(folded.at(f, static_cast<int>(j)), before.at(f, s)));
                        // End sites count towards the position miss but not towards the rotation
                        // check, as they have no rotation channels of their own.
                        if (folded.keys[j].find("/End") != std::string::npos) continue;
                        for (int i = 0; i < 9; ++i)
                            turn = std::max(turn,
                                            std::fabs(folded.turn(f, static_cast<int>(j))[i] - before.turn(f, s)[i]));
                    }
                }
                EXPECT_LT(turn, 1e-5);
                // The report is compared with the largest miss measured here over the kept joints
                // and end sites, so a caller can rely on it when deciding whether a fold is
                // acceptable.
                EXPECT_NEAR(fold.largestPositionChange, miss, tolerance);
                edited.emplace_back("fold", std::move(fold.file));
            } catch (const BvhSkeletonEditError& error) {
                // A child without three rotation channels about different axes cannot take on a
                // general rotation, so this refusal is accepted for corpus files.
                EXPECT_NE(std::string(error.what()).find("needs three rotation channels"), std::string::npos)
                    << error.what();
            }
        }

        const int frames = before.frames;
        if (frames > 0) {
            const auto guessed = Kinetra_Animation::guessRestPose(file).upAxis;
            // Files whose up axis cannot be guessed are treated as Y up, and the axis is then
            // passed to each edit, so the edits and the expected values agree on it.
            const SignedAxis up = guessed ? *guessed : SignedAxis{1, 1};
            BvhFile still = Kinetra_Animation::inPlace(file, up);
            const Posed held = forwardKinematics(still);
            // The root keeps its height and its frame-0 ground position;
            // every joint keeps its place relative to the root.
            double miss = 0;
            for (int f = 0; f < frames; ++f)
                for (std::size_t j = 0; j < held.keys.size(); ++j)
                    for (int axis = 0; axis < 3; ++axis) {
                        // Along the up axis nothing changes. On the ground axes a joint loses its
                        // own frame's root position and gains that of frame 0: with the root at 9
                        // now and 1 in frame 0, a joint at 12 should stand at 12 - 9 + 1 = 4.
                        const double want = axis == up.axis ? before.at(f, static_cast<int>(j))[axis]
                                                            : before.at(f, static_cast<int>(j))[axis] -
                                                                  before.at(f, 0)[axis] + before.at(0, 0)[axis];
                        miss = std::max(miss, std::fabs(held.at(f, static_cast<int>(j))[axis] - want));
                    }
            EXPECT_LT(miss, tolerance);
            edited.emplace_back("in place", std::move(still));

            BvhFile ground = Kinetra_Animation::grounded(file, up);
            const Posed standing = forwardKinematics(ground);
            double lowest = 1e300, lowestBefore = 1e300;
            for (std::size_t i = 0; i < standing.position.size(); ++i) {
                // Multiplying by the sign measures height along the up direction, so the minimum
                // is the lowest point even for a figure that stands along a negative axis.
                lowest = std::min(lowest, up.sign * standing.position[i][up.axis]);
                lowestBefore = std::min(lowestBefore, up.sign * before.position[i][up.axis]);
            }
            EXPECT_NEAR(lowest, 0.0, tolerance);
            EXPECT_LT(largestMiss(before, standing,
                                  [&](const Vec& p) {
                                      Vec q = p;
                                      // Turns the height back into a coordinate. With up along -y
                                      // and a lowest height of -3, a point at y = 3 moves to 3 -
                                      // (-1)(-3) = 0.
                                      q[up.axis] -= up.sign * lowestBefore;
                                      return q;
                                  }),
                      tolerance);
            edited.emplace_back("grounded", std::move(ground));

            BvhFile origin = Kinetra_Animation::atOrigin(file, up);
            const Posed moved = forwardKinematics(origin);
            Vec shift{};
            // The component along the up axis stays zero, so the clip is centred on the ground
            // without a change in height.
            for (int axis = 0; axis < 3; ++axis)
                if (axis != up.axis) shift[axis] = -before.at(0, 0)[axis];
            EXPECT_LT(largestMiss(before, moved,
                                  [&](const Vec& p) {
                                      return Vec{p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]};
                                  }),
                      tolerance);
            edited.emplace_back("at origin", std::move(origin));

            // The middle frame, or frame 0 for a clip of one frame. Most of these poses differ
            // from the file's rest pose, so the rebase has real work to do.
            const int restFrame = frames / 2;
            try {
                BvhFile rest = Kinetra_Animation::rebased(file, restFrame);
                const Posed rebasedPose = forwardKinematics(rest);
                EXPECT_LT(largestMiss(before, rebasedPose, [](const Vec& p) { return p; }), tolerance);
                double turn = 0;
                for (std::size_t j = 0; j < rebasedPose.keys.size(); ++j) {
                    const int p = rebasedPose.parent[j];
                    // The root has no parent to be measured against and end sites have no
                    // channels, so neither takes part in this check.
                    if (p < 0 || rebasedPose.keys[j].find("/End") != std::string::npos) continue;
                    // Local rotation at the rest frame: parent^T * own.
                    const Mat& g = rebasedPose.turn(restFrame, p);
                    // The transpose of a rotation is its inverse, so multiplying by it removes the
                    // parent's world turn and leaves the joint's local one.
                    const Mat gt{g[0], g[3], g[6], g[1], g[4], g[7], g[2], g[5], g[8]};
                    const Mat local = matMul(gt, rebasedPose.turn(restFrame, static_cast<int>(j)));
                    // In a row-major 3 by 3 matrix the diagonal is at indices 0, 4 and 8, so this
                    // measures the distance from the identity: in the rest frame no joint may be
                    // turned relative to its parent.
                    for (int i = 0; i < 9; ++i) turn = std::max(turn, std::fabs(local[i] - (i % 4 == 0 ? 1.0 : 0.0)));
                }
                EXPECT_LT(turn, 1e-6);
                edited.emplace_back("rebased", std::move(rest));
            } catch (const BvhSkeletonEditError& error) {
                EXPECT_NE(std::string(error.what()).find("three rotation channels"), std::string::npos) << error.what();
            }
        }
        // Done last, when the edits have finished with the file. The label joins the corpus key
        // and the edit, so a failure can be traced to both.
        for (const auto& entry : edited) expectStrictRoundTrip(entry.second, key + ": " + entry.first);
    }
}

TEST(SkeletonEdits, CorpusGuesses) {
    // The Z-up MakeHuman rigs are guessed Z; the centimetre and metre
    // figures as such, the Biovision example in inches; CMU's cgspeed
    // conversions (about 24 units tall), MakeHuman's decimetres and the
    // hand-made test files fit no human in any unit: "unknown".
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"3dmodelfiletest/run.bvh", {"y", "cm"}},
        {"assimp/01_01.bvh", {"y", "unknown"}},
        {"axis-neuron-fakeserver/test.bvh", {"y", "cm"}},
        {"bvh-python/test_freebvh.bvh", {"y", "cm"}},
        {"bvh-python/test_mocapbank.bvh", {"y", "cm"}},
        {"bvhio/example.bvh", {"y", "in"}},
        {"bvhio/test.bvh", {"y", "m"}},
        {"deep-motion-editing/rest.bvh", {"y", "unknown"}},
        {"fairmotion/pfnn_hierarchy.bvh", {"y", "m"}},
        {"fairmotion/sinusoidal.bvh", {"y", "unknown"}},
        {"makehuman/dance1.bvh", {"z", "unknown"}},
        {"makehuman/tpose.bvh", {"z", "unknown"}},
        {"makehuman/zombieWalk1.bvh", {"z", "unknown"}},
        {"mass/kick.bvh", {"y", "cm"}},
        {"pybvh/cmu_12_01_walk.bvh", {"y", "unknown"}},
        {"pybvh/rotation_first_root.bvh", {"y", "unknown"}},
    };
    // Counts the table's entries that were met in the corpus. Without it a renamed or missing file
    // would silently drop its expectation.
    std::size_t checked = 0;
    for (const auto& path : kinetra_test::corpusFiles()) {
        const std::string key = kinetra_test::corpusKey(path);
        const BvhFile file = Kinetra_DataAccess::readBvhFile(path.string(), Kinetra_DataAccess::BvhReadOptions{true});
        // Runs before the table is consulted, so files without an expected answer still go through
        // the guess and must not make it throw.
        const auto guess = Kinetra_Animation::guessRestPose(file);
        const auto want = expected.find(key);
        if (want == expected.end()) continue;
        ++checked;
        EXPECT_EQ(Kinetra_Animation::guessName(guess.upAxis), want->second.first) << key;
        // The height is printed with a failure because the unit guess rests on it, which shows how
        // far a file is from the expected range.
        EXPECT_EQ(Kinetra_Animation::guessName(guess.units), want->second.second) << key << " height " << guess.height;
    }
    // Equality means that each entry of the table was found and compared; the corpus itself may
    // hold more files.
    EXPECT_EQ(checked, expected.size());
}

}  // namespace
