// Kinetra_Animation: edits of a motion's skeleton and units: scale and
// units, guesses of the up axis and the units, an up-axis change, mirroring,
// joint subsets and names, root motion and a rebased rest pose.
//
//   auto file = Kinetra_DataAccess::readBvhFile("take.bvh");
//   using namespace Kinetra_Animation;
//   auto metres = toUnits(file, LengthUnit::Metre, LengthUnit::Centimetre);
//   auto zUp = withUpAxis(metres, parseSignedAxis("z"));
//   auto walking = inPlace(zUp);
//   Kinetra_DataAccess::BvhWriter::write(walking, "walk_in_place.bvh");
//
// Every edit reads a file (the record and its report's channel kinds) and
// returns a new file that owns a new motion array; the input is not
// changed. The result keeps the input's frame count and frame time (which
// none of these edits reads, so a frame time <= 0 passes through as it is;
// none of them joins files). A file without a MOTION section is edited in
// its hierarchy alone, except by the edits that need frames (grounded,
// atOrigin, rebased), which refuse it.
//
// Conventions are those of bvh_pose.h: column vectors, right-handed,
// degrees, R = R(c1) R(c2) R(c3) in channel order, position channels that
// replace the OFFSET components they name. "World position" below means
// the pose's world translation of a joint.
//
// Errors: bad arguments (an unknown axis or unit, a factor that is not a
// finite positive number, a glob that matches nothing, a root to drop, a
// mirror without pairs, a rest frame outside the clip) and records that an
// edit cannot express are thrown by value as BvhSkeletonEditError with a
// message that names the argument, the joint and, for motion values, the
// frame. A record that does not make a skeleton throws BvhSkeletonError as
// BvhSkeleton does. NaN or infinite motion values: the edits that only
// scale, negate or move columns (scaled, toUnits, withUpAxis, mirrored,
// renamed, subset without folding, inPlace) carry them over as they are
// (the writer refuses them); the edits that pose the motion (subset with
// folding, grounded, atOrigin, rebased) refuse them, naming the first frame
// and joint.
//
// Rotations are read and written as the joints' Euler channels only: no
// edit here takes or gives quaternions, so none meets a non-unit one. A
// rotation an edit computes is taken apart into the joint's own three
// rotation channels (in their order, each angle the one of its 360-degree
// family nearest the value held before, of the two triples that give the
// rotation the nearer; where the middle angle is +-90 degrees, the first
// keeps the value held); a joint with fewer channels is
// refused, named, where it would need more. Shapes: the file must be one a
// read gives (nodes and channel kinds that make a skeleton, frame count x
// stride motion values); the result is one the writer writes, with the
// channel kinds in its report.
//
// Threads: the edits that pose the motion (subset, grounded, atOrigin,
// rebased) take `threads`, the threads that share the frames of a long clip
// (0, the default, one per hardware thread; 1 the calling thread alone),
// each taking at least a few thousand frames. The result is the same, bit
// for bit, whatever the count. The other edits share their copy of a long
// clip's motion among one thread per core.
#ifndef KINETRA_ANIMATION_BVH_SKELETON_EDITS_H
#define KINETRA_ANIMATION_BVH_SKELETON_EDITS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "animation/kinetra_animation_export.h"
#include "data_access/bvh_file.h"

namespace Kinetra_Animation {

class BvhSkeletonEditError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- Units ----------------------------------------------------------------

enum class LengthUnit { Metre, Centimetre, Millimetre, Inch, Foot };

// "m", "cm", "mm", "in", "ft" (exactly these spellings); throws
// BvhSkeletonEditError "unknown unit '<text>' (use m, cm, mm, in or ft)".
KINETRA_ANIMATION_API LengthUnit parseLengthUnit(const std::string& text);
// The spelling parseLengthUnit takes: "m", "cm", ...
KINETRA_ANIMATION_API std::string lengthUnitName(LengthUnit unit);
// 1, 0.01, 0.001, 0.0254, 0.3048.
KINETRA_ANIMATION_API double metresPerUnit(LengthUnit unit);

// Every OFFSET number (end sites included) and every position channel value
// times `factor`; rotations unchanged, so every world position is `factor`
// times the original. Throws for a factor that is not finite and > 0.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile scaled(const Kinetra_DataAccess::BvhFile& file, double factor);
// scaled by metresPerUnit(source) / metresPerUnit(target). Without a source,
// the guessed units (guessRestPose); throws when they are unknown.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile toUnits(const Kinetra_DataAccess::BvhFile& file, LengthUnit target,
                                                          std::optional<LengthUnit> source = std::nullopt);

// ---- Axes -----------------------------------------------------------------

// One of the six signed coordinate axes.
struct SignedAxis {
    int axis = 1;  // 0 x, 1 y, 2 z
    int sign = 1;  // +1 or -1
    bool operator==(const SignedAxis& other) const { return axis == other.axis && sign == other.sign; }
    bool operator!=(const SignedAxis& other) const { return !(*this == other); }
};

// "x", "y", "z", each optionally after "+" or "-", in either case; throws
// BvhSkeletonEditError "unknown axis '<text>' (use x, y, z, -x, -y or -z)".
KINETRA_ANIMATION_API SignedAxis parseSignedAxis(const std::string& text);
// "x", "-y", ...
KINETRA_ANIMATION_API std::string signedAxisName(SignedAxis axis);

// What the rest pose (every OFFSET, no channel applied: all rotations zero,
// roots at their OFFSET) suggests. These are guesses, not facts of the file.
struct BvhRestPoseGuess {
    // The axis along which the figure's extent, from its lowest to its
    // highest joint (end sites included), is largest, signed towards the
    // head side: towards the first joint whose name holds "head" (any
    // case), or without one towards the side of the root where the joints'
    // mean lies. Where the two largest extents differ by less than 10% (a
    // T-pose's arm span against its height), the axis is the one along
    // which the head joint stands furthest from the root, and unknown
    // without a head joint. Unknown also where the head or the mean lies
    // within 5% of the extent from the root along the axis, and for a
    // skeleton of fewer than three joints or no extent.
    std::optional<SignedAxis> upAxis;
    // The extent along the up axis (along the largest extent where the up
    // axis is unknown), in the file's units.
    double height = 0.0;
    // The one unit in which `height` is between 1.2 m and 2.2 m (a human
    // standing); unknown where none is.
    std::optional<LengthUnit> units;
};
KINETRA_ANIMATION_API BvhRestPoseGuess guessRestPose(const Kinetra_DataAccess::BvhFile& file);
// "y", "-z", ... or "unknown"; "m", "cm", ... or "unknown".
KINETRA_ANIMATION_API std::string guessName(const std::optional<SignedAxis>& axis);
KINETRA_ANIMATION_API std::string guessName(const std::optional<LengthUnit>& units);

// The rotation A that withUpAxis applies, row-major: the identity where
// source == target; the quarter turn about source x target where they are
// perpendicular (y to z: Rx(90), (x, y, z) -> (x, -z, y)); the half turn
// about the first of x, y, z perpendicular to them where they are opposite.
// Always a rotation (determinant +1) whose entries are 0, 1 or -1.
KINETRA_ANIMATION_API std::vector<double> upAxisRotation(SignedAxis source, SignedAxis target);

// Every world position p becomes A p (A = upAxisRotation(source, target)):
// each OFFSET o becomes A o, each position channel along axis e with value
// v becomes the channel along A e with value +-v (A e = +-e'), and each
// rotation channel about e with angle a the channel about e' with angle
// +-a, so that each local rotation R becomes A R A^T. Channel kinds are
// relabelled in place (the order of the channels stays; Xrotation may
// become Zrotation); no value is rounded. Without a source, the guessed up
// axis; throws when it is unknown.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile withUpAxis(const Kinetra_DataAccess::BvhFile& file, SignedAxis target,
                                                             std::optional<SignedAxis> source = std::nullopt);

// ---- Mirror ---------------------------------------------------------------

struct BvhMirrorOptions {
    // The axis normal to the mirror plane, in the file's frame: 0 x (the
    // lateral one of Y-up and Z-up figures), 1 y, 2 z.
    int axis = 0;
    // Pairs to swap besides those found by name. Each name must be a joint's.
    std::vector<std::pair<std::string, std::string>> pairs;
};

struct BvhMirrorResult {
    Kinetra_DataAccess::BvhFile file;
    // Every pair swapped, in file order of the first of each pair.
    std::vector<std::pair<std::string, std::string>> pairs;
};

// The reflection M (the axis negated) applied to the whole figure, and the
// names of each left/right pair swapped, so that the joint named N has the
// world positions M p of its partner's, and a joint without a partner its
// own reflected ones. Offsets become M o, position channels along the axis
// are negated and rotation channels about the other two axes are negated
// (M R M is R with those angles negated), channel kinds stay.
//
// Pairs are found by name: "Left"/"Right" (also "left"/"right",
// "LEFT"/"RIGHT") anywhere in the name; "L"/"R" (either case) as a prefix
// followed by, or a suffix after, one of "_", ".", "-", ":" or " "
// ("L_Arm", "arm.L", "Hand_r"); and a lower-case "l"/"r" prefix followed by
// a lower-case letter ("lfemur"/"rfemur"). A pair counts where both names
// are joints of the file. Throws BvhSkeletonEditError "no left/right pairs
// found ..." where no pair is found or given, and for an axis outside 0..2
// or a given name that is no joint's.
KINETRA_ANIMATION_API BvhMirrorResult mirrored(const Kinetra_DataAccess::BvhFile& file,
                                               const BvhMirrorOptions& options = {});

// ---- Joint subsets and names ----------------------------------------------

// True where `name` matches the shell glob `pattern`: "*" any run of bytes,
// "?" one byte, "[abc]" / "[a-z]" / "[!abc]" one byte of (not of) the set;
// everything else stands for itself.
KINETRA_ANIMATION_API bool globMatches(const std::string& pattern, const std::string& name);

struct BvhSubsetResult {
    Kinetra_DataAccess::BvhFile file;
    // The names of the joints removed with all below them, and of those
    // folded into their children, in file order.
    std::vector<std::string> droppedSubtrees;
    std::vector<std::string> folded;
    // The largest distance, over every frame and kept joint, between a
    // world position before and after the edit: 0 (to rounding) without
    // folds, and where folded joints neither rotate nor move.
    double largestPositionChange = 0.0;
};

// Keeps the joints (roots and joints, not end sites) that match a glob of
// `keep` (all where `keep` is empty) and no glob of `drop`. A removed joint
// none of whose descendants is kept goes with everything below it: every
// remaining world position is unchanged, and where its parent keeps no
// child it gets an End Site at the removed (first) child's OFFSET. A
// removed joint with a kept descendant is folded: each child c of a folded
// joint d gets the offset o_d + o_c (the rest pose's), position channels
// of d are dropped, and c's local rotation becomes R_d(t) R_c(t) expressed
// in c's rotation channels, so that every world rotation stays exact;
// world positions change by R_d(t) o_c - o_c (and d's translation) and the
// largest change is reported. A child of a folded joint needs three
// rotation channels about different axes, unless d has no rotation
// channels. Throws for a glob that matches no joint (named), a root that
// would be removed ("cannot drop the root '<name>'"), and a fold that
// cannot be expressed. `threads` as for every posing edit (above).
KINETRA_ANIMATION_API BvhSubsetResult subset(const Kinetra_DataAccess::BvhFile& file,
                                             const std::vector<std::string>& keep, const std::vector<std::string>& drop,
                                             unsigned threads = 0);

// Renames joints: first `stripPrefix` (unless empty) is taken off every
// joint name that starts with it, then each `mapping` pair (old, new)
// renames the joint called old. Throws for a prefix no name starts with, a
// mapped name that is no joint's, a name that would be empty or longer
// than 80 bytes, and a name shared by more joints afterwards than before
// (names a file repeats may stay repeated). End sites keep their name.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile renamed(
    const Kinetra_DataAccess::BvhFile& file, const std::vector<std::pair<std::string, std::string>>& mapping,
    const std::string& stripPrefix = std::string());

// ---- Root motion ----------------------------------------------------------
// The ground plane is the one perpendicular to the up axis: `up` where
// given, else the guessed one (throws where that is unknown). Where a root
// has no position channel along an axis, its OFFSET component stands for
// the position in every frame.

// Each root's position along the two ground axes held at its first
// frame's, its height and its rotations as they were.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile inPlace(const Kinetra_DataAccess::BvhFile& file,
                                                          std::optional<SignedAxis> up = std::nullopt);
// Every root shifted along the up axis by one amount, so that the lowest
// world position over the clip (end sites included) is at height 0.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile grounded(const Kinetra_DataAccess::BvhFile& file,
                                                           std::optional<SignedAxis> up = std::nullopt,
                                                           unsigned threads = 0);
// Every root shifted along the ground axes by one amount, so that the first
// root's world position in frame 0 is 0 on them; heights as they were.
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile atOrigin(const Kinetra_DataAccess::BvhFile& file,
                                                           std::optional<SignedAxis> up = std::nullopt,
                                                           unsigned threads = 0);

// ---- Rest pose ------------------------------------------------------------

// Rebases the rest pose onto frame `restFrame` (from 0): with G the world
// rotations of that frame, joint j with parent p gets the offset G_p o_j
// (a root keeps its own) and the local rotation G_p R_j(t) G_j^-1 in every
// frame t, expressed in its rotation channels; a non-root joint's position
// channels t become G_p t. Every world position of every frame stays, and
// the rest frame's local rotations become zero (with a T-pose frame, a
// T-pose skeleton). Throws for a frame outside the clip and for a joint
// whose new rotations its channels cannot express (fewer than three
// rotation channels about different axes, while it or its parent rotates).
KINETRA_ANIMATION_API Kinetra_DataAccess::BvhFile rebased(const Kinetra_DataAccess::BvhFile& file, int restFrame,
                                                          unsigned threads = 0);

}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_BVH_SKELETON_EDITS_H
