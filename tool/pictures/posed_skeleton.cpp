#include "pictures/posed_skeleton.h"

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
