/*
 * Builds two kinds of sheet as SVG text: a pose seen in one panel per view, and the paths of the
 * roots seen from above. Both lay out their panels, grow each panel's box around the points to be
 * drawn, fit a common scale and only then convert points to sheet places. The boxes must therefore
 * be complete before fitScale, and the scale set before toSheet is used. SVG paints in document
 * order, so the order in which strings are joined decides what covers what. Positions that are not
 * finite are left out.
 */
#include "pictures/render_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "output/record_output.h"

namespace kinetra_tool {

namespace {

// Margin on each side of a drawing area, in sheet units; the title strip lies above that area and
// the caption strip along the bottom of the sheet.
constexpr double panelPadding = 18.0;
constexpr double titleHeight = 18.0;
constexpr double captionHeight = 28.0;
// Paths longer than this are drawn through every n-th frame.
constexpr int maxPathSegments = 2000;
// A grid has about eight lines each way; more can only come from a scale
// that rounding has broken.
constexpr int maxGridLines = 64;

// Two decimals are fine enough for sheet units and keep the file small; 12.3 is written as 12.30.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Names and file names are bytes: each decoded as the JSON output decodes
// it (by itself, before it joins other text), so that the sheet is always
// well-formed UTF-8.
std::string xmlText(const std::string& bytes) {
    const std::string text = utf8Text(bytes);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going byte by byte is enough: the characters replaced here are ASCII, which never occurs
        // inside a longer UTF-8 sequence.
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab and newline, and U+FFFE and
            // U+FFFF, are not allowed in XML 1.0.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
                out += '?';
            } else if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
                out += '?';
                // The loop adds the third step, so the three bytes of the sequence become a single
                // question mark.
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Asks for all three coordinates, although a view draws only two of them.
bool finite(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

struct Box {
    // Starts inside out, with the minimum at infinity and the maximum at minus infinity, so the
    // first point sets both and empty() can tell that none came. A single point gives a box of no
    // size, which is not empty. The other members are initialised from minX, so it has to be
    // declared first.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    void add(ViewPoint p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    bool empty() const { return minX > maxX; }
};

// A panel's place on the sheet and the box of the view's plane drawn in it.
struct Panel {
    View view;
    double left, top, width, height;  // the drawing area, below the title
    Box box;
    double scale = 1.0;
    // Puts the centre of the box at the centre of the drawing area. Y is subtracted because sheet
    // coordinates grow downwards. With left 18, width 200, a box from 0 to 2 and scale 50, x = 2
    // lands at 18 + 100 + 50 = 168.
    ViewPoint toSheet(ViewPoint p) const {
        const double centreX = box.empty() ? 0.0 : (box.minX + box.maxX) / 2;
        const double centreY = box.empty() ? 0.0 : (box.minY + box.maxY) / 2;
        return {left + width / 2 + (p.x - centreX) * scale, top + height / 2 - (p.y - centreY) * scale};
    }
};

// Lays `views` out side by side over the sheet above the caption.
std::vector<Panel> layOut(const std::vector<View>& views, const SheetOptions& options) {
    std::vector<Panel> panels;
    const double panelWidth = static_cast<double>(options.width) / static_cast<double>(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        // The values follow the order of Panel's members. On a sheet 800 wide with two views each
        // gets 400, so the second drawing area starts at 418 and is 364 wide. The box stays empty
        // and the scale 1 until they are worked out.
        panels.push_back({views[i],
                          static_cast<double>(i) * panelWidth + panelPadding,
                          titleHeight + panelPadding,
                          panelWidth - 2 * panelPadding,
                          options.height - captionHeight - titleHeight - 2 * panelPadding,
                          {}});
    }
    return panels;
}

// One scale for all panels, the largest that fits every panel's box.
void fitScale(std::vector<Panel>& panels) {
    double scale = std::numeric_limits<double>::infinity();
    for (const Panel& panel : panels) {
        // An empty box has infinite bounds, so its size would mean nothing.
        if (panel.box.empty()) continue;
        const double boxWidth = panel.box.maxX - panel.box.minX, boxHeight = panel.box.maxY - panel.box.minY;
        // A box without extent in one direction sets no limit there, which also avoids dividing by
        // zero. The floor of 1 keeps the scale positive when the margins use up the whole panel.
        // An area 364 wide over a box 2 wide allows 182, and one 400 high over a box 1.6 high
        // allows 250, so 182 is kept.
        if (boxWidth > 0) scale = std::min(scale, std::max(panel.width, 1.0) / boxWidth);
        if (boxHeight > 0) scale = std::min(scale, std::max(panel.height, 1.0) / boxHeight);
    }
    // Reached when no box has any extent, such as a lone joint.
    if (!std::isfinite(scale)) scale = 1.0;
    for (Panel& panel : panels) panel.scale = scale;
}

// A step of 1, 2 or 5 times a power of ten near `span` / 8.
double gridStep(double span) {
    const double rough = span / 8;
    // Written as a negation so that NaN is caught together with zero and negative spans.
    if (!(rough > 0) || !std::isfinite(rough)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // A span of 30 gives 3.75, for which 1 and 2 are too small and 5 is taken. A span of 60 gives
    // 7.5, above all three, and falls through to 10.
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10 * power;
}

// The class names must match those written by the functions below and by bodySideName. The path
// rule sets no stroke colour, because a rule here would override the stroke attribute that gives
// each segment its colour.
const char* const style =
    "<style>\n"
    "  .sheet { fill: #ffffff; }\n"
    "  .panel-frame { fill: #f7f7f5; stroke: #d0d0cc; }\n"
    "  .title { font: 12px sans-serif; fill: #666666; }\n"
    "  .caption { font: 13px sans-serif; fill: #222222; }\n"
    "  .label { font: 9px sans-serif; fill: #333333; }\n"
    "  .ground { stroke: #8c7b5a; stroke-width: 1.5; }\n"
    "  .grid { stroke: #e0e0dc; stroke-width: 1; }\n"
    "  .bone { stroke-width: 2.5; stroke-linecap: round; }\n"
    "  .bone.centre { stroke: #4a4a4a; }\n"
    "  .bone.left { stroke: #1f6fd1; }\n"
    "  .bone.right { stroke: #d1391f; }\n"
    "  .joint { fill: #ffffff; stroke: #222222; stroke-width: 1.2; }\n"
    "  .end-site { fill: none; stroke: #222222; stroke-width: 1; }\n"
    "  .root { fill: #f0b400; stroke: #222222; stroke-width: 1.5; }\n"
    "  .faint { opacity: 0.3; }\n"
    "  .path { stroke-width: 2; stroke-linecap: round; }\n"
    "  .path-start, .path-end { stroke: #222222; stroke-width: 1; }\n"
    "</style>\n";

// The view box equals the sheet's size, so one unit is one pixel. The svg element is left open for
// the caller to close, and the background comes first so that it lies under everything.
std::string sheetStart(const SheetOptions& options) {
    const std::string w = std::to_string(options.width), h = std::to_string(options.height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n" + style + "<rect class=\"sheet\" width=\"" +
           w + "\" height=\"" + h + "\"/>\n";
}

// `extra` goes in as it is: it must start with a space and hold finished, escaped attributes.
std::string line(const char* cssClass, ViewPoint a, ViewPoint b, const std::string& extra = "") {
    return std::string("<line class=\"") + cssClass + "\" x1=\"" + number(a.x) + "\" y1=\"" + number(a.y) + "\" x2=\"" +
           number(b.x) + "\" y2=\"" + number(b.y) + "\"" + extra + "/>\n";
}

std::string panelStart(const Panel& panel) {
    // Undoes the margins added by layOut to get back to the panel's outer corner. The frame is
    // inset by 4 on each side, so a panel 400 wide gets a frame 392 wide. The group is left open,
    // and the caller has to close it.
    const double outerLeft = panel.left - panelPadding, outerTop = panel.top - panelPadding - titleHeight;
    return std::string("<g class=\"panel\" data-view=\"") + viewName(panel.view) +
           "\">\n<rect class=\"panel-frame\" x=\"" + number(outerLeft + 4) + "\" y=\"" + number(outerTop + 4) +
           "\" width=\"" + number(panel.width + 2 * panelPadding - 8) + "\" height=\"" +
           number(panel.height + 2 * panelPadding + titleHeight - 8) + "\"/>\n<text class=\"title\" x=\"" +
           number(outerLeft + 12) + "\" y=\"" + number(outerTop + 20) + "\">" + viewName(panel.view) + "</text>\n";
}

// Calls `draw` with each multiple of `step` from `low` to `high`, at most
// maxGridLines of them. The lines are counted rather than stepped to: far
// from the origin a step can be smaller than the spacing of doubles there,
// where adding it would leave the place as it was.
template <typename Draw>
void gridLines(double low, double high, double step, Draw draw) {
    // From -3.2 to 7.9 with step 2, `first` is -1 and the count is 3 + 1 + 1 = 5, giving lines at
    // -2, 0, 2, 4 and 6.
    const double first = std::ceil(low / step), count = std::floor(high / step) - first + 1;
    // Covers a range that holds no multiple as well as NaN bounds.
    if (!(count >= 1)) return;
    // Capped while still a double, since converting a huge count to int would be undefined.
    const int lines = static_cast<int>(std::min(count, static_cast<double>(maxGridLines)));
    // NaN equals nothing, so the first line is always drawn.
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < lines; ++i) {
        const double at = (first + i) * step;
        if (at == previous) continue;  // steps below the spacing of doubles fall on one place
        previous = at;
        draw(at);
    }
}

// The ground line across a front or side panel, or a grid over the top one.
std::string groundOrGrid(const Panel& panel, double ground) {
    // The 4 is the inset of the panel's frame, so the lines end at its edge.
    const double left = panel.left - panelPadding + 4, right = panel.left + panel.width + panelPadding - 4;
    if (panel.view != View::Top) {
        const double y = panel.toSheet({0, ground}).y;
        return line("ground", {left, y}, {right, y});
    }
    std::string out;
    const double top = panel.top - panelPadding + 4, bottom = panel.top + panel.height + panelPadding - 4;
    // NaN for an empty box, which makes gridLines draw nothing.
    const double centreX = (panel.box.minX + panel.box.maxX) / 2, centreY = (panel.box.minY + panel.box.maxY) / 2;
    // Divided by the scale to turn sheet distances into distances in the view's plane.
    const double halfWidth = (right - left) / 2 / panel.scale, halfHeight = (bottom - top) / 2 / panel.scale;
    // One step for both directions keeps the cells square; it is chosen from the longer side.
    const double step = gridStep(2 * std::max(halfWidth, halfHeight));
    gridLines(centreX - halfWidth, centreX + halfWidth, step, [&](double x) {
        const double sheetX = panel.toSheet({x, 0}).x;
        out += line("grid", {sheetX, top}, {sheetX, bottom});
    });
    gridLines(centreY - halfHeight, centreY + halfHeight, step, [&](double y) {
        const double sheetY = panel.toSheet({0, y}).y;
        out += line("grid", {left, sheetY}, {right, sheetY});
    });
    return out;
}

// Bones, then joint markers over them, roots over the joints that share
// their place, then names over everything.
std::string skeletonAt(const PosedSkeleton& skeleton, int frame, const Panel& panel, bool labels) {
    // Filled in a single pass over the joints and joined at the end in painting order.
    std::string bones, markers, rootMarkers, names;
    const std::vector<BodySide> sides = bodySidesOf(skeleton.joints);
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        const PosedJoint& joint = skeleton.joints[j];
        const float* p = skeleton.position(frame, static_cast<int>(j));
        // Such a joint gets no marker or name, and the bones to its children are dropped by the
        // test on `q` below.
        if (!finite(p)) continue;
        const ViewPoint at = panel.toSheet(project(panel.view, p));
        const std::string index = " data-joint=\"" + std::to_string(j) + "\"";
        if (joint.parent >= 0) {
            const float* q = skeleton.position(frame, joint.parent);
            if (finite(q)) {
                // A bone runs from the parent to this joint and takes this joint's side, so the
                // bone from a central hip to a left leg is coloured left.
                const std::string cssClass = std::string("bone ") + bodySideName(sides[j]);
                bones += line(cssClass.c_str(), panel.toSheet(project(panel.view, q)), at, index);
            }
        }
        // Being a root is tested first, so it wins over being an end site, here and for the
        // radius.
        const char* kind = joint.parent < 0 ? "root" : joint.endSite ? "end-site" : "joint";
        const char* radius = joint.parent < 0 ? "5" : joint.endSite ? "2.5" : "3";
        (joint.parent < 0 ? rootMarkers : markers) += std::string("<circle class=\"") + kind + "\" cx=\"" +
                                                      number(at.x) + "\" cy=\"" + number(at.y) + "\" r=\"" + radius +
                                                      "\"" + index + "/>\n";
        if (labels && !joint.endSite) {
            names += "<text class=\"label\" x=\"" + number(at.x + 5) + "\" y=\"" + number(at.y - 4) + "\">" +
                     xmlText(joint.label) + "</text>\n";
        }
    }
    return bones + markers + rootMarkers + names;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

std::string caption(const SheetOptions& options, const std::string& text) {
    return "<text class=\"caption\" x=\"" + number(panelPadding) + "\" y=\"" +
           number(options.height - captionHeight / 2 + 5) + "\">" + xmlText(text) + "</text>\n";
}

std::string plural(int count, const char* noun) { return std::to_string(count) + " " + noun + (count == 1 ? "" : "s"); }

// The lowest and highest Y of the frame's joints; NaNs where none is finite.
std::pair<double, double> heightRange(const PosedSkeleton& skeleton, int frame) {
    // NaN stands for "none yet" and is tested for explicitly, because std::min(low, y) would keep
    // a NaN in its first place.
    double low = std::numeric_limits<double>::quiet_NaN(), high = low;
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        const float* p = skeleton.position(frame, static_cast<int>(j));
        if (!finite(p)) continue;
        low = std::isnan(low) ? p[1] : std::min(low, static_cast<double>(p[1]));
        high = std::isnan(high) ? p[1] : std::max(high, static_cast<double>(p[1]));
    }
    return {low, high};
}

void addFrame(const PosedSkeleton& skeleton, int frame, Panel& panel) {
    // Only widens the panel's box, so it can follow other points that were added before.
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        const float* p = skeleton.position(frame, static_cast<int>(j));
        if (finite(p)) panel.box.add(project(panel.view, p));
    }
}

// A colour from dark blue (0) through green to yellow (1) for time.
std::string timeColour(double t) {
    static const int stops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    const double at = std::clamp(t, 0.0, 1.0) * 4;
    // Held at 3 so that t = 1 blends fully into the last stop instead of reading past it. For t =
    // 0.5, `at` is 2 and the blend 0, which gives the middle stop, #21918c.
    const int i = std::min(3, static_cast<int>(at));
    const double f = at - i;
    char text[8];
    int rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<int>(std::lround(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f));
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

}  // namespace

// options.frame must be a frame of the skeleton, since position() does not check its index.
std::string renderPoseSheet(const PosedSkeleton& skeleton, const SheetOptions& options) {
    std::vector<Panel> panels = layOut(options.views, options);
    const auto [low, high] = heightRange(skeleton, options.frame);
    // Without a finite joint the range is NaN, and groundHeight would hand that on to the ground
    // line.
    const double ground = std::isnan(low) ? 0.0 : groundHeight(low, high);
    for (Panel& panel : panels) {
        addFrame(skeleton, options.frame, panel);
        // Takes in the ground line without widening the box, by reusing its left edge. The top
        // view looks along the height and needs no ground.
        if (panel.view != View::Top && !panel.box.empty()) panel.box.add({panel.box.minX, ground});
    }
    fitScale(panels);
    std::string out = sheetStart(options);
    for (const Panel& panel : panels) {
        out += panelStart(panel) + groundOrGrid(panel, ground) +
               skeletonAt(skeleton, options.frame, panel, options.labels) + "</g>\n";
    }
    // The name is decoded before it is joined: a Latin-1 name would otherwise make the whole
    // caption invalid UTF-8, and the dots would be decoded byte by byte with it.
    out += caption(options, utf8Text(skeleton.fileName) + "  \xC2\xB7  frame " + std::to_string(options.frame) +
                                "  \xC2\xB7  " + seconds(options.frame * skeleton.frameTime) + "  \xC2\xB7  " +
                                plural(skeleton.frameCount, "frame"));
    return out + "</svg>\n";
}

std::string renderTrajectorySheet(const PosedSkeleton& skeleton, const SheetOptions& options) {
    std::vector<Panel> panels = layOut({View::Top}, options);
    // A reference into the vector, so the scale that fitScale sets later is seen through it;
    // nothing may be added to `panels` meanwhile.
    Panel& panel = panels.front();
    std::vector<int> roots;
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        if (skeleton.joints[j].parent < 0) roots.push_back(static_cast<int>(j));
    }
    const long long frameCount = skeleton.frameCount;
    // Division rounded up, in long long so that the sum cannot overflow: 4500 frames give 6499 /
    // 2000 = 3, so every third frame is used.
    const long long step = std::max(1LL, (frameCount + maxPathSegments - 1) / maxPathSegments);
    std::vector<int> frames;
    for (long long f = 0; f < frameCount; f += step) frames.push_back(static_cast<int>(f));
    // Adds the last frame when the step misses it, so that the path ends where the motion does:
    // with 4500 frames the steps stop at 4497 and 4499 is added. The count is tested first because
    // back() needs an entry.
    if (skeleton.frameCount > 0 && frames.back() != skeleton.frameCount - 1) frames.push_back(skeleton.frameCount - 1);
    for (const int root : roots) {
        for (const int f : frames) {
            const float* p = skeleton.position(f, root);
            if (finite(p)) panel.box.add(project(View::Top, p));
        }
    }
    // The faint skeleton reaches beyond the root paths, so it has to be in the box before the
    // scale is fitted.
    addFrame(skeleton, options.frame, panel);
    fitScale(panels);

    // The skeleton is written before the paths so that they lie over it. The ground height plays
    // no part in a top view, which gets a grid.
    std::string out = sheetStart(options) + panelStart(panel) + groundOrGrid(panel, 0.0) + "<g class=\"faint\">\n" +
                      skeletonAt(skeleton, options.frame, panel, false) + "</g>\n";
    // At least 1, so that the division below cannot be by zero; the segment that ends at the last
    // frame gets colour 1.
    const double lastFrame = std::max(1, skeleton.frameCount - 1);
    for (const int root : roots) {
        const std::string data = " data-root=\"" + std::to_string(root) + "\"";
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const float *a = skeleton.position(frames[i - 1], root), *b = skeleton.position(frames[i], root);
            // Leaves a gap in the path instead of bridging it. A segment that is drawn takes the
            // colour of its later end.
            if (!finite(a) || !finite(b)) continue;
            out += line("path", panel.toSheet(project(View::Top, a)), panel.toSheet(project(View::Top, b)),
                        data + " stroke=\"" + timeColour(frames[i] / lastFrame) + "\"");
        }
        // The end marker comes second and covers the start marker where both fall on one place, as
        // with a single frame.
        for (const bool start : {true, false}) {
            if (frames.empty()) break;
            const float* p = skeleton.position(start ? frames.front() : frames.back(), root);
            if (!finite(p)) continue;
            const ViewPoint at = panel.toSheet(project(View::Top, p));
            out += std::string("<circle class=\"") + (start ? "path-start" : "path-end") + "\" cx=\"" + number(at.x) +
                   "\" cy=\"" + number(at.y) + "\" r=\"4\" fill=\"" + timeColour(start ? 0.0 : 1.0) + "\"" + data +
                   "/>\n";
        }
    }
    out += "</g>\n";

    // The colour scale: a gradient from the first frame's time to the last's.
    const double barLeft = options.width - 240.0, barY = options.height - captionHeight / 2 - 5;
    out += "<defs><linearGradient id=\"time\">";
    // Five stops at quarters match the five colours in timeColour, so the even blend between them
    // gives the same colours as the path.
    for (int i = 0; i <= 4; ++i) {
        out += "<stop offset=\"" + number(i / 4.0) + "\" stop-color=\"" + timeColour(i / 4.0) + "\"/>";
    }
    out += "</linearGradient></defs>\n<rect x=\"" + number(barLeft) + "\" y=\"" + number(barY) +
           "\" width=\"120\" height=\"10\" fill=\"url(#time)\"/>\n";
    // The time of the last frame, with the first at 0: 101 frames of 0.01 s end at 1.000 s. An
    // empty motion counts as 0 and not as -1 frames.
    const double duration = (skeleton.frameCount > 0 ? skeleton.frameCount - 1 : 0) * skeleton.frameTime;
    out += "<text class=\"caption\" x=\"" + number(barLeft - 48) + "\" y=\"" + number(barY + 10) + "\">" + seconds(0) +
           "</text>\n<text class=\"caption\" x=\"" + number(barLeft + 126) + "\" y=\"" + number(barY + 10) + "\">" +
           seconds(duration) + "</text>\n";
    out += caption(options, utf8Text(skeleton.fileName) + "  \xC2\xB7  root paths  \xC2\xB7  " +
                                plural(skeleton.frameCount, "frame") + "  \xC2\xB7  skeleton at frame " +
                                std::to_string(options.frame));
    return out + "</svg>\n";
}

}  // namespace kinetra_tool
