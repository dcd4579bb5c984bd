#include "pictures/posed_skeleton.h"

#include <unordered_set>

namespace kinetra_tool {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

BodySide bodySideOf(const std::string& label) {
    const bool left = label.find("Left") != std::string::npos || startsWith(label, "L_") || endsWith(label, ".L");
    const bool right = label.find("Right") != std::string::npos || startsWith(label, "R_") || endsWith(label, ".R");
    if (left == right) return BodySide::Centre;  // neither, or a name that says both
    return left ? BodySide::Left : BodySide::Right;
}

std::vector<BodySide> bodySidesOf(const std::vector<PosedJoint>& joints) {
    std::unordered_set<std::string> labels;
    for (const PosedJoint& joint : joints) labels.insert(joint.label);
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::vector<BodySide> sides;
    sides.reserve(joints.size());
    for (const PosedJoint& joint : joints) {
        BodySide side = bodySideOf(joint.label);
        const std::string& label = joint.label;
        if (side == BodySide::Centre && label.size() > 1 && (label[0] == 'l' || label[0] == 'r') && lower(label[1]) &&
            labels.count((label[0] == 'l' ? "r" : "l") + label.substr(1))) {
            side = label[0] == 'l' ? BodySide::Left : BodySide::Right;
        }
        sides.push_back(side);
    }
    return sides;
}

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
    return (minY - height <= 0.0 && 0.0 <= maxY + height) ? 0.0 : minY;
}

}  // namespace kinetra_tool
