/*
 * Works out body sides from joint names, and the height of the ground from a range of heights.
 * bodySideOf judges a label by itself; bodySidesOf starts from that answer and adds the rules that
 * need the whole list, a partner's label and the parent's side.
 */
#include "pictures/posed_skeleton.h"

#include <unordered_set>

namespace kinetra_tool {

namespace {

bool separator(char c) { return c == '_' || c == '.' || c == '-' || c == ':' || c == ' '; }

// "L"/"R" in either case as a prefix before a separator ("L_Knee",
// "r.hip") or as a suffix after one ("hand.L", "Eye_R").
bool sideLetter(const std::string& label, char upper) {
    const char lower = static_cast<char>(upper - 'A' + 'a');
    const auto letter = [&](char c) { return c == upper || c == lower; };
    const std::size_t n = label.size();
    // The length test comes first because the others read the second and the second-last
    // character. "L_Knee" matches at the front and "hand.L" at the back, while "Lhand" has no
    // separator and does not.
    return n >= 2 && ((letter(label[0]) && separator(label[1])) || (letter(label[n - 1]) && separator(label[n - 2])));
}

}  // namespace

BodySide bodySideOf(const std::string& label) {
    const bool left = label.find("Left") != std::string::npos || label.find("left") != std::string::npos ||
                      label.find("LEFT") != std::string::npos || sideLetter(label, 'L');
    const bool right = label.find("Right") != std::string::npos || label.find("right") != std::string::npos ||
                       label.find("RIGHT") != std::string::npos || sideLetter(label, 'R');
    if (left == right) return BodySide::Centre;  // neither, or a name that says both
    return left ? BodySide::Left : BodySide::Right;
}

std::vector<BodySide> bodySidesOf(const std::vector<PosedJoint>& joints) {
    // Collected before the main loop, since a partner may come later in the list than the joint
    // that looks for it.
    std::unordered_set<std::string> labels;
    for (const PosedJoint& joint : joints) labels.insert(joint.label);
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::vector<BodySide> sides;
    sides.reserve(joints.size());
    for (const PosedJoint& joint : joints) {
        BodySide side = bodySideOf(joint.label);
        const std::string& label = joint.label;
        // Tried only while the name has given no side. "lfemur" becomes left if "rfemur" is in the
        // set; "lThigh" is passed over because its second letter is a capital.
        if (side == BodySide::Centre && label.size() > 1 && (label[0] == 'l' || label[0] == 'r') && lower(label[1]) &&
            labels.count((label[0] == 'l' ? "r" : "l") + label.substr(1))) {
            side = label[0] == 'l' ? BodySide::Left : BodySide::Right;
        }
        // An end site whose name says nothing ("Eye_L_End") is on its joint's side.
        if (side == BodySide::Centre && joint.endSite && joint.parent >= 0 &&
            static_cast<std::size_t>(joint.parent) < sides.size()) {
            side = sides[static_cast<std::size_t>(joint.parent)];
        }
        sides.push_back(side);
    }
    return sides;
}

// The SVG output uses these words as CSS classes, so they must match the style sheet there.
const char* bodySideName(BodySide side) {
    switch (side) {
    case BodySide::Left: return "left";
    case BodySide::Right: return "right";
    case BodySide::Centre: break;
    }
    return "centre";
}

double groundHeight(double minY, double maxY) {
    const double height = maxY - minY;
    // With joints from 0.1 to 1.8 the height is 1.7 and 0 lies between -1.6 and 3.5, so the ground
    // is 0. From 10 to 12 the range reaches down only to 8, and the ground is 10.
    return (minY - height <= 0.0 && 0.0 <= maxY + height) ? 0.0 : minY;
}

}  // namespace kinetra_tool
