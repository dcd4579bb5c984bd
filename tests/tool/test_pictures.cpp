// The pictures' renderers on hand-made poses: the SVG sheets parsed with
// libxml2, the player's packed positions unpacked with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pictures/posed_skeleton.h"
#include "pictures/render_svg.h"
#include "pictures/view_html.h"
#include "pictures/views.h"
#include "svg_sheet.h"
#include "test_support.h"

using namespace kinetra_tool;
using namespace kinetra_test;

namespace {

// A small figure, asymmetric in every axis, in two frames: the second moved
// by (5, 0, 10) with the left hand raised.
PosedSkeleton figure() {
    // Each joint is a label, a parent index (-1 for the root) and an end site flag. Positions lie
    // frame after frame, joint after joint, three floats each, so two frames of ten joints take 60
    // floats.
    PosedSkeleton s;
    s.joints = {{"Hips", -1, false},   {"Spine", 0, false},      {"Head", 1, false},     {"Head_End", 2, true},
                {"LeftArm", 1, false}, {"LeftArm_End", 4, true}, {"RightArm", 1, false}, {"RightArm_End", 6, true},
                {"L_Foot", 0, false},  {"L_Foot_End", 8, true}};
    // Rows follow the order of the joints above. No axis mirrors the figure onto itself, so a view
    // that swapped or flipped an axis would not fit the expected points.
    const float frame0[][3] = {{0, 90, 0},   {0, 100, -1},  {0, 120, 0},   {0, 130, 2}, {15, 105, 0},
                               {30, 100, 5}, {-15, 105, 0}, {-30, 98, -4}, {8, 10, 3},  {9, 0, 12}};
    for (int frame = 0; frame < 2; ++frame) {
        for (std::size_t j = 0; j < s.joints.size(); ++j) {
            s.positions.push_back(frame0[j][0] + 5.0f * frame);
            // Joint 5 is the left arm's end site: (30, 100, 5) in frame 0 becomes (35, 140, 15) in
            // frame 1.
            s.positions.push_back(frame0[j][1] + (frame == 1 && j == 5 ? 40.0f : 0.0f));
            s.positions.push_back(frame0[j][2] + 10.0f * frame);
        }
    }
    s.frameCount = 2;
    s.frameTime = 1.0 / 30;
    s.fileName = "figure.bvh";
    return s;
}

TEST(PoseSheet, EachPanelDrawsEveryBoneAndPutsJointsWhereTheViewProjectsThem) {
    const PosedSkeleton s = figure();
    // Three views, one view, and two views out of the usual order, since the panels must follow
    // the list given.
    const std::vector<std::vector<View>> cases = {
        {View::Front, View::Side, View::Top}, {View::Top}, {View::Side, View::Front}};
    for (const auto& views : cases) {
        // The two frames differ in place and in pose, so drawing the wrong one shows up in the
        // fit.
        for (const int frame : {0, 1}) {
            SheetOptions options;
            options.views = views;
            options.frame = frame;
            const Sheet sheet = parseSheet(renderPoseSheet(s, options));
            ASSERT_EQ(sheet.panels.size(), views.size());
            double commonScale = 0;
            for (std::size_t k = 0; k < views.size(); ++k) {
                const Panel& panel = sheet.panels[k];
                SCOPED_TRACE(panel.view + " panel, frame " + std::to_string(frame));
                EXPECT_EQ(panel.view, viewName(views[k]));
                // One line per bone: every joint but the root has one, from its parent.
                const auto at = markers(panel);
                ASSERT_EQ(at.size(), s.joints.size());
                const auto bones = withClass(panel, "line", "bone");
                // The figure has a single root, so ten joints give nine bones.
                ASSERT_EQ(bones.size(), s.joints.size() - 1);
                for (const Element* bone : bones) {
                    // A bone carries the index of its child joint; the parent, from which the line
                    // starts, is looked up in the skeleton.
                    const int child = std::stoi(bone->attributes.at("data-joint"));
                    const auto from = at.at(s.joints[child].parent), to = at.at(child);
                    // The tolerance is far below the 0.01 the coordinates are written to, so a
                    // bone's end and its joint's marker must be written as the same number.
                    EXPECT_NEAR(bone->number("x1"), from.first, 1e-9);
                    EXPECT_NEAR(bone->number("y1"), from.second, 1e-9);
                    EXPECT_NEAR(bone->number("x2"), to.first, 1e-9);
                    EXPECT_NEAR(bone->number("y2"), to.second, 1e-9);
                }
                std::vector<std::pair<double, double>> plane, drawn;
                for (const auto& [joint, point] : at) {
                    plane.push_back(onPlane(panel.view, s.position(frame, joint)));
                    drawn.push_back(point);
                }
                // The fit finds offset and scale by itself, so the test holds whatever margins and
                // layout the sheet uses. Only a distorted, flipped or misplaced drawing fails.
                const Fit fit = fitPlane(plane, drawn);
                EXPECT_GT(fit.scaleX, 0);
                EXPECT_NEAR(fit.scaleY, -fit.scaleX, 1e-3);  // same scale both ways, y up
                EXPECT_LT(fit.worst, 0.01);                  // the coordinates are written to 0.01
                if (k == 0) commonScale = fit.scaleX;
                EXPECT_NEAR(fit.scaleX, commonScale, 1e-3) << "panels drawn at different scales";
            }
        }
    }
}

TEST(PoseSheet, FitsTheSkeletonInsideEachPanelAndTheSheet) {
    PosedSkeleton s = figure();
    // One ordinary, one tall and one very wide sheet, so that width limits the drawing in some and
    // height in others.
    for (const char* size : {"960x420", "300x800", "2000x200"}) {
        SheetOptions options;
        std::sscanf(size, "%dx%d", &options.width, &options.height);
        const Sheet sheet = parseSheet(renderPoseSheet(s, options));
        ASSERT_EQ(sheet.panels.size(), 3u);
        double largestSpan = 0;
        for (const Panel& panel : sheet.panels) {
            // The panel's frame rectangle is the area its markers are measured against; at()
            // throws if a panel has none.
            const Element* frame = withClass(panel, "rect", "panel-frame").at(0);
            const double left = frame->number("x"), top = frame->number("y");
            const double right = left + frame->number("width"), bottom = top + frame->number("height");
            EXPECT_GE(left, 0);
            EXPECT_LE(right, options.width);
            // The start values lie beyond any coordinate expected on the sheet, so the first
            // marker replaces all four.
            double low = 1e9, high = -1e9, leftmost = 1e9, rightmost = -1e9;
            for (const auto& [joint, point] : markers(panel)) {
                // Strict comparisons: a marker exactly on the frame's edge counts as outside.
                EXPECT_GT(point.first, left) << size << " " << panel.view << " joint " << joint;
                EXPECT_LT(point.first, right) << size << " " << panel.view << " joint " << joint;
                EXPECT_GT(point.second, top) << size << " " << panel.view << " joint " << joint;
                EXPECT_LT(point.second, bottom) << size << " " << panel.view << " joint " << joint;
                low = std::min(low, point.second), high = std::max(high, point.second);
                leftmost = std::min(leftmost, point.first), rightmost = std::max(rightmost, point.first);
            }
            // The largest share of a panel that the markers span in either direction. Markers 210
            // apart in a panel 300 high give 0.7. The drawing scale is shared, so it is enough
            // that one panel is well filled.
            largestSpan =
                std::max({largestSpan, (high - low) / (bottom - top), (rightmost - leftmost) / (right - left)});
        }
        // Fitted, not merely inside: some panel is more than half filled one way.
        EXPECT_GT(largestSpan, 0.5) << size;
    }
}

TEST(PoseSheet, MarksRootsEndSitesAndSidesAndNamesJointsOnRequest) {
    PosedSkeleton s = figure();
    s.joints[4].label = "Left<&>\"Arm";  // must come back from the XML as it was
    SheetOptions options;
    options.views = {View::Front};
    const Sheet plain = parseSheet(renderPoseSheet(s, options));
    const Panel& panel = plain.panels.at(0);
    for (const Element& e : panel.elements) {
        if (e.name != "circle") continue;
        const PosedJoint& joint = s.joints[std::stoi(e.attributes.at("data-joint"))];
        // The parent is tested first, so a joint without one is a root even if it were flagged as
        // an end site.
        const char* expected = joint.parent < 0 ? "root" : joint.endSite ? "end-site" : "joint";
        // The whole attribute is compared, not one class in it, so a circle has this class and no
        // other.
        EXPECT_EQ(e.attributes.at("class"), expected) << joint.label;
    }
    for (const Element* bone : withClass(panel, "line", "bone")) {
        const std::string& label = s.joints[std::stoi(bone->attributes.at("data-joint"))].label;
        // A bone takes the side of its child joint's name. The relabelled joint 4 still contains
        // "Left", so its bone stays on the left, and the "L_" prefix covers the foot and its end
        // site.
        const char* side = label.find("Left") != std::string::npos || label.rfind("L_", 0) == 0 ? "left"
                           : label.find("Right") != std::string::npos                           ? "right"
                                                                                                : "centre";
        EXPECT_TRUE(bone->hasClass(side)) << label << " drawn as " << bone->attributes.at("class");
    }
    // Labels are off unless asked for, while the front view draws exactly one ground line either
    // way.
    EXPECT_TRUE(withClass(panel, "text", "label").empty());
    EXPECT_EQ(withClass(panel, "line", "ground").size(), 1u);

    options.labels = true;
    const Sheet labelled = parseSheet(renderPoseSheet(s, options));
    std::vector<std::string> names;
    for (const Element* e : withClass(labelled.panels.at(0), "text", "label")) names.push_back(e->text);
    // Four of the ten joints are end sites and get no label, which leaves six, in joint order. The
    // relabelled one comes back with its markup characters as text.
    EXPECT_EQ(names, (std::vector<std::string>{"Hips", "Spine", "Head", "Left<&>\"Arm", "RightArm", "L_Foot"}));
}

TEST(PoseSheet, CaptionNamesFileFrameTimeAndFrameCount) {
    PosedSkeleton s = figure();
    // The ampersand must be escaped in the file and come back as a plain one after parsing.
    s.fileName = "walk & run.bvh";
    SheetOptions options;
    options.frame = 1;
    const Sheet sheet = parseSheet(renderPoseSheet(s, options));
    std::string caption;
    // The caption belongs to the sheet and to no panel, so it is looked for among the outside
    // elements.
    for (const Element& e : sheet.outside) {
        if (e.hasClass("caption")) caption = e.text;
    }
    // Frame 1 at 30 frames a second is 0.033 s. The count is that of the whole clip, not the
    // number of the last frame.
    EXPECT_EQ(caption, "walk & run.bvh  \xC2\xB7  frame 1  \xC2\xB7  0.033 s  \xC2\xB7  2 frames");
}

TEST(PoseSheet, LeavesOutJointsWithoutAFinitePositionAndTheirBones) {
    PosedSkeleton s = figure();
    // Frame 0, joint 4, three floats per joint: this points at LeftArm's x, and the next line
    // spoils only its y.
    float* leftArm = s.positions.data() + 4 * 3;
    leftArm[1] = std::nanf("");
    const Sheet sheet = parseSheet(renderPoseSheet(s, {}));
    // The top view does not use y at all, yet the joint must be missing there too: one coordinate
    // that is not finite drops the joint from every panel. Of the nine bones, seven remain.
    for (const Panel& panel : sheet.panels) {
        const auto at = markers(panel);
        EXPECT_EQ(at.size(), s.joints.size() - 1);
        EXPECT_EQ(at.count(4), 0u);
        // The bones into LeftArm and out of it to its end site are gone.
        EXPECT_EQ(withClass(panel, "line", "bone").size(), s.joints.size() - 3);
    }
}

// Far from the origin a small skeleton's grid step is below the spacing of
// doubles there: the sheet must still end, with a grid of a few lines.
TEST(PoseSheet, SkeletonsFarFromTheOriginGetAFiniteGrid) {
    // Each case is a root and its end site, `height` above it, placed at (x, z) on the ground
    // plane.
    struct Case {
        const char* what;
        float x, z, height;
    };
    // Both signs and both horizontal axes are covered. 3e38 is close to the largest float, about
    // 3.4e38, and that skeleton has no extent at all, so no scale can be derived from its size.
    const Case cases[] = {
        {"X at 4e15, 1 unit tall", 4e15f, 0, 1},
        {"Z at -4e15, 1 unit tall", 0, -4e15f, 1},
        {"X and Z at 1e30, 10 units tall", 1e30f, 1e30f, 10},
        {"X at 3e38, a point", 3e38f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PosedSkeleton s;
        s.joints = {{"Hips", -1, false}, {"Hips_End", 0, true}};
        s.positions = {c.x, 0, c.z, c.x, c.height, c.z};
        s.frameCount = 1;
        s.frameTime = 0.04;
        // The top view comes first, alone and last, so that it is checked both with and without
        // another panel sharing the sheet.
        for (const std::vector<View>& views : {std::vector<View>{View::Top, View::Front}, std::vector<View>{View::Top},
                                               std::vector<View>{View::Side, View::Top}}) {
            SheetOptions options;
            options.views = views;
            // Both renderers get the same skeleton. For the trajectory a single frame also means a
            // path without any length.
            for (const std::string& svg : {renderPoseSheet(s, options), renderTrajectorySheet(s, options)}) {
                const Sheet sheet = parseSheet(svg);
                for (const Panel& panel : sheet.panels) {
                    if (panel.view != "top") continue;
                    // An upper bound and not an exact count: it allows any sensible step but
                    // catches a grid that runs on.
                    EXPECT_LE(withClass(panel, "line", "grid").size(), 200u);
                }
            }
        }
    }
}

// Names and file names are bytes: those that are not UTF-8 are decoded as
// Latin-1, as the JSON output decodes them, so that the sheet stays XML.
TEST(PoseSheet, NamesThatAreNotUtf8AreWrittenAsLatin1) {
    // In Latin-1 each byte is one character: E9 becomes C3 A9 in UTF-8 and 80 becomes C2 80, the
    // bytes expected in the caption below.
    PosedSkeleton s = figure();
    s.fileName = "caf\xe9 \x80.bvh";
    // The literal is split because a hex escape takes every hex digit that follows, and the "f" of
    // "fte" is one.
    s.joints[1].label =
        "H\xfc"
        "fte";
    s.joints[2].label = "Kopf\xef\xbf\xbe";  // UTF-8, but U+FFFE is no XML character
    s.joints[4].label = "\xc3\xa9paule";     // UTF-8, kept
    SheetOptions options;
    options.labels = true;
    options.views = {View::Front};
    for (const bool trajectory : {false, true}) {
        const Sheet sheet = parseSheet(trajectory ? renderTrajectorySheet(s, options) : renderPoseSheet(s, options));
        std::string caption;
        for (const Element& e : sheet.outside) {
            // Picks the caption that holds the file name, so that another element of the same
            // class cannot take its place.
            if (e.hasClass("caption") && e.text.find(".bvh") != std::string::npos) caption = e.text;
        }
        // Only the start is compared, since the rest of the caption is not what this test is about
        // and may differ between the two sheets.
        EXPECT_EQ(caption.rfind("caf\xc3\xa9 \xc2\x80.bvh  \xC2\xB7  ", 0), 0u) << caption;
        if (trajectory) continue;
        std::vector<std::string> names;
        for (const Element* e : withClass(sheet.panels.at(0), "text", "label")) names.push_back(e->text);
        // The character XML cannot hold has become a question mark, while the name that was
        // already UTF-8 is unchanged and not encoded a second time.
        EXPECT_EQ(names, (std::vector<std::string>{"Hips",
                                                   "H\xc3\xbc"
                                                   "fte",
                                                   "Kopf?", "\xc3\xa9paule", "RightArm", "L_Foot"}));
    }
}

TEST(TrajectorySheet, DrawsEachRootsPathThroughEveryFrameColouredByTime) {
    // Two roots walking apart over 5 frames.
    PosedSkeleton s;
    // The roots are joints 0 and 2, so the second root's number is its joint index and not its
    // place among the roots.
    s.joints = {{"A", -1, false}, {"A_End", 0, true}, {"B", -1, false}, {"B_End", 2, true}};
    for (int f = 0; f < 5; ++f) {
        // Twelve floats a frame, root and end site of A and then of B. B's z grows with the square
        // of the frame, so its path bends: in frame 4 it stands at (-20, 90, 36), while A is at
        // (40, 90, 0).
        for (const float p : {10.0f * f, 90.0f, 0.0f, 10.0f * f, 100.0f, 0.0f, -5.0f * f, 90.0f, 20.0f + f * f,
                              -5.0f * f, 100.0f, 20.0f + f * f}) {
            s.positions.push_back(p);
        }
    }
    s.frameCount = 5;
    s.frameTime = 0.5;
    s.fileName = "two.bvh";
    const Sheet sheet = parseSheet(renderTrajectorySheet(s, {}));
    // With default options this sheet has the top view alone, unlike the pose sheet with its three
    // panels.
    ASSERT_EQ(sheet.panels.size(), 1u);
    const Panel& panel = sheet.panels[0];
    EXPECT_EQ(panel.view, "top");
    std::vector<std::pair<double, double>> plane, drawn;
    for (const int root : {0, 2}) {
        std::vector<const Element*> segments;
        for (const Element* e : withClass(panel, "line", "path")) {
            if (e->attributes.at("data-root") == std::to_string(root)) segments.push_back(e);
        }
        // Five frames are joined by four segments. Fatal, because the loop below indexes them.
        ASSERT_EQ(segments.size(), 4u) << "root " << root;
        // Only the first and last colours are compared: they must differ, whatever the colour
        // scale is.
        EXPECT_NE(segments.front()->attributes.at("stroke"), segments.back()->attributes.at("stroke"));
        for (int f = 0; f < 4; ++f) {
            // Segment f starts at frame f, so the four starts give frames 0 to 3, and the end of
            // the last segment, added after the loop, gives frame 4.
            plane.push_back(onPlane("top", s.position(f, root)));
            drawn.push_back({segments[f]->number("x1"), segments[f]->number("y1")});
            if (f > 0) {  // segments join up
                // The attributes are compared as text, so one segment must begin at exactly the
                // coordinates where the one before ended.
                EXPECT_EQ(segments[f]->attributes.at("x1"), segments[f - 1]->attributes.at("x2"));
                EXPECT_EQ(segments[f]->attributes.at("y1"), segments[f - 1]->attributes.at("y2"));
            }
        }
        plane.push_back(onPlane("top", s.position(4, root)));
        drawn.push_back({segments[3]->number("x2"), segments[3]->number("y2")});
    }
    // One fit over both roots' points, so the two paths must share one scale and one origin and
    // keep their distance from each other.
    const Fit fit = fitPlane(plane, drawn);
    EXPECT_GT(fit.scaleX, 0);
    EXPECT_NEAR(fit.scaleY, -fit.scaleX, 1e-3);
    EXPECT_LT(fit.worst, 0.01);
    std::string texts;
    // Joining the texts with a bar makes their order checkable: the start time must be followed
    // directly by the end time, and frame 4 x 0.5 s is 2.000 s.
    for (const Element& e : sheet.outside) texts += e.text + "|";
    EXPECT_NE(texts.find("0.000 s|2.000 s|"), std::string::npos) << texts;
}

TEST(Views, ParseLists) {
    struct Case {
        const char* list;
        std::vector<View> views;  // empty: rejected
    };
    // A view may be repeated. The empty list, a trailing comma, another letter case and an unknown
    // name are each refused, even when the names before them are good.
    const Case cases[] = {{"front,side,top", {View::Front, View::Side, View::Top}},
                          {"top", {View::Top}},
                          {"side,side", {View::Side, View::Side}},
                          {"", {}},
                          {"front,", {}},
                          {"Front", {}},
                          {"front,back", {}}};
    for (const Case& c : cases) {
        // Starts with one view in the list, which shows that a failed parse leaves it alone and
        // that a good one replaces it and does not append.
        std::vector<View> views{View::Front};
        // An empty string means success; otherwise it is the message to show.
        const std::string problem = parseViews(c.list, views);
        if (c.views.empty()) {
            EXPECT_FALSE(problem.empty()) << c.list;
            EXPECT_EQ(views, std::vector<View>{View::Front}) << "changed on failure: " << c.list;
        } else {
            EXPECT_EQ(problem, "") << c.list;
            EXPECT_EQ(views, c.views) << c.list;
        }
    }
}

TEST(BodySide, FollowsTheNames) {
    // A side comes from the word left or right in any letter case, or from a single L or R at the
    // start or end set off by a separator. An initial letter alone is not enough (Lower_Back,
    // Rump), nor is a letter in the middle (Thumb3_L_End) or one that is the whole name. A name
    // with both words is centre.
    const std::pair<const char*, BodySide> cases[] = {
        {"LeftArm", BodySide::Left},      {"mixamorig:LeftHand", BodySide::Left},
        {"L_Knee", BodySide::Left},       {"hand.L", BodySide::Left},
        {"RightUpLeg", BodySide::Right},  {"R_Hip", BodySide::Right},
        {"foot.R", BodySide::Right},      {"Hips", BodySide::Centre},
        {"Lower_Back", BodySide::Centre}, {"Rump", BodySide::Centre},
        {"Head.Low", BodySide::Centre},   {"LeftRight", BodySide::Centre},
        {"LeftArm_End", BodySide::Left},  {"Eye_L", BodySide::Left},
        {"Hand_r", BodySide::Right},      {"l-hip", BodySide::Left},
        {"r:Shoulder", BodySide::Right},  {"leftfoot", BodySide::Left},
        {"RIGHT HAND", BodySide::Right},  {"Thumb3_L_End", BodySide::Centre},
        {"Tail_", BodySide::Centre},      {"L", BodySide::Centre},
        {"Knee_Lo", BodySide::Centre}};
    for (const auto& [name, side] : cases) EXPECT_EQ(bodySideOf(name), side) << name;
}

TEST(BodySide, TakesAsfPrefixesWhereThePartnerIsAJoint) {
    // A bare l or r counts as a side only when the same name with the other letter is also a
    // joint: lfemur has rfemur, but lowerback has no partner. The pair lX and rX stays centre, so
    // a partner alone is not enough.
    const std::pair<const char*, BodySide> cases[] = {
        {"lfemur", BodySide::Left},      {"rfemur", BodySide::Right}, {"lhumerus", BodySide::Left},
        {"lowerback", BodySide::Centre}, {"root", BodySide::Centre},  {"lhand", BodySide::Centre},
        {"LeftFoot", BodySide::Left},    {"lX", BodySide::Centre},    {"rX", BodySide::Centre}};
    std::vector<PosedJoint> joints;
    // All of these are roots, so their sides can come only from the names and not from a parent.
    for (const auto& c : cases) joints.push_back({c.first, -1, false});
    joints.push_back({"rhumerus", -1, false});  // lhand has no rhand
    // End sites whose names say nothing are on their joints' sides.
    const int rightHumerus = static_cast<int>(joints.size()) - 1;
    joints.push_back({"rhumerus_End", rightHumerus, true});
    joints.push_back({"Thumb3_L_End", 0, true});  // under lfemur, on its side
    joints.push_back({"Tip", 0, false});          // a joint, not an end site: the centre
    // The sides are worked out for the whole list at once, because partners and parents have to be
    // looked up in it.
    const std::vector<BodySide> sides = bodySidesOf(joints);
    ASSERT_EQ(sides.size(), joints.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sides[i], cases[i].second) << cases[i].first;
    // The last three entries are the ones added above: an end site under rhumerus, one under
    // lfemur, and an ordinary joint that does not take its parent's side.
    EXPECT_EQ(sides[sides.size() - 3], BodySide::Right);
    EXPECT_EQ(sides[sides.size() - 2], BodySide::Left);
    EXPECT_EQ(sides[sides.size() - 1], BodySide::Centre);
}

TEST(GroundHeight, IsTheOriginNearTheSkeletonElseItsLowestPoint) {
    // The arguments are the skeleton's lowest and highest point. At (20, 180) the height is 160
    // and the origin only 20 below, so the ground stays at 0; at (150, 180) the height is 30 and
    // the origin 150 below, so the ground moves up to 150.
    EXPECT_EQ(groundHeight(0, 180), 0.0);
    EXPECT_EQ(groundHeight(-3, 170), 0.0);
    EXPECT_EQ(groundHeight(20, 180), 0.0);        // 0 within one height below
    EXPECT_EQ(groundHeight(150, 180), 150.0);     // 0 five heights below
    EXPECT_EQ(groundHeight(1000, 1180), 1000.0);  // far above the origin
    // The origin can also lie too far above: the skeleton is 100 high and ends 800 below 0.
    EXPECT_EQ(groundHeight(-900, -800), -900.0);
}

// Each digit adds six bits, and a byte is taken whenever eight or more are waiting. For "TW", 19
// and 22 make 1238 in twelve bits; shifted right by 4 that is 77, the letter M, with four bits
// left over.
std::vector<unsigned char> fromBase64(const std::string& text) {
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // Padding or any other character ends the text, and the leftover bits are dropped.
        if (c == '=' || !at) break;
        bits = bits << 6 | static_cast<std::uint32_t>(at - digits);
        // The cast keeps the low eight bits, so bits already handed out may stay in `bits` until
        // they are shifted off the top.
        if ((count += 6) >= 8) out.push_back(static_cast<unsigned char>(bits >> (count -= 8)));
    }
    return out;
}

TEST(PlayerPositions, UnpackToTheSameBits) {
    // Lengths that leave each remainder of base64's groups of three bytes,
    // and values a float can hold that text could not: NaN, infinities, -0.
    const std::size_t stride = 6;
    // No frames, a first frame alone, a few and many: the empty clip and the clip without a second
    // frame have to unpack as well.
    for (const std::size_t frames : {0u, 1u, 3u, 50u}) {
        std::vector<float> positions;
        // Frame 0 unpacks without a frame before it: its first value is no zero.
        for (std::size_t i = 0; i < frames * stride; ++i) positions.push_back(std::cos(0.1f * i) * 100.0f - 7.5f);
        if (frames > 0) {
            ASSERT_NE(positions[0], 0.0f);
        }
        // All four values sit in frame 0, so where frames are stored as differences, frame 1 has
        // to be restored against them.
        if (frames > 1) {
            positions[1] = std::nanf(""), positions[2] = INFINITY, positions[3] = -INFINITY, positions[4] = -0.0f;
        }
        std::vector<unsigned char> bytes = fromBase64(encodePositions(positions, stride));
        std::vector<std::uint32_t> words(positions.size());
        // The encoding's name decides how to unpack, so the test follows whichever of the two
        // forms encodePositions reports.
        if (std::string(positionEncoding()) == "deflate-xor-shuffle") {
            std::vector<unsigned char> planes(positions.size() * 4);
            // zlib reads this as the room available and overwrites it with the length it wrote,
            // which must then be exactly four bytes per value.
            uLongf size = static_cast<uLongf>(planes.size());
            ASSERT_EQ(uncompress(planes.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
            ASSERT_EQ(size, planes.size());
            const std::size_t n = positions.size();
            for (std::size_t i = 0; i < n; ++i) {
                // The bytes are stored by significance: the lowest byte of every value, then the
                // second byte of every value, and so on. With 18 values, the bytes of value 7 are
                // at 7, 25, 43 and 61. The top byte is widened before its shift because it could
                // reach the sign bit of an int.
                words[i] = planes[i] | planes[n + i] << 8 | planes[2 * n + i] << 16 |
                           static_cast<std::uint32_t>(planes[3 * n + i]) << 24;
                // Each word holds the difference in bits from the same value one frame earlier.
                // That word must already be restored, so the loop has to run upwards; the first
                // frame is stored as it is.
                if (i >= stride) words[i] ^= words[i - stride];
            }
        } else {
            // The plain form is the floats themselves, four bytes each, lowest byte first.
            ASSERT_EQ(bytes.size(), positions.size() * 4);
            for (std::size_t i = 0; i < positions.size(); ++i) {
                words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                           static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
            }
        }
        for (std::size_t i = 0; i < positions.size(); ++i) {
            std::uint32_t expected;
            // Compares bits and not floats, because NaN is unequal to itself and -0 equals 0.
            std::memcpy(&expected, &positions[i], 4);
            ASSERT_EQ(words[i], expected) << "value " << i << " of " << frames << " frames";
        }
    }
}

TEST(PlayerPage, IsSelfContainedAndKeepsNamesInsideItsData) {
    PosedSkeleton s = figure();
    // The two names hold three closing script tags between them, so any that reached the page
    // unescaped would raise the count checked below.
    s.fileName = "</script><b>x</b>.bvh";
    s.joints[2].label = "</script><script>alert(1)</script>";
    const std::string page = renderPlayer(s);
    // Nothing to fetch: no addresses, no script or style sources, no links.
    for (const char* outside : {"http:", "https:", "src=", "<link", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_EQ(page.find("{{"), std::string::npos) << "a placeholder left unfilled";
    // The page's own two scripts close; no name closes one early.
    std::size_t closes = 0;
    // Counts the closing tags without their final bracket, as browsers also end a script at
    // "</script" followed by a space or slash.
    for (std::size_t at = page.find("</script"); at != std::string::npos; at = page.find("</script", at + 1)) ++closes;
    EXPECT_EQ(closes, 2u);
    // In the title the name is HTML text, so its brackets are written as entities, unlike inside
    // the JSON data.
    EXPECT_NE(page.find("<title>&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;.bvh"), std::string::npos);
}

// "<!--" followed by "<script" would hold the data's script element open
// past its end tag, swallowing the player's code; "</script" would close it
// early. No "<" can reach the data: JSON writes it as \u003c.
TEST(PlayerPage, NoNameOpensOrClosesAnElementInsideTheData) {
    PosedSkeleton s = figure();
    s.fileName = "<!--<script>.bvh";
    // One label opens a comment and a script, the other closes a script and opens a comment, so
    // both ways of upsetting the page are tried.
    s.joints[2].label = "<!--<script>";
    s.joints[4].label = "</script><!--";
    const std::string page = renderPlayer(s);
    const std::string open = "<script type=\"application/json\" id=\"kinetra-data\">";
    const std::size_t start = page.find(open);
    ASSERT_NE(start, std::string::npos);
    // The first closing tag after the opening one is where a browser would end the data, so the
    // text between them is what the player gets to parse.
    const std::size_t end = page.find("</script>", start);
    ASSERT_NE(end, std::string::npos);
    const std::string data = page.substr(start + open.size(), end - start - open.size());
    // No name check here, only the character: without any "<" in the data, no tag or comment can
    // begin there.
    EXPECT_EQ(data.find('<'), std::string::npos) << data.substr(0, 300);
    // Raw strings, so the backslash is searched for literally. Only "<" is escaped; ">" stays as
    // it is.
    EXPECT_NE(data.find(R"("file":"\u003c!--\u003cscript>.bvh")"), std::string::npos) << data.substr(0, 300);
    EXPECT_NE(data.find(R"("label":"\u003c!--\u003cscript>")"), std::string::npos);
    EXPECT_NE(data.find(R"("label":"\u003c/script>\u003c!--")"), std::string::npos);
    // The player's code follows the data whole.
    EXPECT_EQ(page.find("<script>", end), end + std::string("</script>\n").size());
}

}  // namespace
