// A posed skeleton as the pictures draw it: joints in file order with their
// parents, and every frame's world positions.
#ifndef KINETRA_TOOL_PICTURES_POSED_SKELETON_H
#define KINETRA_TOOL_PICTURES_POSED_SKELETON_H

#include <string>
#include <vector>

namespace kinetra_tool {

// Which side of the body a joint's name puts it on.
enum class BodySide { Centre, Left, Right };

// "Left" (or "left", "LEFT") anywhere in the name, or "L"/"l" as a prefix
// before or a suffix after one of "_", ".", "-", ":", " " ("L_Knee",
// "hand.L", "Eye_l"), and the same with Right/R, name a side; any other
// name (or one that says both) is the centre.
BodySide bodySideOf(const std::string& label);
const char* bodySideName(BodySide side);  // "centre", "left", "right"

struct PosedJoint;

// Every joint's side: bodySideOf its label, and besides that ASF's
// lower-case "l"/"r" prefix before a lower-case letter ("lfemur",
// "rhumerus") where the partner, the same name with the other prefix, is
// also a joint's label ("lowerback" has no "rowerback": the centre). An end
// site whose name gives no side is on its parent's.
std::vector<BodySide> bodySidesOf(const std::vector<PosedJoint>& joints);

struct PosedJoint {
    std::string label;
    int parent = -1;  // index of the parent joint, -1 for a root
    bool endSite = false;
};

struct PosedSkeleton {
    std::vector<PosedJoint> joints;  // parents come before their children
    std::vector<float> positions;    // frameCount x joints x (x, y, z)
    int frameCount = 0;
    double frameTime = 0.0;
    std::string fileName;

    const float* position(int frame, int joint) const {
        return positions.data() +
               (static_cast<std::size_t>(frame) * joints.size() + static_cast<std::size_t>(joint)) * 3;
    }
};

// The height at which the pictures draw the ground: the file's Y = 0 when it
// lies within one skeleton height of the joints' range [minY, maxY], else
// the lowest joint's height (for files placed far from their origin).
double groundHeight(double minY, double maxY);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_POSED_SKELETON_H
