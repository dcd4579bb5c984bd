// Orthographic views of the file's space, Y up: front looks along -Z, side
// along -X, top down along -Y (with -Z up the page).
#ifndef KINETRA_TOOL_PICTURES_VIEWS_H
#define KINETRA_TOOL_PICTURES_VIEWS_H

#include <string>
#include <vector>

namespace kinetra_tool {

enum class View { Front, Side, Top };

const char* viewName(View view);  // "front", "side", "top"

// Parses a comma-separated list such as "front,side,top" into `views`.
// Returns "" on success, else what is wrong with the list.
std::string parseViews(const std::string& list, std::vector<View>& views);

// A point on a view's plane: x to the right, y up.
struct ViewPoint {
    double x, y;
};

ViewPoint project(View view, const float* position);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_VIEWS_H
