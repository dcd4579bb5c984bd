// Motion edits: a motion's rotations in every form and motions built from
// them, rotation orders changed, resampling, cutting and joining, on small
// files worked out by hand and on the corpus (posed world positions kept
// within 1e-5 of the skeleton's size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_pose.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "data_access/bvh_writer.h"
#include "test_support.h"

using Kinetra_Animation::BvhEditError;
using Kinetra_Animation::BvhRotationError;
using Kinetra_Animation::BvhRotationRequest;
using Kinetra_Animation::EulerOrder;
using Kinetra_Animation::RotationForm;
using Kinetra_Animation::RotationKind;
using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

namespace {

// The temporary folder lives until the function returns, so the file must be read completely
// before then; the returned BvhFile outlives the text it came from.
BvhFile readText(const std::string& text) {
    const kinetra_test::TempDir folder;
    return Kinetra_DataAccess::readBvhFile(folder.file("edit.bvh", text).string(),
                                           Kinetra_DataAccess::BvhReadOptions{true});
}

// A root with positions and ZXY rotations, a joint with XYZ rotations below
// it, and an end site; one line of values per frame.
BvhFile twoJoints(const std::vector<std::string>& frames, const std::string& frameTime = "0.1") {
    // The expectations below rest on this layout. A frame has nine columns: 0 to 2 the hips'
    // position, 3 to 5 their Z, X and Y rotations, 6 to 8 the spine's X, Y and Z. Posing counts
    // three joints, hips 0, spine 1 and end site 2, the last without columns.
    std::string text =
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\nJOINT Spine\n{\nOFFSET 0 10 0\nCHANNELS 3 Xrotation Yrotation Zrotation\nEnd Site\n{\nOFFSET 0 "
        "5 0\n}\n}\n}\nMOTION\nFrames: " +
        std::to_string(frames.size()) + "\nFrame Time: " + frameTime + "\n";
    // The frame count in the header comes from the number of strings, so one string must be one
    // whole frame of nine values.
    for (const std::string& frame : frames) text += frame + "\n";
    return readText(text);
}

std::vector<double> positions(const BvhFile& file) {
    return Kinetra_Animation::worldPositions(Kinetra_Animation::skeletonOf(file), file.record());
}

// The largest distance of a joint from the origin over the frames, at
// least 1: the scale of the tolerances.
double sizeOf(const std::vector<double>& points) {
    // Works on single coordinates: the largest absolute x, y or z counts. Starting at 1 keeps the
    // tolerance at 1e-5 or more for tiny skeletons, and NaN or infinite values are passed over so
    // that they cannot make the tolerance meaningless.
    double size = 1;
    for (double v : points) {
        if (std::isfinite(v)) size = std::max(size, std::abs(v));
    }
    return size;
}

// Compares two motions by where their joints end up, not by channel values, since different angles
// can give the same pose. The assertions return from this helper at the first difference, but the
// calling test carries on with its next file or form.
void expectSamePoses(const BvhFile& edited, const BvhFile& original, const std::string& what) {
    const std::vector<double> a = positions(edited), b = positions(original);
    ASSERT_EQ(a.size(), b.size()) << what;
    const double tolerance = 1e-5 * sizeOf(b);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A NaN in the original leaves nothing to compare with. The reverse still fails: where the
        // original is a number and the edited value is NaN, ASSERT_NEAR does not hold.
        if (std::isnan(b[i])) continue;
        ASSERT_NEAR(a[i], b[i], tolerance) << what << " value " << i;
    }
}

std::vector<float> frameValues(const BvhFile& file, int frame) {
    // The motion is one flat array with stride() floats from one frame to the next. The frame
    // number is widened before multiplying so that a long motion does not overflow an int.
    const float* at = file.motion() + static_cast<std::size_t>(frame) * file.stride();
    return std::vector<float>(at, at + file.stride());
}

// The corpus files that read, with their motion, at most `frames` frames of each.
std::vector<BvhFile> corpus(int frames = 400) {
    std::vector<BvhFile> files;
    for (const auto& path : kinetra_test::corpusFiles()) {
        // A file that cannot be read, posed or cut is left out and does not fail the test, so the
        // callers must handle an empty list; they skip in that case.
        try {
            BvhFile file = Kinetra_DataAccess::readBvhFile(path.string(), Kinetra_DataAccess::BvhReadOptions{true});
            // Written as a negated comparison so that a NaN frame time is rejected along with zero
            // and negative ones. Two frames are the least that give a step from one frame to the
            // next.
            if (!file.motion() || file.frameCount() < 2 || !(file.frameTime() > 0)) continue;
            const auto skeleton = Kinetra_Animation::skeletonOf(file);
            bool fits = true;
            for (const auto& joint : skeleton.joints()) {
                // The tests walk a joint's columns and index channelKinds with the same counter,
                // so both must have the same length. A file where they differ for one joint is
                // dropped whole.
                if (!joint.isEndSite && static_cast<int>(joint.channelKinds.size()) != joint.columnCount) fits = false;
            }
            if (!fits) continue;
            // The end frame is exclusive, so a file of 250 frames with a limit of 400 is cut at
            // 250 and keeps its full length.
            files.push_back(Kinetra_Animation::cutFrames(file, 0, std::min(frames, file.frameCount())));
        } catch (const std::exception&) {}
    }
    return files;
}

// An empty result means that nothing was thrown, so comparing with "" checks for success.
// Exceptions not derived from std::exception pass through to the test framework.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(BvhMotionRotations, OwnOrderEulerAnglesAreTheChannelValues) {
    const BvhFile file = twoJoints({"1 2 3 10 20 30 -40 50 60", "1 2 3 15 25 35 -45 55 65"});
    BvhRotationRequest request;
    request.kind = RotationKind::Euler;
    const std::vector<double> angles = Kinetra_Animation::localRotations(file, request);
    // Two frames of three joints with three angles give 18 numbers. The end site takes up a place
    // although it has no channels, which keeps the index (frame * joints + joint) * 3 regular.
    ASSERT_EQ(angles.size(), 2u * 3 * 3);
    // The angles stand in each joint's channel order, not in x, y, z order: 10 20 30 are the hips'
    // Z, X and Y, while -40 50 60 are the spine's X, Y and Z. The end site gets zeros.
    const double expected[2][3][3] = {{{10, 20, 30}, {-40, 50, 60}, {0, 0, 0}},
                                      {{15, 25, 35}, {-45, 55, 65}, {0, 0, 0}}};
    for (int f = 0; f < 2; ++f) {
        for (int j = 0; j < 3; ++j) {
            for (int n = 0; n < 3; ++n) EXPECT_NEAR(angles[(f * 3 + j) * 3 + n], expected[f][j][n], 1e-4);
        }
    }
    // The world rotation of the spine is the hips' times its own.
    request.kind = RotationKind::Matrix;
    const std::vector<double> local = Kinetra_Animation::localRotations(file, request);
    const std::vector<double> world = Kinetra_Animation::worldRotations(file, request);
    for (int f = 0; f < 2; ++f) {
        // A matrix takes nine numbers stored column by column, so row r of column c is at c * 3 +
        // r.
        const double* hips = &local[(f * 3) * 9];
        const double* spine = &local[(f * 3 + 1) * 9];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                // Row r of the hips times column c of the spine. The parent stands on the left;
                // swapping the factors would give another rotation, as the two do not turn about a
                // common axis.
                for (int k = 0; k < 3; ++k) sum += hips[k * 3 + r] * spine[c * 3 + k];
                EXPECT_NEAR(world[(f * 3 + 1) * 9 + c * 3 + r], sum, 1e-12);
            }
        }
    }
}

// Takes a file apart into rotations and positions, builds a motion from them on the same skeleton,
// and compares the poses. This is done for five forms of rotation, so an error in reading or in
// giving back one form shows up under its trace number.
TEST(BvhMotionRotations, EveryFormAndBackThroughFromRotationsOnTheCorpus) {
    const std::vector<BvhFile> files = corpus(200);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    const RotationKind kinds[] = {RotationKind::Quaternion, RotationKind::Matrix, RotationKind::SixD,
                                  RotationKind::RotationVector, RotationKind::Euler};
    for (const BvhFile& file : files) {
        const auto skeleton = Kinetra_Animation::skeletonOf(file);
        // The roots' positions as posed.
        const std::vector<double> posed = positions(file);
        // Root positions are taken from the posed result, three numbers per root, with the roots
        // of one frame together before the next frame.
        std::vector<double> roots;
        const std::vector<int> rootIndices = skeleton.roots();
        for (int f = 0; f < file.frameCount(); ++f) {
            for (int root : rootIndices) {
                for (int n = 0; n < 3; ++n)
                    roots.push_back(posed[(static_cast<std::size_t>(f) * skeleton.jointCount() + root) * 3 + n]);
            }
        }
        // Joints other than roots that have position channels need their translations passed
        // separately, frame by frame and in joint order. A joint without such channels must add
        // nothing here, or the values after it would shift to the wrong joint.
        std::vector<double> others;
        for (int f = 0; f < file.frameCount(); ++f) {
            for (int j = 0; j < skeleton.jointCount(); ++j) {
                const auto& joint = skeleton.joints()[j];
                if (joint.parent < 0 || joint.isEndSite) continue;
                bool positioned = false;
                // The position tokens come before KwXrotation in the enumeration, so one
                // comparison separates them from the rotation tokens.
                for (BvhToken kind : joint.channelKinds) positioned |= kind < Kinetra_DataObjects::KwXrotation;
                if (!positioned) continue;
                // Position channels replace the OFFSET: the posed local translation.
                const float* frame = file.motion() + static_cast<std::size_t>(f) * file.stride();
                // Starting from OFFSET matters for joints with some of the three position
                // channels: with just a Yposition, x and z keep the offset's values and y is
                // replaced.
                double t[3] = {joint.offset[0], joint.offset[1], joint.offset[2]};
                for (int c = 0; c < joint.columnCount; ++c) {
                    const BvhToken kind = joint.channelKinds[c];
                    if (kind < Kinetra_DataObjects::KwXrotation)
                        t[kind - Kinetra_DataObjects::KwXposition] = frame[joint.firstColumn + c];
                }
                others.insert(others.end(), t, t + 3);
            }
        }
        for (RotationKind kind : kinds) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)));
            BvhRotationRequest request;
            request.kind = kind;
            const std::vector<double> rotations = Kinetra_Animation::localRotations(file, request);
            Kinetra_Animation::BvhRotationMotion motion;
            motion.frameCount = file.frameCount();
            // The motion holds plain pointers into these vectors, so rotations, roots and others
            // must stay alive and unresized until motionFromRotations has returned.
            motion.rotations = rotations.data();
            motion.form = RotationForm(kind);
            motion.givenInOwnOrder = true;  // Euler angles as localRotations gives them
            motion.rootPositions = roots.data();
            motion.otherPositions = others.empty() ? nullptr : others.data();
            motion.frameTime = file.frameTime();
            const BvhFile built = Kinetra_Animation::motionFromRotations(file, motion);
            expectSamePoses(built, file, "from rotations");
            EXPECT_EQ(built.frameTime(), file.frameTime());
        }
    }
}

// Compares the largest step between neighbouring frames over the whole file, not step by step. A
// file that jumps from 179 to -179 has a step of 358 of its own, while continuous angles would go
// on to 181, a step of 2.
TEST(BvhMotionRotations, ContinuousAnglesStepNoMoreThanTheFilesOwn) {
    const std::vector<BvhFile> files = corpus(2000);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const BvhFile& file : files) {
        const auto skeleton = Kinetra_Animation::skeletonOf(file);
        BvhRotationRequest request;
        request.kind = RotationKind::Euler;
        const std::vector<double> angles = Kinetra_Animation::localRotations(file, request);
        const int joints = skeleton.jointCount();
        double own = 0, continuous = 0;
        for (int j = 0; j < joints; ++j) {
            const auto& joint = skeleton.joints()[j];
            std::vector<int> columns;
            for (int c = 0; c < joint.columnCount; ++c) {
                if (joint.channelKinds[c] >= Kinetra_DataObjects::KwXrotation) columns.push_back(joint.firstColumn + c);
            }
            // Joints with fewer or more than three rotation channels are left out, because their
            // columns do not correspond one to one to the three angles returned.
            if (columns.size() != 3) continue;
            for (int f = 1; f < file.frameCount(); ++f) {
                const float* a = file.motion() + static_cast<std::size_t>(f - 1) * file.stride();
                const float* b = a + file.stride();
                for (int column : columns) own = std::max(own, std::abs(double(b[column]) - double(a[column])));
                for (int n = 0; n < 3; ++n) {
                    // The angles of one frame take joints * 3 numbers, so going back by that
                    // amount gives the same angle of the same joint one frame earlier. The loop
                    // starts at frame 1 for this reason.
                    const std::size_t at = (static_cast<std::size_t>(f) * joints + j) * 3 + n;
                    continuous = std::max(continuous, std::abs(angles[at] - angles[at - joints * 3]));
                }
            }
        }
        EXPECT_LE(continuous, own + 1e-3) << file.nodes().size();
    }
}

TEST(BvhMotionRotations, FromRotationsRefusesBadInputNamingFrameAndJoint) {
    const BvhFile file = twoJoints({"0 0 0 0 0 0 0 0 0"});
    // Two frames of three joints with four numbers per quaternion, although the file has one
    // frame: the file supplies the skeleton and the motion its own frame count.
    std::vector<double> q(2 * 3 * 4, 0.0);
    // The scalar part comes first, so a 1 there and zeros after it is no rotation.
    for (int r = 0; r < 6; ++r) q[r * 4] = 1;
    // Frame 1, joint 1 is quaternion 4, and its third number is at index 18. The error must name
    // this place and not just report that some value is bad.
    q[(1 * 3 + 1) * 4 + 2] = std::nan("");
    Kinetra_Animation::BvhRotationMotion motion;
    motion.frameCount = 2;
    motion.rotations = q.data();
    motion.frameTime = 0.1;
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::motionFromRotations(file, motion); }),
              "Cannot take the rotation of joint 'Spine' in frame 1: a NaN or infinite number");
    q[(1 * 3 + 1) * 4 + 2] = 0;
    // With the NaN already cleared, removing the scalar part leaves four zeros, which have no
    // direction to normalise. The motion still points at q, so the next call sees the change.
    q[(1 * 3 + 1) * 4] = 0;
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::motionFromRotations(file, motion); }),
              "Cannot take the rotation of joint 'Spine' in frame 1: a length of 0");
    q[(1 * 3 + 1) * 4] = 3;  // not unit: normalised
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::motionFromRotations(file, motion); }), "");
    for (double time : {0.0, -1.0, std::nan("")}) {
        motion.frameTime = time;
        EXPECT_THROW(Kinetra_Animation::motionFromRotations(file, motion), BvhEditError) << time;
    }
}

TEST(BvhMotionRotations, SkeletonFromNamesParentsAndOffsets) {
    // Parents are given as indices with -1 for a root, and offsets as one flat list of three per
    // joint. Here the spine and the leg both hang from the hips, and each ends in an end site.
    const BvhFile skeleton =
        Kinetra_Animation::skeletonFile({"Hips", "Spine", "End Site", "Leg", "End Site"}, {-1, 0, 1, 0, 3},
                                        {0, 0, 0, 0, 10, 0, 0, 5, 0, 2, -8, 0, 0, -8, 0}, EulerOrder::ZXY);
    // A quarter turn of the hips about z in the second frame.
    const double h = std::sqrt(0.5);
    // A turn by an angle has the cosine of half of it as scalar part and the sine along the axis.
    // For 90 degrees about z both are the square root of 0.5, at the first and last place.
    std::vector<double> q;
    for (int f = 0; f < 2; ++f) {
        for (int j = 0; j < 5; ++j) {
            const bool turned = f == 1 && j == 0;
            q.insert(q.end(), {turned ? h : 1.0, 0.0, 0.0, turned ? h : 0.0});
        }
    }
    const std::vector<double> roots = {0, 100, 0, 1, 100, 0};
    Kinetra_Animation::BvhRotationMotion motion;
    motion.frameCount = 2;
    motion.rotations = q.data();
    motion.rootPositions = roots.data();
    motion.frameTime = 1.0 / 30;
    const BvhFile built = Kinetra_Animation::motionFromRotations(skeleton, motion);
    const std::vector<double> p = positions(built);
    // Frame 1: the spine's end site at root + Rz(90) (0, 15, 0) = (1 - 15, 100, 0).
    EXPECT_NEAR(p[(5 + 2) * 3 + 0], -14.0, 1e-5);
    // The index 5 + 2 is joint 2 of the second frame, as this skeleton has five joints. The turn
    // carries the 15 units of height over to negative x, so y stays at the root's 100.
    EXPECT_NEAR(p[(5 + 2) * 3 + 1], 100.0, 1e-5);
    EXPECT_EQ(built.report().channelKinds[built.nodes().size() - 1].size(), 6u);
    // It is written and read back as the strict format.
    const kinetra_test::TempDir folder;
    const std::string path = (folder.path() / "built.bvh").string();
    Kinetra_DataAccess::BvhWriter::write(built, path);
    const BvhFile read = Kinetra_DataAccess::readBvhFile(path);
    EXPECT_EQ(kinetra_test::describeDifference(read.record(), built.record()), "");

    // A parent must come before its child: joint 1 naming itself as parent is refused. So is a
    // list of offsets that does not have three numbers per joint, as in the next line.
    EXPECT_THROW(Kinetra_Animation::skeletonFile({"A", "B"}, {-1, 1}, {0, 0, 0, 0, 0, 0}), BvhEditError);
    EXPECT_THROW(Kinetra_Animation::skeletonFile({"A"}, {-1}, {0, 0}), BvhEditError);
    // A second root after the first root's joints.
    EXPECT_NO_THROW(Kinetra_Animation::skeletonFile({"A", "B", "C"}, {-1, 0, -1}, std::vector<double>(9)));
}

TEST(BvhRotationOrder, SamePosesNewChannelListsOnTheCorpus) {
    const std::vector<BvhFile> files = corpus(400);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (EulerOrder order : {EulerOrder::XYZ, EulerOrder::ZXY, EulerOrder::YZX}) {
        for (const BvhFile& file : files) {
            const BvhFile changed = Kinetra_Animation::withRotationOrder(file, order);
            expectSamePoses(changed, file, Kinetra_Animation::eulerOrderName(order));
            const auto skeleton = Kinetra_Animation::skeletonOf(changed);
            for (const auto& joint : skeleton.joints()) {
                std::string rotations;
                for (BvhToken kind : joint.channelKinds) {
                    // Turns the rotation tokens into letters by their distance from KwXrotation,
                    // so Zrotation, Xrotation, Yrotation reads "ZXY" and can be compared with the
                    // order's name. Joints without rotation channels give an empty string and are
                    // not checked.
                    if (kind >= Kinetra_DataObjects::KwXrotation)
                        rotations += char('X' + kind - Kinetra_DataObjects::KwXrotation);
                }
                if (!rotations.empty()) {
                    EXPECT_EQ(rotations, Kinetra_Animation::eulerOrderName(order)) << joint.name;
                }
            }
        }
    }
}

TEST(BvhRotationOrder, NamedJointsOnlyAndPositionsBitForBit) {
    const BvhFile file = twoJoints({"1.5 2.25 3 10 20 30 -40 50 60", "1.75 2 3.125 15 25 35 -45 55 65"});
    const BvhFile changed = Kinetra_Animation::withRotationOrder(file, EulerOrder::YXZ, {"Spine"});
    expectSamePoses(changed, file, "spine only");
    for (int f = 0; f < 2; ++f) {
        const std::vector<float> before = frameValues(file, f), after = frameValues(changed, f);
        // The hips' six values untouched.
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 6, after.begin()));
    }
    const auto skeleton = Kinetra_Animation::skeletonOf(changed);
    EXPECT_EQ(skeleton.joints()[1].channelKinds,
              (std::vector<BvhToken>{Kinetra_DataObjects::KwYrotation, Kinetra_DataObjects::KwXrotation,
                                     Kinetra_DataObjects::KwZrotation}));
    // The same order again keeps every value.
    const BvhFile same = Kinetra_Animation::withRotationOrder(file, EulerOrder::ZXY, {"Hips"});
    EXPECT_EQ(frameValues(same, 1), frameValues(file, 1));
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::withRotationOrder(file, EulerOrder::XYZ, {"Tail"}); }),
              "Cannot change the rotation order: no joint named 'Tail'");
}

TEST(BvhResample, CoincidingTimesCopyValuesExactly) {
    const std::vector<BvhFile> files = corpus(300);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const BvhFile& file : files) {
        const double time = file.frameTime();
        // With n running over the coinciding frames, output frame n * every must equal source
        // frame n * sourceStep. At 1.5 times the frame time, output frame 2 and source frame 3
        // both lie at three source intervals.
        struct Case {
            double frameTime;
            int every;  // output frames per source frame that coincide
            int sourceStep;
        };
        // Twice the rate: every other output frame is a source frame; half
        // the rate: every output frame is every other source frame; 1.5:
        // every second output frame is every third source frame.
        for (const Case& c : {Case{time / 2, 2, 1}, Case{time * 2, 1, 2}, Case{time * 1.5, 2, 3}}) {
            const BvhFile resampled = Kinetra_Animation::resample(file, c.frameTime);
            const double duration = (file.frameCount() - 1) * time;
            // The added 1 counts the frame at time 0, and the small term keeps a quotient just
            // below a whole number from losing a frame. Ten source frames span nine intervals and
            // give 19, 5 and 7 frames for the three cases.
            EXPECT_EQ(resampled.frameCount(), static_cast<int>(std::floor(duration / c.frameTime + 1e-6)) + 1);
            EXPECT_EQ(resampled.frameTime(), static_cast<float>(c.frameTime));
            for (int k = 0; k < resampled.frameCount(); k += c.every) {
                ASSERT_EQ(frameValues(resampled, k), frameValues(file, k / c.every * c.sourceStep)) << k;
            }
            // Back at the source's times, posing gives the source's positions.
            if (c.every == 2 && c.sourceStep == 1) {
                // Taking every second frame of the doubled rate leaves the source times, so the
                // motion must have the source's frame count as well as its poses.
                expectSamePoses(Kinetra_Animation::cutFrames(resampled, 0, resampled.frameCount(), 2), file, "back");
            }
        }
    }
}

TEST(BvhResample, BetweenFramesSlerpAlongTheShorterArc) {
    // The hips turn from 170 to -170 about z (the shorter way through 180),
    // and move from x 0 to 2; the spine turns 0 to 90 about x.
    const BvhFile file = twoJoints({"0 0 0 170 0 0 0 0 0", "2 0 0 -170 0 0 90 0 0"}, "0.1");
    const BvhFile resampled = Kinetra_Animation::resample(file, 0.05);
    // The motion lasts 0.1 seconds, so there are frames at 0, 0.05 and 0.1, and the middle one is
    // exactly halfway. Averaging the channel values would turn the hips to (170 - 170) / 2 = 0,
    // facing the opposite way.
    ASSERT_EQ(resampled.frameCount(), 3);
    const std::vector<float> middle = frameValues(resampled, 1);
    EXPECT_NEAR(middle[0], 1.0, 1e-6);
    EXPECT_NEAR(middle[3], 180.0, 1e-3);  // continuous with 170, not -180
    EXPECT_NEAR(middle[4], 0.0, 1e-4);
    EXPECT_NEAR(middle[6], 45.0, 1e-4);
    // 120 to 100 frames a second, over one second: floor(duration / new
    // time) + 1 frames, the frame time read as written (not 1/120 exactly).
    std::vector<std::string> frames;
    // The x position equals the frame number, so a resampled x tells directly which source time it
    // was taken from.
    for (int f = 0; f < 121; ++f) frames.push_back(std::to_string(f) + " 0 0 0 0 0 0 0 0");
    const BvhFile fast = twoJoints(frames, "0.00833333");
    const BvhFile hundred = Kinetra_Animation::resample(fast, 0.01);
    // By the written frame time, 120 intervals last 0.9999996 seconds, or 99.99996 new intervals,
    // which rounded down would give 100 frames. The 101 expected here require the ratio to be
    // taken as 6 to 5.
    ASSERT_EQ(hundred.frameCount(), 101);
    // Every fifth frame is every sixth source frame; between, x goes linearly.
    EXPECT_EQ(hundred.motion()[hundred.stride() * 100], 120.0f);
    // One new interval of 0.01 seconds is 1.2 source intervals, so x lies a fifth of the way from
    // 1 to 2.
    EXPECT_NEAR(hundred.motion()[hundred.stride() * 1], 1.2, 1e-5);
}

TEST(BvhResample, FrameTimesWrittenWithSixDigitsCoincideWhileNoFrameMovesNoticeably) {
    // 0.033333 s against 1/60 s: a ratio of 2 within a thousandth of a frame
    // over 6 frames, so every other frame is the file's; over 3000 frames
    // the difference adds up to a sixth of a frame, and the times are the
    // file's own.
    struct Case {
        int frames;
        int expected;
        bool copied;
    };
    // Six frames span 9.9999 new intervals, taken as 10, which gives 11 frames. For 3000 frames
    // the span is 5997.94, which is not rounded up, so 5998 frames result and output frame 2 falls
    // slightly after source frame 1 and is interpolated.
    for (const Case& c : {Case{6, 11, true}, Case{3000, 5998, false}}) {
        std::vector<std::string> frames;
        for (int f = 0; f < c.frames; ++f)
            frames.push_back(std::to_string(f % 50) + " 0 0 " + std::to_string(f % 90) + " 0 0 0 0 0");
        const BvhFile file = twoJoints(frames, "0.033333");
        const BvhFile resampled = Kinetra_Animation::resample(file, 1.0 / 60);
        EXPECT_EQ(resampled.frameCount(), c.expected) << c.frames;
        EXPECT_EQ(frameValues(resampled, 2) == frameValues(file, 1), c.copied) << c.frames;
    }
}

TEST(BvhResample, EveryThreadCountGivesTheSameValues) {
    // Long enough for several threads. The hips' angles wind on past whole
    // turns (continuity carries from frame to frame), pass through gimbal
    // lock (X at 90 in ZXY), and the frames step irregularly.
    std::vector<std::string> frames;
    // A fixed start value makes the sequence the same on each run, and unsigned arithmetic wraps
    // on overflow by definition. The results lie between -10 and 9.99. Their exact values do not
    // matter, as the runs compared all start from the same file.
    unsigned state = 12345;
    const auto jitter = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 2000) / 100.0 - 10.0;
    };
    for (int f = 0; f < 9000; ++f) {
        // Over 9000 frames z winds through about 92 turns, so a thread starting in the middle
        // cannot find the right turn from its own frames alone. The sine brings x close to 90 and
        // -90 again and again.
        const double z = 3.7 * f + jitter(), x = 90.0 * std::sin(f * 0.01) + jitter(), y = -2.3 * f + jitter();
        frames.push_back(std::to_string(f * 0.1) + " " + std::to_string(jitter()) + " 0 " + std::to_string(z) + " " +
                         std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(5.1 * f) + " " +
                         std::to_string(jitter() * 9) + " " + std::to_string(-170 + f % 7 * 50));
    }
    const BvhFile file = twoJoints(frames, "0.0333333");
    // Twice and two thirds the rate, 120 to 100 frames a second (every
    // sixth output frame a source frame), and a ratio of no simple fraction.
    for (const double ratio : {0.5, 1.5, 1.2, 0.7071067811865476}) {
        const double frameTime = static_cast<double>(file.frameTime()) * ratio;
        // The run on a single thread is the reference for the other thread counts, including 0,
        // and for the call further down that leaves the count out.
        const BvhFile one = Kinetra_Animation::resample(file, frameTime, 1);
        for (const unsigned threads : {2u, 3u, 7u, 0u}) {
            const BvhFile many = Kinetra_Animation::resample(file, frameTime, threads);
            ASSERT_EQ(many.frameCount(), one.frameCount()) << ratio << " " << threads;
            // Compares bytes and not numbers with a tolerance, so a difference in the last bit, or
            // between 0 and -0, counts as a failure.
            EXPECT_EQ(std::memcmp(many.motion(), one.motion(), one.motionSize() * sizeof(float)), 0)
                << ratio << " " << threads;
        }
        EXPECT_EQ(std::memcmp(Kinetra_Animation::resample(file, frameTime).motion(), one.motion(),
                              one.motionSize() * sizeof(float)),
                  0)
            << ratio;
    }
}

TEST(BvhResample, RefusesFrameTimesOfZeroOrBelow) {
    const BvhFile file = twoJoints({"0 0 0 0 0 0 0 0 0"});
    for (double time : {0.0, -0.1, std::nan(""), double(INFINITY)}) {
        EXPECT_THROW(Kinetra_Animation::resample(file, time), BvhEditError) << time;
    }
    // The frame time of the source is checked too, not just the requested one: with 0 seconds
    // between frames, the source has no duration to sample.
    const BvhFile still = twoJoints({"0 0 0 0 0 0 0 0 0"}, "0");
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::resample(still, 0.1); }),
              "Cannot resample: the file's frame time is 0, not more than 0 seconds");
}

TEST(BvhCut, ByFramesAndBySeconds) {
    std::vector<std::string> frames;
    for (int f = 0; f < 10; ++f) frames.push_back(std::to_string(f) + " 0 0 0 0 0 0 0 0");
    const BvhFile file = twoJoints(frames, "0.1");
    struct Case {
        double start, end;
        int first, count;
    };
    // Both ends are included: 0.2 to 0.5 gives frames 2 to 5, and 0.25 to 0.55 gives 3 to 5. Times
    // outside the motion are limited to it, and a range wholly behind it gives no frames without
    // an error. The end at 0.9 needs some tolerance, since 0.1 as a float is slightly larger and
    // puts frame 9 just after it.
    for (const Case& c : {Case{0.0, 0.9, 0, 10}, Case{0.2, 0.5, 2, 4}, Case{0.25, 0.55, 3, 3}, Case{-1, 100, 0, 10},
                          Case{0.3, 0.3, 3, 1}, Case{2.0, 3.0, 10, 0}}) {
        const BvhFile cut = Kinetra_Animation::cutSeconds(file, c.start, c.end);
        ASSERT_EQ(cut.frameCount(), c.count) << c.start;
        if (c.count > 0) {
            EXPECT_EQ(cut.motion()[0], static_cast<float>(c.first)) << c.start;
        }
    }
    // Unlike the cut by seconds, the end frame is exclusive. A step of 3 keeps frames 1, 4 and 7,
    // and the frame time is tripled so that the motion keeps its speed.
    const BvhFile every = Kinetra_Animation::cutFrames(file, 1, 10, 3);
    ASSERT_EQ(every.frameCount(), 3);
    EXPECT_EQ(every.motion()[every.stride() * 2], 7.0f);
    EXPECT_FLOAT_EQ(every.frameTime(), 0.3f);
    // Frame numbers beyond the motion are refused here, where cutSeconds would limit them. A step
    // of 0 and an end before the start are errors as well.
    EXPECT_THROW(Kinetra_Animation::cutFrames(file, 5, 11), BvhEditError);
    EXPECT_THROW(Kinetra_Animation::cutFrames(file, 0, 5, 0), BvhEditError);
    EXPECT_THROW(Kinetra_Animation::cutSeconds(file, 0.5, 0.2), BvhEditError);
}

TEST(BvhJoin, ClipsOneAfterAnotherWithTheRootContinued) {
    const BvhFile a = twoJoints({"0 1 0 0 0 0 0 0 0", "5 1 2 0 0 0 0 0 0"});
    const BvhFile b = twoJoints({"100 1 100 10 0 0 0 0 0", "103 2 100 20 0 0 0 0 0"});
    const BvhFile joined = Kinetra_Animation::concatenate({&a, &b});
    ASSERT_EQ(joined.frameCount(), 4);
    EXPECT_EQ(frameValues(joined, 2), frameValues(b, 0));
    const BvhFile continued = Kinetra_Animation::concatenate({&a, &b, &b}, true);
    ASSERT_EQ(continued.frameCount(), 6);
    // Each following clip is shifted on all three axes so that its first frame lands on the last
    // root position before it. For the first b the shift is (-95, 0, -98), taking 103 2 100 to 8 2
    // 2. The second b starts from there, so its y rises by 1 too.
    const std::vector<float> expected[] = {{5, 1, 2}, {8, 2, 2}, {8, 2, 2}, {11, 3, 2}};
    for (int f = 2; f < 6; ++f) {
        const std::vector<float> values = frameValues(continued, f);
        EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 3), expected[f - 2]) << f;
        // Continuing the root moves positions but leaves rotations alone: the hips' Z angle is
        // still b's 10 or 20. Frames 2 to 5 alternate between b's two frames, hence f % 2.
        EXPECT_EQ(values[3], frameValues(b, f % 2)[3]);
    }
}

TEST(BvhJoin, RefusesClipsOfOtherSkeletonsNamingTheFirstDifference) {
    const BvhFile a = twoJoints({"0 0 0 0 0 0 0 0 0"});
    // The same skeleton and frame as a, written out so that a case can change one piece of text
    // and leave the rest equal.
    const std::string hierarchy =
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\nJOINT Spine\n{\nOFFSET 0 10 0\nCHANNELS 3 Xrotation Yrotation Zrotation\nEnd Site\n{\nOFFSET 0 "
        "5 0\n}\n}\n}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 0 0 0 0 0 0 0 0\n";
    struct Case {
        std::string from, to, message;
    };
    // The messages count joints from 0 and clips from 1. Frame times are printed with nine digits,
    // which shows the stored float and not the 0.1 in the text.
    const Case cases[] = {
        {"JOINT Spine", "JOINT Spine2", "Cannot join: joint 1 ('Spine' in clip 1) is 'Spine2' in clip 2"},
        {"OFFSET 0 10 0", "OFFSET 0 10.5 0",
         "Cannot join: joint 1 ('Spine' in clip 1) has OFFSET 0 10 0, in clip 2 0 10.5 0"},
        {"Xrotation Yrotation Zrotation", "Zrotation Yrotation Xrotation",
         "Cannot join: joint 1 ('Spine' in clip 1) has other channels in clip 2"},
        {"Frame Time: 0.1", "Frame Time: 0.2", "Cannot join: clip 2 has frame time 0.200000003, clip 1 0.100000001"},
    };
    for (const Case& c : cases) {
        std::string text = hierarchy;
        // Replaces the first match, so the text searched for must single out the right place. The
        // hips also have X before Y, but a line break follows there, so the third case matches the
        // spine's channels.
        text.replace(text.find(c.from), c.from.size(), c.to);
        const BvhFile b = readText(text);
        EXPECT_EQ(messageOf([&] { Kinetra_Animation::concatenate({&a, &b}); }), c.message);
    }
    EXPECT_THROW(Kinetra_Animation::concatenate({}), BvhEditError);
}

TEST(BvhEdits, EditsOfAFileWithoutMotionAreRefused) {
    // The hierarchy is complete and ends without a MOTION section, so reading succeeds and the
    // refusal has to come from the edits themselves.
    const BvhFile none = readText(
        "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 3 Xrotation Yrotation Zrotation\nEnd Site\n{\nOFFSET 0 1 "
        "0\n}\n}\n");
    EXPECT_EQ(messageOf([&] { Kinetra_Animation::resample(none, 0.1); }),
              "Cannot resample a file without a MOTION section");
    EXPECT_THROW(Kinetra_Animation::localRotations(none), BvhEditError);
    EXPECT_THROW(Kinetra_Animation::withRotationOrder(none, EulerOrder::XYZ), BvhEditError);
}

}  // namespace
