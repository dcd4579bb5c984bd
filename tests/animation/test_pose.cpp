// Poses: the skeleton in file order and its errors, the posing conventions
// on small files whose answers are worked out by hand, the output forms
// against each other, and the vector and threaded paths against the scalar
// one on the corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "pose/pose_kernel.h"
#include "test_support.h"

using Kinetra_Animation::BvhPoseOptions;
using Kinetra_Animation::BvhPoseOutputs;
using Kinetra_Animation::BvhSkeleton;
using Kinetra_Animation::BvhSkeletonError;
using Kinetra_Animation::MatrixOrder;
using Kinetra_Animation::PositionChannels;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;

namespace {

// A record read from `text` in the tolerant dialect, with its skeleton.
struct Posable {
    Kinetra_DataAccess::BvhFile file;
    const BvhData& data;
    std::unique_ptr<BvhSkeleton> skeleton;

    explicit Posable(const std::string& text) : file(readText(text)), data(file.record()) {
        skeleton = std::make_unique<BvhSkeleton>(data, file.report().channelKinds);
    }

    static Kinetra_DataAccess::BvhFile readText(const std::string& text) {
        const kinetra_test::TempDir folder;
        return Kinetra_DataAccess::readBvhFile(folder.file("pose.bvh", text).string(),
                                               Kinetra_DataAccess::BvhReadOptions{true});
    }

    // World positions of every joint of frame `frame`.
    std::vector<double> positions(int frame = 0, BvhPoseOptions options = {}) const {
        return Kinetra_Animation::worldPositions(*skeleton, data, frame, options);
    }
    std::vector<double> position(const std::string& joint, int frame = 0, BvhPoseOptions options = {}) const {
        const int index = skeleton->findJoint(joint);
        EXPECT_GE(index, 0) << joint;
        const std::vector<double> all = positions(frame, options);
        return {all[3 * index], all[3 * index + 1], all[3 * index + 2]};
    }
};

// A file of one frame with `hierarchy` (the ROOT blocks) and `values`.
std::string bvh(const std::string& hierarchy, const std::string& values) {
    return "HIERARCHY\n" + hierarchy + "MOTION\nFrames: 1\nFrame Time: 0.1\n" + values + "\n";
}

// A root at the origin with the given channels, a joint at (1, 2, 3) below
// it, and an end site at (0, 1, 0) below that.
std::string rootWithChild(const std::string& rootChannels, const std::string& values) {
    return bvh("ROOT Root\n{\nOFFSET 0 0 0\nCHANNELS " + rootChannels +
                   "\nJOINT Child\n{\nOFFSET 1 2 3\nCHANNELS 0\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n}\n",
               values);
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what,
                double tolerance = 1e-12) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST(BvhSkeleton, JointsInFileOrderWithParentsLabelsAndColumns) {
    const Posable two(
        bvh("ROOT A\n{\nOFFSET 1 2 3\nCHANNELS 3 Xposition Yposition Zposition\n"
            "JOINT B\n{\nOFFSET 0 1 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 0 0 1\n}\n}\n"
            "JOINT C\n{\nOFFSET 0 2 0\nCHANNELS 2 Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 0 2\n}\n}\n}\n"
            "ROOT D\n{\nOFFSET 5 0 0\nCHANNELS 1 Yrotation\nEnd Site\n{\nOFFSET 1 0 0\n}\n}\n",
            "0 0 0 0 0 0 0"));
    const BvhSkeleton& skeleton = *two.skeleton;
    struct Expected {
        const char* label;
        int parent;
        bool endSite;
        int firstColumn;
        int columnCount;
    };
    const std::vector<Expected> expected = {
        {"A", -1, false, 0, 3},    {"B", 0, false, 3, 1},  {"B_End", 1, true, -1, 0}, {"C", 0, false, 4, 2},
        {"C_End", 3, true, -1, 0}, {"D", -1, false, 6, 1}, {"D_End", 5, true, -1, 0}};
    ASSERT_EQ(skeleton.jointCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(skeleton.columnCount(), 7);
    for (int j = 0; j < skeleton.jointCount(); ++j) {
        const auto& joint = skeleton.joints()[j];
        SCOPED_TRACE(expected[j].label);
        EXPECT_EQ(joint.label, expected[j].label);
        EXPECT_EQ(joint.name, expected[j].endSite ? "End_Site" : expected[j].label);
        EXPECT_EQ(joint.parent, expected[j].parent);
        EXPECT_EQ(joint.isEndSite, expected[j].endSite);
        EXPECT_EQ(joint.firstColumn, expected[j].firstColumn);
        EXPECT_EQ(joint.columnCount, expected[j].columnCount);
        // The record index leads back to the node of the same name.
        EXPECT_STREQ(two.data.getNodes()[joint.recordIndex].name, joint.name.c_str());
    }
    EXPECT_EQ(skeleton.joints()[3].channelKinds,
              (std::vector<BvhToken>{Kinetra_DataObjects::KwXrotation, Kinetra_DataObjects::KwYrotation}));
    EXPECT_EQ(skeleton.joints()[0].offset[2], 3.0);
    EXPECT_EQ(skeleton.roots(), (std::vector<int>{0, 5}));
    EXPECT_EQ(skeleton.children(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(skeleton.children(2), std::vector<int>{});
    EXPECT_THROW(skeleton.children(7), std::out_of_range);
    EXPECT_THROW(skeleton.children(-1), std::out_of_range);
    try {
        skeleton.children(7);
    } catch (const Kinetra_Animation::BvhSkeletonRangeError& error) {
        EXPECT_EQ(error.kind(), Kinetra_Animation::BvhSkeletonErrorKind::NoSuchJoint);
        EXPECT_STREQ(error.what(), "No joint 7.");
    }
    EXPECT_EQ(skeleton.findJoint("C"), 3);
    EXPECT_EQ(skeleton.findJoint("C_End"), 4);
    EXPECT_EQ(skeleton.findJoint("End_Site"), -1);
    EXPECT_EQ(skeleton.findJoint("E"), -1);
}

// A record made by hand, nodes in closing order as the reader stores them:
// root R (id 1, channels 0-2) and end site (id 2).
struct HandRecord {
    BvhData data;
    std::vector<std::vector<BvhToken>> kinds;

    HandRecord() {
        BvhHierarchyNode end(0, 1);
        end.id = 2;
        std::strcpy(end.name, "End_Site");
        BvhHierarchyNode root(0, -1);
        root.id = 1;
        std::strcpy(root.name, "R");
        root.channelOffset = 0;
        root.channelCount = 3;
        data.setNodes({end, root});
        data.setMotionDataStride(3);
        kinds = {
            {}, {Kinetra_DataObjects::KwXposition, Kinetra_DataObjects::KwYposition, Kinetra_DataObjects::KwZrotation}};
    }
    std::vector<BvhHierarchyNode> nodes() const { return data.getNodes(); }
};

TEST(BvhSkeleton, RejectsRecordsAndKindsThatDoNotFit) {
    using Kind = Kinetra_Animation::BvhSkeletonErrorKind;
    struct Case {
        const char* what;
        Kind kind;
        std::function<void(HandRecord&)> spoil;
        const char* messagePart;
    };
    // Node `index` (in record order) named as its own parent.
    const auto ownParent = [](std::size_t index) {
        return [index](HandRecord& r) {
            auto n = r.nodes();
            n[index].parentId = n[index].id;
            r.data.setNodes(n);
        };
    };
    const std::vector<Case> cases = {
        {"kinds for fewer nodes", Kind::KindsDoNotMatchNodes, [](HandRecord& r) { r.kinds.pop_back(); },
         "the channel kinds list 1 nodes"},
        {"a kind that is no channel", Kind::NotAChannelKind,
         [](HandRecord& r) { r.kinds[1][0] = Kinetra_DataObjects::KwJoint; }, "not a channel"},
        {"kinds for an end site", Kind::EndSiteWithChannels,
         [](HandRecord& r) { r.kinds[0] = {Kinetra_DataObjects::KwXrotation}; }, "has channels"},
        {"ids twice", Kind::InvalidNodeIds,
         [](HandRecord& r) {
             auto n = r.nodes();
             n[0].id = 1;
             r.data.setNodes(n);
         },
         "unique"},
        {"an id out of range", Kind::InvalidNodeIds,
         [](HandRecord& r) {
             auto n = r.nodes();
             n[0].id = 3;
             r.data.setNodes(n);
         },
         "unique"},
        {"a parent after its child", Kind::InvalidParentId,
         [](HandRecord& r) {
             auto n = r.nodes();
             n[0].id = 1, n[0].parentId = 2, n[1].id = 2, n[1].parentId = -1;
             r.data.setNodes(n);
         },
         "not an earlier node"},
        {"an end site that is its own parent", Kind::InvalidParentId, ownParent(0), "not an earlier node"},
        {"a root that is its own parent", Kind::InvalidParentId, ownParent(1), "not an earlier node"},
        {"channels beyond the frame", Kind::ChannelsOutsideFrame, [](HandRecord& r) { r.data.setMotionDataStride(2); },
         "reach column 3"},
        {"a joint without a channel position", Kind::NoChannelPosition,
         [](HandRecord& r) {
             auto n = r.nodes();
             n[1].channelOffset = -1;
             r.data.setNodes(n);
         },
         "no CHANNELS"},
    };
    EXPECT_NO_THROW(BvhSkeleton(HandRecord().data, HandRecord().kinds));
    for (const Case& c : cases) {
        HandRecord record;
        c.spoil(record);
        try {
            BvhSkeleton skeleton(record.data, record.kinds);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const BvhSkeletonError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                << c.what << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("Cannot build the skeleton: ", 0), 0u) << error.what();
            EXPECT_EQ(error.kind(), c.kind)
                << c.what << ": " << Kinetra_Animation::bvhSkeletonErrorKindName(error.kind());
        }
    }
}

TEST(BvhPose, RotationsOfOneAxisAndTheirOrderOfComposition) {
    // The child at (1, 2, 3) turned by the root's rotations, by the matrices
    // Rx, Ry, Rz of right-handed column vectors, composed as
    // R = R(c1) * R(c2) * R(c3): the last listed rotation acts first.
    struct Case {
        const char* channels;
        const char* values;
        std::vector<double> child;
    };
    const std::vector<Case> cases = {
        {"1 Xrotation", "90", {1, -3, 2}},
        {"1 Xrotation", "-90", {1, 3, -2}},
        {"1 Yrotation", "90", {3, 2, -1}},
        {"1 Yrotation", "-90", {-3, 2, 1}},
        {"1 Zrotation", "90", {-2, 1, 3}},
        {"1 Zrotation", "-90", {2, -1, 3}},
        {"1 Zrotation", "180", {-1, -2, 3}},
        {"1 Xrotation", "0", {1, 2, 3}},
        // Rz(90) Rx(90): Rx takes (1,2,3) to (1,-3,2), Rz then to (3,1,2).
        {"3 Zrotation Xrotation Yrotation", "90 90 0", {3, 1, 2}},
        // Rx(90) Rz(90): Rz gives (-2,1,3), Rx then (-2,-3,1).
        {"3 Xrotation Zrotation Yrotation", "90 90 0", {-2, -3, 1}},
        // XYZ: Rx(90) Ry(90): Ry gives (3,2,-1), Rx then (3,1,2).
        {"3 Xrotation Yrotation Zrotation", "90 90 0", {3, 1, 2}},
        // Ry(90) Rx(90): Rx gives (1,-3,2), Ry then (2,-3,-1).
        {"3 Yrotation Xrotation Zrotation", "90 90 0", {2, -3, -1}},
        // ZXY with all three: Rz(90) Rx(90) Ry(90): Ry (3,2,-1), Rx (3,1,2), Rz (-1,3,2).
        {"3 Zrotation Xrotation Yrotation", "90 90 90", {-1, 3, 2}},
        // Two rotation channels only: Ry(90) Rz(90): Rz (-2,1,3), Ry (3,1,2).
        {"2 Yrotation Zrotation", "90 90", {3, 1, 2}},
        // Not a multiple of 90: Rz(30) of (1,2,3).
        {"1 Zrotation", "30", {std::sqrt(0.75) - 1, 0.5 + 2 * std::sqrt(0.75), 3}},
    };
    for (const Case& c : cases) {
        const Posable file(rootWithChild(c.channels, c.values));
        expectNear(file.position("Child"), c.child, c.channels + std::string(" ") + c.values);
    }
}

TEST(BvhPose, TwoJointChainWithEndSite) {
    // Root moved to (10, 0, 0) and turned Rz(90); the elbow at (0, 2, 0)
    // turned Rz(90) again; its end site at (3, 0, 0) in the elbow's frame.
    const Posable file(
        bvh("ROOT Root\n{\nOFFSET 0 0 0\nCHANNELS 4 Xposition Yposition Zposition Zrotation\n"
            "JOINT Elbow\n{\nOFFSET 0 2 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 3 0 0\n}\n}\n}\n",
            "10 0 0 90 90"));
    // Root (10,0,0); elbow: Rz(90)(0,2,0) = (-2,0,0) + root; end: Rz(180)(3,0,0) = (-3,0,0) + elbow.
    expectNear(file.positions(), {10, 0, 0, 8, 0, 0, 5, 0, 0}, "chain");

    // World rotations: the end site has none of its own.
    std::vector<double> rotations(3 * 9);
    BvhPoseOutputs<double> out;
    out.worldRotations = rotations.data();
    BvhPoseOptions rowMajor;
    rowMajor.matrixOrder = MatrixOrder::RowMajor;
    Kinetra_Animation::poseFrames(*file.skeleton, file.data.getMotionData(), 1, out, rowMajor);
    expectNear(std::vector<double>(rotations.begin(), rotations.begin() + 9), {0, -1, 0, 1, 0, 0, 0, 0, 1}, "root");
    expectNear(std::vector<double>(rotations.begin() + 9, rotations.begin() + 18), {-1, 0, 0, 0, -1, 0, 0, 0, 1},
               "elbow");
    expectNear(std::vector<double>(rotations.begin() + 18, rotations.end()),
               std::vector<double>(rotations.begin() + 9, rotations.begin() + 18), "end site");
}

TEST(BvhPose, PositionChannelsReplaceOrAddWhereverTheyStand) {
    // A non-root joint at OFFSET (1, 2, 3) below a root at the origin, with
    // position channels before or after a rotation of 90 degrees about Z,
    // or only some of them. The rotation acts on the child below it, at
    // (1, 0, 0) from the joint.
    struct Case {
        const char* channels;
        const char* values;
        std::vector<double> replaced;  // joint, then the child below it
        std::vector<double> added;
    };
    const std::vector<Case> cases = {
        {"6 Xposition Yposition Zposition Zrotation Xrotation Yrotation",
         "10 20 30 90 0 0",
         {10, 20, 30, 10, 21, 30},
         {11, 22, 33, 11, 23, 33}},
        {"6 Zrotation Xrotation Yrotation Xposition Yposition Zposition",
         "90 0 0 10 20 30",
         {10, 20, 30, 10, 21, 30},
         {11, 22, 33, 11, 23, 33}},
        {"4 Zrotation Yposition Xrotation Yrotation", "90 20 0 0", {1, 20, 3, 1, 21, 3}, {1, 22, 3, 1, 23, 3}},
        {"2 Zposition Zrotation", "-3 90", {1, 2, -3, 1, 3, -3}, {1, 2, 0, 1, 3, 0}},
    };
    for (const Case& c : cases) {
        const Posable file(
            bvh("ROOT Root\n{\nOFFSET 0 0 0\nCHANNELS 0\nJOINT Joint\n{\nOFFSET 1 2 3\nCHANNELS " +
                    std::string(c.channels) +
                    "\nJOINT Child\n{\nOFFSET 1 0 0\nCHANNELS 0\nEnd Site\n{\nOFFSET 0 0 0\n}\n}\n}\n}\n",
                c.values));
        const std::vector<double> all = file.positions();
        expectNear({all.begin() + 3, all.begin() + 9}, c.replaced, std::string("replace ") + c.channels);
        BvhPoseOptions add;
        add.positionChannels = PositionChannels::AddToOffset;
        const std::vector<double> summed = file.positions(0, add);
        expectNear({summed.begin() + 3, summed.begin() + 9}, c.added, std::string("add ") + c.channels);
    }
}

TEST(BvhPose, SeveralRootsAreIndependent) {
    // The second root's rotation moves only its own child.
    const Posable file(
        bvh("ROOT A\n{\nOFFSET 1 0 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 1 0 0\n}\n}\n"
            "ROOT B\n{\nOFFSET 0 0 5\nCHANNELS 1 Xrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n",
            "0 90"));
    expectNear(file.positions(), {1, 0, 0, 2, 0, 0, 0, 0, 5, 0, 0, 6}, "two roots");
}

TEST(BvhPose, ChannelCountsUnlikeTheKindsListed) {
    // CHANNELS 3 listing two kinds: the third column moves nothing. CHANNELS
    // 1 listing two kinds: the second kind has no column and is absent.
    const Posable more(rootWithChild("3 Xposition Zrotation", "5 90 77"));
    EXPECT_EQ(more.skeleton->columnCount(), 3);
    expectNear(more.position("Child"), {3, 1, 3}, "extra column");
    const Posable fewer(
        bvh("ROOT Root\n{\nOFFSET 0 0 0\nCHANNELS 1 Zrotation Xrotation\n"
            "JOINT Child\n{\nOFFSET 1 2 3\nCHANNELS 1 Xposition\nEnd Site\n{\nOFFSET 0 0 0\n}\n}\n}\n",
            "90 4"));
    // Rz(90) of the child at (4, 2, 3): (-2, 4, 3); the 4 is the child's own column.
    expectNear(fewer.position("Child"), {-2, 4, 3}, "missing column");
}

TEST(BvhPose, NanValuesGiveNanPositionsBelowThem) {
    const Posable file(
        bvh("ROOT Root\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n"
            "JOINT Left\n{\nOFFSET 1 0 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 1 0 0\n}\n}\n"
            "JOINT Right\n{\nOFFSET -1 0 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 1 0 0\n}\n}\n}\n",
            "0 nan 90"));
    const std::vector<double> all = file.positions();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FALSE(std::isnan(all[3 * 1 + axis])) << "Left itself sits at its offset";
        EXPECT_TRUE(std::isnan(all[3 * 2 + axis])) << "Left's end site";
        EXPECT_FALSE(std::isnan(all[3 * 4 + axis])) << "Right's end site";
    }
    expectNear({all.begin() + 12, all.end()}, {-1, 1, 0}, "sibling untouched");
}

// Every output of every frame of `file`, double and float, in one order.
struct AllOutputs {
    std::vector<double> positions, transforms, rotations, quaternions, matrices;
    std::vector<float> floatPositions;

    AllOutputs(const BvhSkeleton& skeleton, const float* motion, int frames, const BvhPoseOptions& options) {
        const std::size_t n = static_cast<std::size_t>(frames) * skeleton.jointCount();
        positions.resize(n * 3), transforms.resize(n * 16), rotations.resize(n * 9), quaternions.resize(n * 4),
            matrices.resize(n * 9), floatPositions.resize(n * 3);
        BvhPoseOutputs<double> out{positions.data(), transforms.data(), rotations.data(), quaternions.data(),
                                   matrices.data()};
        Kinetra_Animation::poseFrames(skeleton, motion, frames, out, options);
        BvhPoseOutputs<float> floats;
        floats.worldPositions = floatPositions.data();
        Kinetra_Animation::poseFrames(skeleton, motion, frames, floats, options);
    }
};

TEST(BvhPose, OutputFormsAgree) {
    const Posable file(
        bvh("ROOT Root\n{\nOFFSET 1 2 3\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
            "JOINT Arm\n{\nOFFSET 0 4 1\nCHANNELS 3 Xrotation Yrotation Zrotation\n"
            "End Site\n{\nOFFSET 2 0 0\n}\n}\n}\n",
            "0.5 -1 2 31 -47 112 -12 73 5"));
    const BvhSkeleton& skeleton = *file.skeleton;
    const AllOutputs out(skeleton, file.data.getMotionData(), 1, BvhPoseOptions{});
    for (int j = 0; j < skeleton.jointCount(); ++j) {
        SCOPED_TRACE(skeleton.joints()[j].label);
        const double* t = &out.transforms[16 * j];
        const double* r = &out.rotations[9 * j];
        const double* m = &out.matrices[9 * j];
        const double* q = &out.quaternions[4 * j];
        // The 4x4 matrix, column-major: rotation, translation, last row 0 0 0 1.
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row) EXPECT_EQ(t[4 * c + row], r[3 * c + row]);
            EXPECT_EQ(t[4 * c + 3], 0.0);
            EXPECT_EQ(t[12 + c], out.positions[3 * j + c]);
            EXPECT_EQ(out.floatPositions[3 * j + c], static_cast<float>(out.positions[3 * j + c]));
        }
        EXPECT_EQ(t[15], 1.0);
        // The quaternion is a unit one and gives the local matrix.
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-14);
        const double w = q[0], x = q[1], y = q[2], z = q[3];
        const double fromQuaternion[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                                          2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                                          2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
        for (int e = 0; e < 9; ++e) EXPECT_NEAR(m[e], fromQuaternion[e], 1e-14) << e;
        // world = parentWorld * local.
        const int parent = skeleton.joints()[j].parent;
        const double* pr = parent < 0 ? nullptr : &out.rotations[9 * parent];
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row) {
                double expected = m[3 * c + row];
                if (pr) expected = pr[row] * m[3 * c] + pr[3 + row] * m[3 * c + 1] + pr[6 + row] * m[3 * c + 2];
                EXPECT_NEAR(r[3 * c + row], expected, 1e-14);
            }
        }
    }
    // Row-major outputs are the transposes.
    BvhPoseOptions rowMajor;
    rowMajor.matrixOrder = MatrixOrder::RowMajor;
    const AllOutputs transposed(skeleton, file.data.getMotionData(), 1, rowMajor);
    for (int j = 0; j < skeleton.jointCount(); ++j) {
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(transposed.transforms[16 * j + 4 * a + b], out.transforms[16 * j + 4 * b + a]);
        }
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(transposed.matrices[9 * j + 3 * a + b], out.matrices[9 * j + 3 * b + a]);
                EXPECT_EQ(transposed.rotations[9 * j + 3 * a + b], out.rotations[9 * j + 3 * b + a]);
            }
        }
    }
}

// The pose's errors are kinds of the skeleton's, still caught as the
// standard exceptions they always were.
template <class Error, class Call>
Kinetra_Animation::BvhSkeletonErrorKind kindOf(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "nothing thrown";
    return Kinetra_Animation::BvhSkeletonErrorKind::Other;
}

TEST(BvhPose, ErrorsHaveTheirKinds) {
    using Kind = Kinetra_Animation::BvhSkeletonErrorKind;
    using Kinetra_Animation::BvhSkeletonRangeError;
    const Posable file(rootWithChild("1 Zrotation", "90"));
    BvhPoseOutputs<double> out;
    EXPECT_EQ(kindOf<BvhSkeletonError>([&] { Kinetra_Animation::poseFrames(*file.skeleton, nullptr, -1, out); }),
              Kind::NegativeFrameCount);
    EXPECT_EQ(kindOf<BvhSkeletonError>([&] { Kinetra_Animation::poseFrames(*file.skeleton, nullptr, 1, out); }),
              Kind::NoMotion);
    EXPECT_EQ(kindOf<BvhSkeletonRangeError>([&] { file.positions(1); }), Kind::NoSuchFrame);
    BvhData other = file.data;
    other.setMotionDataStride(2);
    EXPECT_EQ(kindOf<BvhSkeletonError>([&] { Kinetra_Animation::worldPositions(*file.skeleton, other); }),
              Kind::MotionDoesNotFit);
    std::set<std::string> names;
    for (int k = 0; k <= static_cast<int>(Kind::Other); ++k) {
        const std::string name = Kinetra_Animation::bvhSkeletonErrorKindName(static_cast<Kind>(k));
        EXPECT_NE(name, "unknown") << k;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
    EXPECT_STREQ(Kinetra_Animation::bvhSkeletonErrorKindName(Kind::NoSuchFrame), "no-such-frame");
}

TEST(BvhPose, RejectsBadArguments) {
    const Posable file(rootWithChild("1 Zrotation", "90"));
    BvhPoseOutputs<double> out;
    EXPECT_THROW(Kinetra_Animation::poseFrames(*file.skeleton, file.data.getMotionData(), -1, out),
                 std::invalid_argument);
    EXPECT_THROW(Kinetra_Animation::poseFrames(*file.skeleton, nullptr, 1, out), std::invalid_argument);
    EXPECT_NO_THROW(Kinetra_Animation::poseFrames(*file.skeleton, nullptr, 0, out));
    EXPECT_THROW(file.positions(1), std::out_of_range);
    EXPECT_THROW(file.positions(-1), std::out_of_range);
    BvhData other = file.data;
    other.setMotionDataStride(2);
    EXPECT_THROW(Kinetra_Animation::worldPositions(*file.skeleton, other), std::invalid_argument);
    BvhData noMotion = file.data;
    noMotion.setMotionData(nullptr);
    EXPECT_TRUE(Kinetra_Animation::worldPositions(*file.skeleton, noMotion).empty());
}

TEST(BvhPose, VectorAndConcurrentPathsMatchTheScalarOneOnTheCorpus) {
    const auto files = kinetra_test::corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int posed = 0;
    for (const auto& path : files) {
        OwnedRecord record;
        BvhReadReport report;
        const std::string message = failureMessage([&] {
            Kinetra_DataAccess::BvhReader::read(&record.data, path.string(), Kinetra_DataAccess::BvhReadOptions{true},
                                                &report);
        });
        if (!message.empty() || record.data.getMotionData() == nullptr) continue;
        SCOPED_TRACE(path.string());
        const BvhSkeleton skeleton(record.data, report.channelKinds);
        // At most 1603 frames: several blocks of eight and a remainder, and
        // in the longer files three threads.
        const int frames = std::min(record.data.getFrameCount(), 1603);
        BvhPoseOptions scalar;
        scalar.vectorized = false;
        BvhPoseOptions threaded;
        threaded.threads = 3;
        const AllOutputs reference(skeleton, record.data.getMotionData(), frames, scalar);
        const AllOutputs vector(skeleton, record.data.getMotionData(), frames, BvhPoseOptions{});
        const AllOutputs parallel(skeleton, record.data.getMotionData(), frames, threaded);
        // Joints lie within a few metres (or a few hundred units); vector sines
        // and cosines are within an ulp or two.
        double size = 1.0;
        for (double value : reference.positions) {
            if (std::isfinite(value)) size = std::max(size, std::abs(value));
        }
        for (std::size_t i = 0; i < reference.positions.size(); ++i) {
            if (std::isnan(reference.positions[i])) {
                EXPECT_TRUE(std::isnan(vector.positions[i]));
                continue;
            }
            ASSERT_NEAR(vector.positions[i], reference.positions[i], 1e-12 * size) << i;
        }
        for (std::size_t i = 0; i < reference.rotations.size(); ++i) {
            if (std::isnan(reference.rotations[i])) continue;
            ASSERT_NEAR(vector.rotations[i], reference.rotations[i], 1e-12) << i;
        }
        // Threads split the same frames over the same code: equal results.
        EXPECT_EQ(0, std::memcmp(parallel.transforms.data(), vector.transforms.data(),
                                 vector.transforms.size() * sizeof(double)));
        EXPECT_EQ(parallel.quaternions, vector.quaternions);
        EXPECT_EQ(reference.quaternions, vector.quaternions);
        // Positions alone, the Python default's shape of call, take a shorter
        // way through the vector path (on one thread and on three): the same numbers.
        for (const BvhPoseOptions& options : {BvhPoseOptions{}, threaded}) {
            std::vector<double> alone(vector.positions.size());
            BvhPoseOutputs<double> positionsOnly;
            positionsOnly.worldPositions = alone.data();
            Kinetra_Animation::poseFrames(skeleton, record.data.getMotionData(), frames, positionsOnly, options);
            EXPECT_EQ(0, std::memcmp(alone.data(), vector.positions.data(), alone.size() * sizeof(double)));
        }
        ++posed;
    }
    EXPECT_GE(posed, 10);
}

// Every kernel of the family "pose" against "frames", the scalar code, on
// four frames of a small plan: a root with positions and three rotations, a
// chain below it, a second root, and a leaf whose world rotation nobody
// reads; world rotations asked for and not.
TEST(PoseKernels, EveryKernelMatchesTheScalarOne) {
    using Kinetra_Animation::detail::PlanChannel;
    using Kinetra_Animation::detail::PlanJoint;
    using Kinetra_Animation::detail::PlanView;
    const std::size_t count = Kinetra_Animation::detail::poseKernelCount();
    ASSERT_GE(count, 1u);
    const Kinetra_Animation::detail::PoseKernel& scalar = Kinetra_Animation::detail::poseKernel(count - 1);
    EXPECT_STREQ(scalar.name, "frames");
    EXPECT_EQ(scalar.needs, 0u);
    EXPECT_LT(Kinetra_Animation::detail::chosenPoseKernel(), count);

    const auto channel = [](int axis, int column) { return PlanChannel{axis, column, (axis + 1) % 3, (axis + 2) % 3}; };
    // Columns: 0-2 root positions, 3-5 root Z X Y, 6-8 spine X Y Z, 9-10
    // head Y X, 11 second root's Z, 12 a column nothing reads.
    const std::vector<PlanChannel> positions = {channel(0, 0), channel(1, 1), channel(2, 2)};
    const std::vector<PlanChannel> rotations = {channel(2, 3), channel(0, 4),  channel(1, 5),
                                                channel(0, 6), channel(1, 7),  channel(2, 8),
                                                channel(1, 9), channel(0, 10), channel(2, 11)};
    const std::vector<PlanJoint> joints = {
        {-1, {1.0, 2.0, 3.0}, 0, 3, 0, 3, true},  {0, {0.0, 10.0, -0.5}, 3, 6, 3, 3, true},
        {1, {0.5, 12.0, 0.0}, 6, 8, 3, 3, true},  {2, {0.0, 8.0, 1.0}, 8, 8, 3, 3, false},
        {-1, {-4.0, 0.0, 0.0}, 8, 9, 3, 3, true}, {4, {0.0, 0.0, 7.0}, 9, 9, 3, 3, false},
    };
    const int stride = 13;
    const PlanView plan{joints.data(),
                        static_cast<int>(joints.size()),
                        rotations.data(),
                        static_cast<int>(rotations.size()),
                        positions.data(),
                        false,
                        stride};
    // Angles from a few degrees to several turns, both signs; positions of
    // a few hundred units.
    std::vector<float> frames(4 * stride);
    for (std::size_t v = 0; v < frames.size(); ++v) {
        const double wave = std::sin(0.7 * static_cast<double>(v) + 0.3);
        frames[v] = static_cast<float>(v % stride < 3 ? 300.0 * wave : 1100.0 * wave);
    }
    const std::size_t jointCount = joints.size();
    std::vector<double> scratch(static_cast<std::size_t>(
        Kinetra_Animation::detail::poseScratchDoubles(plan.jointCount, plan.rotationCount, stride)));
    std::vector<double> expectedRotations(4 * jointCount * 9), expectedTranslations(4 * jointCount * 3);
    scalar.function(plan, frames.data(), expectedRotations.data(), expectedTranslations.data(), scratch.data());
    for (std::size_t k = 0; k < count; ++k) {
        const Kinetra_Animation::detail::PoseKernel& kernel = Kinetra_Animation::detail::poseKernel(k);
        SCOPED_TRACE(kernel.name);
        if (!kernel.available()) {
            std::printf("pose kernel %s not compared: this CPU cannot run it\n", kernel.name);
            continue;
        }
        for (const bool withRotations : {true, false}) {
            std::vector<double> rotationsOut(4 * jointCount * 9, -7.0), translationsOut(4 * jointCount * 3, -7.0);
            kernel.function(plan, frames.data(), withRotations ? rotationsOut.data() : nullptr, translationsOut.data(),
                            scratch.data());
            for (std::size_t i = 0; i < translationsOut.size(); ++i) {
                ASSERT_NEAR(translationsOut[i], expectedTranslations[i], 1e-12 * 1000) << i;
            }
            if (!withRotations) {
                EXPECT_EQ(rotationsOut, std::vector<double>(rotationsOut.size(), -7.0)) << "wrote the rotations";
                continue;
            }
            for (std::size_t i = 0; i < rotationsOut.size(); ++i) {
                // Rotations of joints nobody reads are not written.
                if (!joints[i / 9 % jointCount].needsWorldRotation) continue;
                ASSERT_NEAR(rotationsOut[i], expectedRotations[i], 1e-12) << i;
            }
        }
    }
}

}  // namespace
