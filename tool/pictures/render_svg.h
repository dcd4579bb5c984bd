// SVG sheets of a posed skeleton: one panel per orthographic view, or the
// roots' paths over the whole take.
#ifndef KINETRA_TOOL_PICTURES_RENDER_SVG_H
#define KINETRA_TOOL_PICTURES_RENDER_SVG_H

#include <string>
#include <vector>

#include "pictures/posed_skeleton.h"
#include "pictures/views.h"

namespace kinetra_tool {

struct SheetOptions {
    int frame = 0;  // within [0, frameCount)
    std::vector<View> views{View::Front, View::Side, View::Top};
    bool labels = false;  // write each joint's name beside it
    int width = 960;      // of the whole sheet, in pixels
    int height = 420;
};

// The skeleton at `options.frame`, side by side in each of `options.views`,
// all at one scale, with a caption naming the file, frame, time and frame
// count. Bones are <line class="bone ..."> and joints <circle> elements
// (classes "joint", "end-site", "root"), each with data-joint = the
// joint's index; joints whose position is not finite are left out.
std::string renderPoseSheet(const PosedSkeleton& skeleton, const SheetOptions& options);

// Each root's path over all frames in the top view, coloured from the first
// frame's time to the last's, over the skeleton at `options.frame`.
std::string renderTrajectorySheet(const PosedSkeleton& skeleton, const SheetOptions& options);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_RENDER_SVG_H
