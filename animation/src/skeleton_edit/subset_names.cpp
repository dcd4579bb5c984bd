// Joint names: the mirror's left/right pairs, globs, subsets with their
// folds, and renames.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "animation/bvh_skeleton_edits.h"
#include "rotation/rotation_math.h"
#include "skeleton_edit/edit_record.h"
#include "skeleton_edit/frame_ranges.h"
#include "skeleton_edit/joint_rotation.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using skeleton_edit::EditJoint;
using skeleton_edit::EditRecord;

namespace {

// A lone side letter counts as a left/right mark only beside one of these characters, so "L_Arm"
// and "Arm.R" are marked while "Lamp" is not.
bool isSeparator(char c) { return c == '_' || c == '.' || c == '-' || c == ':' || c == ' '; }

// Keeps the letter's case, so the partner of "L_Arm" is looked up as "R_Arm" and not "r_Arm".
char swapSide(char c) {
    switch (c) {
    case 'L': return 'R';
    case 'R': return 'L';
    case 'l': return 'r';
    case 'r': return 'l';
    default: return c;
    }
}

bool isSideLetter(char c) { return c == 'L' || c == 'R' || c == 'l' || c == 'r'; }

// The names that would be `name`'s partner by each naming rule.
std::vector<std::string> partnerCandidates(const std::string& name) {
    // The order of the candidates is their priority: mirrored() takes the first one that names an
    // existing joint still without a partner.
    std::vector<std::string> out;
    static const char* const words[][2] = {{"Left", "Right"}, {"left", "right"}, {"LEFT", "RIGHT"}};
    for (const auto& pair : words)
        for (int side = 0; side < 2; ++side) {
            // Only the first occurrence of the word is exchanged. "UpLeftLeg" is cut at 2 into
            // "Up" and "Leg" and becomes "UpRightLeg".
            const std::size_t at = name.find(pair[side]);
            if (at != std::string::npos)
                out.push_back(name.substr(0, at) + pair[1 - side] + name.substr(at + std::strlen(pair[side])));
        }
    const std::size_t n = name.size();
    if (n >= 2 && isSideLetter(name[0]) && isSeparator(name[1])) out.push_back(swapSide(name[0]) + name.substr(1));
    if (n >= 2 && isSideLetter(name[n - 1]) && isSeparator(name[n - 2]))
        out.push_back(name.substr(0, n - 1) + swapSide(name[n - 1]));
    // This rule is loose: it turns "lfemur" into "rfemur" but also "root" into "loot". The false
    // candidates do no harm because mirrored() drops a candidate that names no joint.
    if (n >= 2 && (name[0] == 'l' || name[0] == 'r') && name[1] >= 'a' && name[1] <= 'z')
        out.push_back(swapSide(name[0]) + name.substr(1));
    return out;
}

// Returns the first match in file order, so of several joints with the same name only the first
// can be found here. End sites are passed over, and -1 means that there is no such joint.
int findJoint(const EditRecord& record, const std::string& name) {
    for (std::size_t j = 0; j < record.joints.size(); ++j)
        if (!record.joints[j].endSite && record.joints[j].name == name) return static_cast<int>(j);
    return -1;
}

// Walks the pattern and the name side by side, one name character per pattern element, and
// succeeds only if both end together. Only '*' needs recursion, because it is the one element
// whose length has to be tried out.
bool matchesFrom(const char* p, const char* n) {
    for (;; ++p, ++n) {
        if (*p == '\0') return *n == '\0';
        // This case stands before the check for the end of the name because '*' can match nothing:
        // "Hand*" has to accept "Hand". A run of stars means the same as one star and is collapsed
        // first, which spares a level of recursion for each extra star.
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // Tries the rest of the pattern at each remaining position, the terminating zero
            // included. The loop leaves only by returning, so control never falls out of the '*'
            // case into the checks below.
            for (const char* rest = n;; ++rest) {
                if (matchesFrom(p + 1, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        // What is left of the pattern needs at least one more character, so a name that has ended
        // cannot match. The checks below may therefore read *n as a real character.
        if (*n == '\0') return false;
        if (*p == '?') continue;
        // A set such as "[LR]" or "[a-f]" matches one character, and a leading '!' inverts it.
        if (*p == '[') {
            const char* q = p + 1;
            const bool negate = *q == '!';
            if (negate) ++q;
            bool found = false;
            // Remembers where the set begins, because a ']' in first place is a member and not the
            // end: "[]a]" matches ']' or 'a'.
            const char* start = q;
            while (*q != '\0' && (*q != ']' || q == start)) {
                // A '-' forms a range only with a character on both sides, so "[a-]" matches 'a'
                // or '-'. Both following characters are known to be non-zero here, so the step of
                // 3 cannot jump over the end of the pattern.
                if (q[1] == '-' && q[2] != '\0' && q[2] != ']') {
                    if (*n >= q[0] && *n <= q[2]) found = true;
                    q += 3;
                } else {
                    if (*n == *q) found = true;
                    ++q;
                }
            }
            if (*q == ']') {
                // The set fails when membership and negation agree: "[!LR]" against 'L' has found
                // and negate both true, and "[LR]" against 'x' has both false.
                if (found == negate) return false;
                // Leaves p on the closing bracket, and the loop's own increment then steps past
                // it.
                p = q;
                continue;
            }
            // No closing bracket: '[' stands for itself.
        }
        if (*p != *n) return false;
    }
}

}  // namespace

// The whole name has to match and case counts: "Hand" does not match "LeftHand", but "*Hand" does.
bool globMatches(const std::string& pattern, const std::string& name) {
    return matchesFrom(pattern.c_str(), name.c_str());
}

// Reflects the figure across the plane perpendicular to the chosen axis. Offsets and channels are
// negated in place, and then the names within each left/right pair are exchanged, so no joint
// moves in the hierarchy and no column moves in the motion. Fails if the axis is out of range, a
// given pair cannot be used, or no pair results at all.
BvhMirrorResult mirrored(const BvhFile& file, const BvhMirrorOptions& options) {
    if (options.axis < 0 || options.axis > 2)
        throw BvhSkeletonEditError("cannot mirror across axis " + std::to_string(options.axis) +
                                   ": use 0 (x), 1 (y) or 2 (z)");
    EditRecord record = skeleton_edit::loadRecord(file);
    const int count = static_cast<int>(record.joints.size());
    // Holds the index of each joint's partner, or -1. Entries are written in both directions at
    // once, so partner[partner[j]] == j for each paired joint.
    std::vector<int> partner(count, -1);
    for (const auto& given : options.pairs) {
        const int a = findJoint(record, given.first), b = findJoint(record, given.second);
        if (a < 0 || b < 0)
            throw BvhSkeletonEditError("cannot mirror with the pair '" + given.first + "'/'" + given.second +
                                       "': no joint is named '" + (a < 0 ? given.first : given.second) + "'");
        // Giving the same pair twice, or once in each order, is accepted because the stored
        // partners already agree. Only a joint paired with itself or with a second partner is
        // refused.
        if (a == b || (partner[a] >= 0 && partner[a] != b) || (partner[b] >= 0 && partner[b] != a))
            throw BvhSkeletonEditError("cannot mirror with the pair '" + given.first + "'/'" + given.second +
                                       "': each joint can have one partner, other than itself");
        partner[a] = b;
        partner[b] = a;
    }
    // Runs after the given pairs, which therefore win over the naming rules: joints that already
    // have a partner are neither searched for nor taken as a candidate.
    for (int j = 0; j < count; ++j) {
        if (record.joints[j].endSite || partner[j] >= 0) continue;
        for (const std::string& candidate : partnerCandidates(record.joints[j].name)) {
            const int k = findJoint(record, candidate);
            // A joint that is taken is not paired again. With two joints named "LeftHand" and one
            // "RightHand", only the first "LeftHand" gets a partner and the other keeps its name.
            if (k >= 0 && k != j && partner[k] < 0) {
                partner[j] = k;
                partner[k] = j;
                break;
            }
        }
    }
    BvhMirrorResult result;
    // The test partner[j] > j visits each pair once, from its earlier joint, and leaves out joints
    // with -1. The names are collected before they are exchanged below, so the first of each pair
    // is the earlier joint's name in the source file.
    for (int j = 0; j < count; ++j)
        if (partner[j] > j) result.pairs.emplace_back(record.joints[j].name, record.joints[partner[j]].name);
    if (result.pairs.empty())
        throw BvhSkeletonEditError(
            "cannot mirror: no left/right pairs found by name (Left/Right, L_/_L, .L/.R, _l/_r, lfemur/rfemur); "
            "give the pairs");

    const int axis = options.axis;
    std::vector<int> negated;
    for (EditJoint& joint : record.joints) {
        joint.offset[axis] = -joint.offset[axis];
        // Limits the loop to channels that have both a kind and a column, so that no column of the
        // next joint is negated.
        const int listed = std::min<int>(static_cast<int>(joint.kinds.size()), joint.columnCount);
        for (int i = 0; i < listed; ++i) {
            const int p = skeleton_edit::positionAxis(joint.kinds[i]);
            const int r = skeleton_edit::rotationAxis(joint.kinds[i]);
            // Reflection reverses movement along the mirror axis and turns about the other two
            // axes, while a turn about the mirror axis keeps its direction. With axis 0, the X
            // position and the Y and Z rotations are negated; the X rotation and the Y and Z
            // positions stay.
            if (p == axis || (r >= 0 && r != axis)) negated.push_back(joint.firstColumn + i);
        }
    }
    // After the reflection the chain that was on the left lies on the right, so it has to carry
    // the right-hand names. Each pair is visited once, since a second swap would undo the first.
    for (int j = 0; j < count; ++j)
        if (partner[j] > j) std::swap(record.joints[j].name, record.joints[partner[j]].name);
    if (record.hasMotion() && !negated.empty())
        for (int f = 0; f < record.frameCount; ++f) {
            float* values = record.frame(f);
            for (int column : negated) values[column] = -values[column];
        }
    result.file = skeleton_edit::storeRecord(std::move(record));
    return result;
}

namespace {

// The largest distance between the world positions of `before` and
// `after`, joint `after` j against joint `sourceOf[j]` of `before`. Each
// thread poses both files a small block of frames at a time, so that the
// positions are still in the cache when compared.
double largestChange(const BvhFile& before, const BvhFile& after, const std::vector<int>& sourceOf, unsigned threads) {
    // Without motion there are no frames to compare, and the change is reported as 0.
    if (before.motion() == nullptr || before.frameCount() <= 0) return 0.0;
    const BvhSkeleton a(before.record(), before.report().channelKinds);
    const BvhSkeleton b(after.record(), after.report().channelKinds);
    const std::size_t jointsA = static_cast<std::size_t>(a.jointCount());
    const std::size_t jointsB = static_cast<std::size_t>(b.jointCount());
    constexpr int block = skeleton_edit::rangeAlignment * 2;
    std::mutex largestMutex;
    double largest = 0.0;
    skeleton_edit::forFrameRanges(before.frameCount(), threads, [&](int begin, int end) {
        // Scratch space for one thread, large enough for a full block; a shorter last block uses
        // only the front of it.
        std::vector<double> pa(static_cast<std::size_t>(block) * jointsA * 3);
        std::vector<double> pb(static_cast<std::size_t>(block) * jointsB * 3);
        BvhPoseOutputs<double> oa, ob;
        oa.worldPositions = pa.data();
        ob.worldPositions = pb.data();
        double own = 0.0;
        for (int first = begin; first < end; first += block) {
            const int n = std::min(block, end - first);
            poseFrames(a, before.motion() + static_cast<std::size_t>(first) * before.stride(), n, oa);
            poseFrames(b, after.motion() + static_cast<std::size_t>(first) * after.stride(), n, ob);
            for (int f = 0; f < n; ++f)
                for (std::size_t j = 0; j < jointsB; ++j) {
                    const double* p = &pb[(static_cast<std::size_t>(f) * jointsB + j) * 3];
                    // Positions lie frame by frame, then joint by joint, three values each, and
                    // the two files have different joint counts. With jointsA = 5, f = 2 and
                    // sourceOf[j] = 3, the source position starts at (2 * 5 + 3) * 3 = 39.
                    const double* q = &pa[(static_cast<std::size_t>(f) * jointsA + sourceOf[j]) * 3];
                    own = std::max(own, std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                                  (p[2] - q[2]) * (p[2] - q[2])));
                }
        }
        // Each range merges its own maximum once at the end, so the loops above run without taking
        // the lock.
        const std::lock_guard<std::mutex> lock(largestMutex);
        largest = std::max(largest, own);
    });
    return largest;
}

}  // namespace

// Picks joints by glob and builds a new record from them. A removed joint with a kept joint below
// it is folded: its offset and rotation pass into the next kept joint down the chain. A removed
// joint with nothing kept below it disappears with its subtree. An empty keep list means all
// joints, and drop wins where both lists match.
BvhSubsetResult subset(const BvhFile& file, const std::vector<std::string>& keep, const std::vector<std::string>& drop,
                       unsigned threads) {
    const EditRecord source = skeleton_edit::loadRecord(file, false);
    const int count = static_cast<int>(source.joints.size());
    auto matchesAny = [&](const std::vector<std::string>& globs, const std::string& name) {
        for (const std::string& glob : globs)
            if (globMatches(glob, name)) return true;
        return false;
    };
    // A glob that matches no joint is an error and not a silent no-op. End sites do not count as a
    // match. The address of the list tells which verb the message needs.
    for (const auto* list : {&keep, &drop})
        for (const std::string& glob : *list) {
            bool found = false;
            for (const EditJoint& joint : source.joints)
                if (!joint.endSite && globMatches(glob, joint.name)) found = true;
            if (!found)
                throw BvhSkeletonEditError(std::string("cannot ") + (list == &keep ? "keep" : "drop") + " '" + glob +
                                           "': it matches no joint");
        }
    std::vector<char> kept(count, 0);
    // Relies on parents standing before their children in the record: an end site copies the
    // decision already made for its parent.
    for (int j = 0; j < count; ++j) {
        const EditJoint& joint = source.joints[j];
        if (joint.endSite) {
            kept[j] = kept[joint.parent];
            continue;
        }
        kept[j] = (keep.empty() || matchesAny(keep, joint.name)) && !matchesAny(drop, joint.name);
        // Holds for the root of each tree. Past this point a removed joint is known to have a
        // parent, which is why kept[joint.parent] can be read below without a check.
        if (!kept[j] && joint.parent < 0)
            throw BvhSkeletonEditError("cannot drop the root '" + joint.name +
                                       "': every joint hangs from it (keep it, or drop its children)");
    }
    std::vector<char> keptBelow(count, 0);  // a kept joint (not end site) below
    // Runs backwards so that children are finished before their parents and one pass carries the
    // mark all the way up. With Hips and Head kept and Spine and Neck between them removed, Head
    // marks Neck, Neck marks Spine and Spine marks Hips.
    for (int j = count - 1; j >= 0; --j) {
        const int p = source.joints[j].parent;
        if (p >= 0 && ((kept[j] && !source.joints[j].endSite) || keptBelow[j])) keptBelow[p] = 1;
    }
    BvhSubsetResult result;
    // Folded joints keep nothing of their own: their end sites go too.
    for (int j = 0; j < count; ++j) {
        const EditJoint& joint = source.joints[j];
        if (joint.endSite || kept[j]) continue;
        // Only the top joint of a removed subtree is reported. A joint deeper in it has a parent
        // that is neither kept nor above a kept joint, so it fails the second test.
        if (keptBelow[j]) result.folded.push_back(joint.name);
        else if (kept[joint.parent] || keptBelow[joint.parent]) result.droppedSubtrees.push_back(joint.name);
    }
    for (int j = 0; j < count; ++j)
        if (source.joints[j].endSite && !kept[source.joints[j].parent]) kept[j] = 0;

    // The new joints in file order; sourceOf maps each to the joint whose
    // world position it keeps.
    EditRecord record;
    record.frameCount = source.frameCount;
    record.frameTime = source.frameTime;
    // Maps an old joint index to its new one, with -1 for removed joints; sourceOf goes the other
    // way. Both are needed, the first to set parents and the second to find old columns and
    // positions.
    std::vector<int> newIndex(count, -1);
    std::vector<int> sourceOf;
    int column = 0;
    for (int j = 0; j < count; ++j) {
        if (!kept[j]) continue;
        EditJoint joint = source.joints[j];
        int p = joint.parent;
        // Climbs over the folded joints to the nearest kept ancestor and adds up their offsets.
        // With Spine (0,10,0) and Neck (0,5,0) folded, Head (0,3,0) ends up at (0,18,0) under
        // Hips. The sum reproduces the rest pose; in a frame where a folded joint bends, the child
        // can land elsewhere, which largestPositionChange measures.
        while (p >= 0 && !kept[p]) {
            for (int a = 0; a < 3; ++a) joint.offset[a] += source.joints[p].offset[a];
            p = source.joints[p].parent;
        }
        // The kept parent comes earlier in the file, so its new index is already set.
        joint.parent = p >= 0 ? newIndex[p] : -1;
        if (!joint.endSite) {
            // Columns are handed out without gaps in the new joint order. End sites take none.
            joint.firstColumn = column;
            column += joint.columnCount;
        }
        newIndex[j] = static_cast<int>(record.joints.size());
        record.joints.push_back(joint);
        sourceOf.push_back(j);
        if (joint.endSite) continue;
        // A kept joint left without children closes with an End Site at its
        // first removed child's offset.
        bool hasKeptChild = false;
        int firstRemoved = -1;
        // Children come after their parent, so the scan can start behind j. A folded child counts
        // as a remaining child, because a kept joint further down will hang from j.
        for (int c = j + 1; c < count; ++c) {
            if (source.joints[c].parent != j) continue;
            if (kept[c] || keptBelow[c]) hasKeptChild = true;
            if (!kept[c] && firstRemoved < 0) firstRemoved = c;
        }
        // If all fingers of a hand are dropped, the hand ends at the first finger's offset and so
        // keeps its length. A joint that had no children in the source gets no end site here.
        // Mapping the new end to the removed joint lets largestChange compare their positions.
        if (!hasKeptChild && firstRemoved >= 0) {
            EditJoint end;
            end.name = "End_Site";
            end.endSite = true;
            end.tree = joint.tree;
            end.parent = newIndex[j];
            end.offset = source.joints[firstRemoved].offset;
            record.joints.push_back(end);
            sourceOf.push_back(firstRemoved);
        }
    }
    record.stride = source.stride < 0 ? source.stride : column;

    // Without motion only the hierarchy and the offsets change, so the refusal for unsuitable
    // channels further down cannot occur either.
    if (source.values() != nullptr) {
        const std::size_t size = static_cast<std::size_t>(std::max(0, record.frameCount)) * record.stride;
        // The values start out uninitialised. The runs below fill them, since each column handed
        // out belongs to a joint that one of the runs covers.
        record.motion.reset(new float[size > 0 ? size : 1]);
        const bool folding = !result.folded.empty();
        // The kept columns as runs (from, to, count), neighbours merged.
        struct Run {
            int from, to, count;
        };
        std::vector<Run> runs;
        // Neighbouring joints share a run only if they are adjacent in the source and in the
        // result. With Hips at columns 0 to 5, a removed Spine at 6 to 8, Neck at 9 to 11 and Head
        // at 12 to 14, the runs are {0, 0, 6} and {9, 6, 6}.
        for (std::size_t n = 0; n < record.joints.size(); ++n) {
            const EditJoint& joint = record.joints[n];
            if (joint.endSite || joint.columnCount == 0) continue;
            const EditJoint& old = source.joints[sourceOf[n]];
            if (!runs.empty() && runs.back().from + runs.back().count == old.firstColumn &&
                runs.back().to + runs.back().count == joint.firstColumn)
                runs.back().count += joint.columnCount;
            else runs.push_back({old.firstColumn, joint.firstColumn, joint.columnCount});
        }
        // Each child of a folded joint that turns: the folded chain above
        // it (outermost first), its own channels and their new columns. A
        // child that cannot take the chain's rotation is refused once the
        // motion is known to be finite (that refusal comes first).
        struct Fold {
            std::vector<skeleton_edit::RotationChannels> chain;
            skeleton_edit::RotationChannels own;
            std::vector<int> columns;
        };
        std::vector<Fold> folds;
        std::string refusal;
        for (std::size_t n = 0; folding && n < record.joints.size(); ++n) {
            const EditJoint& joint = record.joints[n];
            const int j = sourceOf[n];
            // Only a joint directly below a removed one takes over a rotation. Kept joints further
            // down inherit it through that joint and need no change.
            if (joint.endSite || source.joints[j].parent < 0 || kept[source.joints[j].parent]) continue;
            Fold fold;
            bool rotates = false;
            // Climbing meets the innermost joint first, so each one is inserted at the front to
            // leave the outermost at index 0, the order in which the rotations are multiplied.
            for (int p = source.joints[j].parent; p >= 0 && !kept[p]; p = source.joints[p].parent) {
                fold.chain.insert(fold.chain.begin(), skeleton_edit::rotationChannels(source.joints[p]));
                rotates = rotates || !fold.chain.front().axes.empty();
            }
            // A chain without rotation channels contributes no turn, so the child's copied values
            // are already right.
            if (!rotates) continue;
            fold.own = skeleton_edit::rotationChannels(source.joints[j]);
            if (!fold.own.complete()) {
                refusal = "cannot fold into '" + joint.name +
                          "': it needs three rotation channels about different axes to take the rotation of the "
                          "joints above it";
                break;
            }
            fold.columns = fold.own.columns;
            // Shifts the source columns to the joint's new place: with own columns 12, 13, 14 and
            // a first column that moves from 12 to 6, they become 6, 7, 8.
            for (int& c : fold.columns) c += joint.firstColumn - source.joints[j].firstColumn;
            folds.push_back(std::move(fold));
        }
        // One pass over each thread's frames: the kept columns copied, the
        // source looked through for NaN and infinite values where it is
        // posed, and each fold's R_d1(t) ... R_dn(t) R_c(t) a block of
        // frames at a time.
        const std::size_t fromStride = static_cast<std::size_t>(source.stride);
        const std::size_t toStride = static_cast<std::size_t>(record.stride);
        skeleton_edit::FirstNonFinite nonFinite(std::max(0, record.frameCount));
        skeleton_edit::forFrameRanges(record.frameCount, threads, [&](int begin, int end) {
            // The copy has to come before the folds, which then overwrite the rotation columns of
            // their own joint. The position channels of such a joint keep the copied values.
            for (int f = begin; f < end; ++f) {
                const float* from = source.frame(f);
                float* to = record.frame(f);
                for (const Run& run : runs) std::copy(from + run.from, from + run.from + run.count, to + run.to);
            }
            // Without folds no value is recomputed, so non-finite values are copied along and not
            // reported.
            if (!folding) return;
            nonFinite.scan(source.values(), fromStride, begin, end);
            // A refusal ends the call in any case, so only the scan is still needed, to decide
            // which error is thrown.
            if (!refusal.empty()) return;
            constexpr int block = skeleton_edit::rotationBlock;
            double turned[block * 4], link[block * 4], product[4];
            for (int first = begin; first < end; first += block) {
                const int n = std::min(block, end - first);
                const float* from = source.frame(first);
                for (const Fold& fold : folds) {
                    skeleton_edit::channelQuaternions(fold.chain.front(), from, fromStride, n, turned);
                    // The bound is inclusive because the last step multiplies by the joint's own
                    // rotation. For a chain of two, l = 1 takes chain[1] and l = 2 takes own.
                    // Rotations do not commute, so the accumulated turn has to stay on the left.
                    for (std::size_t l = 1; l <= fold.chain.size(); ++l) {
                        skeleton_edit::channelQuaternions(l < fold.chain.size() ? fold.chain[l] : fold.own, from,
                                                          fromStride, n, link);
                        for (int f = 0; f < n; ++f) {
                            // The result goes through a separate buffer because turned is also an
                            // input of the multiplication.
                            rotation::multiply(turned + 4 * f, link + 4 * f, product);
                            std::copy(product, product + 4, turned + 4 * f);
                        }
                    }
                    skeleton_edit::writeChannels(fold.own, turned, n, from, fromStride, fold.columns,
                                                 record.frame(first), toStride);
                }
            }
        });
        // Thrown only after the ranges are done, not from within a thread.
        nonFinite.throwIfFound(source, "cannot fold joints");
        if (!refusal.empty()) throw BvhSkeletonEditError(refusal);
    }
    result.file = skeleton_edit::storeRecord(std::move(record));
    // Without a fold each kept joint still has all its ancestors with their channels, so no
    // position changes and there is nothing to measure.
    if (!result.folded.empty()) {
        result.largestPositionChange = largestChange(file, result.file, sourceOf, threads);
    }
    return result;
}

// Strips the prefix first and then applies the mapping, so the mapping has to use the names as
// they are after stripping.
BvhFile renamed(const BvhFile& file, const std::vector<std::pair<std::string, std::string>>& mapping,
                const std::string& stripPrefix) {
    EditRecord record = skeleton_edit::loadRecord(file);
    if (!stripPrefix.empty()) {
        bool any = false;
        for (EditJoint& joint : record.joints)
            if (!joint.endSite && joint.name.compare(0, stripPrefix.size(), stripPrefix) == 0) {
                // Joints without the prefix keep their names; it is an error only if no joint has
                // it.
                joint.name.erase(0, stripPrefix.size());
                any = true;
                if (joint.name.empty())
                    throw BvhSkeletonEditError("cannot strip '" + stripPrefix + "': a joint is named just that");
            }
        if (!any) throw BvhSkeletonEditError("cannot strip '" + stripPrefix + "': no joint name starts with it");
    }
    // A snapshot that the mapping is matched against, so entries do not see each other's results.
    // {A to B, B to A} therefore exchanges two names instead of giving both joints the same one.
    std::vector<std::string> before;
    for (const EditJoint& joint : record.joints) before.push_back(joint.name);
    for (const auto& entry : mapping) {
        int found = -1;
        // The search does not stop at a match, so among joints with the same name the last one is
        // renamed.
        for (std::size_t j = 0; j < record.joints.size(); ++j)
            if (!record.joints[j].endSite && before[j] == entry.first) found = static_cast<int>(j);
        if (found < 0) throw BvhSkeletonEditError("cannot rename '" + entry.first + "': no joint is named so");
        // The length is counted in bytes, so a name with multi-byte characters reaches the limit
        // with fewer than 80 of them.
        if (entry.second.empty() || entry.second.size() > 80)
            throw BvhSkeletonEditError("cannot rename '" + entry.first + "' to '" + entry.second +
                                       "': a name has 1 to 80 bytes");
        record.joints[found].name = entry.second;
    }
    // A name may be shared afterwards no more often than before (a file may
    // repeat names; a rename must not add to that).
    std::map<std::string, int> uses;
    // Leaves the net change in how often each name is used. Exchanging A and B gives 0 for both;
    // renaming X to an existing Y gives -1 for X and -1 + 2 = 1 for Y.
    for (std::size_t j = 0; j < record.joints.size(); ++j)
        if (!record.joints[j].endSite) {
            --uses[before[j]];
            ++uses[record.joints[j].name];
        }
    // Both conditions are needed: a new name that nobody else has also gains a use but occurs
    // once, and a name already repeated in the file has more than one use but gains none.
    for (const EditJoint& joint : record.joints)
        if (!joint.endSite && uses[joint.name] > 0 &&
            std::count_if(record.joints.begin(), record.joints.end(),
                          [&](const EditJoint& other) { return !other.endSite && other.name == joint.name; }) > 1)
            throw BvhSkeletonEditError("cannot rename: two joints would be named '" + joint.name + "'");
    return skeleton_edit::storeRecord(std::move(record));
}

}  // namespace Kinetra_Animation
