/*
 * Names the views, parses lists of them and projects points onto their planes by picking two
 * coordinates and flipping signs where needed.
 */
#include "pictures/views.h"

namespace kinetra_tool {

const char* viewName(View view) {
    switch (view) {
    case View::Side: return "side";
    case View::Top: return "top";
    case View::Front: break;
    }
    return "front";
}

// Items must match exactly, without spaces; duplicates and order are kept. `views` is assigned
// only once the whole list has parsed.
std::string parseViews(const std::string& list, std::vector<View>& views) {
    std::vector<View> parsed;
    // The "<=" lets an empty last item through to be rejected: "front," fails, as does "".
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item == "front") parsed.push_back(View::Front);
        else if (item == "side") parsed.push_back(View::Side);
        else if (item == "top") parsed.push_back(View::Top);
        else return "unknown view '" + item + "' (views are front, side, top)";
    }
    views = parsed;
    return "";
}

ViewPoint project(View view, const float* p) {
    switch (view) {
    case View::Side: return {-static_cast<double>(p[2]), p[1]};  // looking along -X, -Z is to the right
    case View::Top: return {p[0], -static_cast<double>(p[2])};   // looking down, -Z is up the page
    case View::Front: break;
    }
    return {p[0], p[1]};
}

}  // namespace kinetra_tool
