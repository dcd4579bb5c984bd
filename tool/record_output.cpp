/*
 * Writes a read BVH record as text: a summary, an indented tree, the reader's warnings, JSON or
 * CSV. Each writer takes the output stream and the record or report and keeps no state between
 * calls. They share the float formatting, so a value reads the same in the tree, JSON and CSV. A
 * record without motion data is accepted by all of them, and each writes what it can without
 * frames.
 */
#include "record_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data_access/bvh_file.h"

namespace kinetra_tool {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;

namespace {

// A channelOffset of -1 on a non-root node marks an end site. A joint with zero channels but a
// real offset still counts as a joint.
bool isEndSite(const BvhHierarchyNode& node) { return !node.isRootNode() && node.channelOffset == -1; }

std::string jsonString(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A value as a JSON number, or as a string when it is not finite.
std::string jsonNumber(float value) {
    const std::string text = shortestText(value);
    // to_chars spells these values as inf and nan, which are not JSON numbers.
    return std::isfinite(value) ? text : "\"" + text + "\"";
}

// The range is inclusive: offset 3 with 3 channels gives "channels 3-5". A count of zero is
// handled first, as it would otherwise print a range that ends before it starts.
std::string channelRange(const BvhHierarchyNode& node) {
    if (node.channelOffset < 0) return "no channels";
    if (node.channelCount == 0) return "0 channels";
    return "channels " + std::to_string(node.channelOffset) + "-" +
           std::to_string(node.channelOffset + node.channelCount - 1);
}

}  // namespace

// Gives the fewest digits that read back as the same float, independent of the locale. to_chars
// writes no terminating null, so the string's end comes from result.ptr.
std::string shortestText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void writeSummary(std::ostream& out, const std::string& fileName, const BvhData& data) {
    int roots = 0, joints = 0, endSites = 0;
    for (const BvhHierarchyNode& node : data.getNodes()) {
        if (node.isRootNode()) ++roots;
        else if (isEndSite(node)) ++endSites;
        else ++joints;
    }
    out << fileName << "\n"
        << "  roots: " << roots << ", joints: " << joints << ", end sites: " << endSites << "\n";
    // Without motion data the frame lines are skipped, and a negative stride is shown as 0.
    if (data.getMotionData() == nullptr) {
        out << "  channels per frame: " << std::max(0, data.getMotionDataStride()) << "\n"
            << "  frames: none (no MOTION section)\n";
        return;
    }
    const double frameTime = data.getFrameTime();
    out << "  channels per frame: " << data.getMotionDataStride() << "\n"
        << "  frames: " << data.getFrameCount() << ", frame time: " << shortestText(data.getFrameTime()) << " s\n";
    char line[128];
    // Also false for NaN, so the division below only sees a positive frame time. At 0.5 s and 4
    // frames it prints 2.000 s and 2.000 fps.
    if (frameTime > 0) {
        std::snprintf(line, sizeof line, "  duration: %.3f s, frame rate: %.3f fps\n",
                      frameTime * data.getFrameCount(), 1.0 / frameTime);
    } else {
        std::snprintf(line, sizeof line, "  duration: 0 s, frame rate: undefined\n");
    }
    out << line;
}

void writeTree(std::ostream& out, const BvhData& data) {
    const auto& nodes = data.getNodes();
    // Children of each id in record order, which keeps siblings in file order.
    std::vector<std::vector<std::size_t>> children(nodes.size() + 2);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int parent = nodes[i].parentId;
        // A parent id that is negative or beyond the table makes the node a top-level one, so it
        // is still printed.
        if (parent < 0 || static_cast<std::size_t>(parent) >= children.size()) {
            roots.push_back(i);
        } else {
            children[static_cast<std::size_t>(parent)].push_back(i);
        }
    }
    // Pre-order with an explicit stack: nesting depth costs heap, not stack.
    std::vector<std::pair<std::size_t, int>> pending;
    // Pushed in reverse because the stack pops from the back: roots 0 and 4 go in as 4, 0 and come
    // out as 0, 4. The children below are pushed the same way, so a node's whole subtree is
    // printed before its next sibling.
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) pending.emplace_back(*r, 0);
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        const BvhHierarchyNode& node = nodes[index];
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.name << "  offset ("
            << shortestText(node.offset[0]) << ", " << shortestText(node.offset[1]) << ", "
            << shortestText(node.offset[2]) << ")  " << channelRange(node) << "\n";
        // The node's own line is already written; an id outside the table only means that no
        // children can be looked up.
        if (node.id < 0 || static_cast<std::size_t>(node.id) >= children.size()) continue;
        const auto& kids = children[static_cast<std::size_t>(node.id)];
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.emplace_back(*k, depth + 1);
    }
}

// Writes nothing when the report holds no warnings.
void writeWarnings(std::ostream& out, const Kinetra_DataAccess::BvhReadReport& report) {
    for (const auto& warning : report.warnings) {
        out << "  tolerated: " << Kinetra_DataAccess::bvhWarningKindName(warning.kind) << " (first at line "
            << warning.line << ", " << warning.count << (warning.count == 1 ? " time" : " times") << ")\n";
    }
}

void writeJson(std::ostream& out, const BvhData& data, const Kinetra_DataAccess::BvhReadReport& report,
               bool withWarnings) {
    std::string text = "{\"nodes\":[";
    bool first = true;
    for (const BvhHierarchyNode& node : data.getNodes()) {
        if (!first) text += ',';
        first = false;
        // The node's position in the array, found by pointer subtraction, links it to its entry in
        // channelKinds. This relies on getNodes() returning the same contiguous storage on each
        // call. A node beyond the end of channelKinds gets an empty list.
        const std::size_t index = static_cast<std::size_t>(&node - data.getNodes().data());
        std::string kinds = "[";
        if (index < report.channelKinds.size()) {
            for (const auto kind : report.channelKinds[index]) {
                // A size above 1 means something already follows the opening bracket.
                if (kinds.size() > 1) kinds += ',';
                kinds += std::string("\"") + Kinetra_DataAccess::bvhChannelKindName(kind) + "\"";
            }
        }
        kinds += "]";
        text += "{\"treeIndex\":" + std::to_string(node.treeIndex) + ",\"id\":" + std::to_string(node.id) +
                ",\"name\":" + jsonString(node.name) + ",\"parentId\":" + std::to_string(node.parentId) +
                ",\"channelOffset\":" + std::to_string(node.channelOffset) +
                ",\"channelCount\":" + std::to_string(node.channelCount) + ",\"channelKinds\":" + kinds +
                ",\"offset\":[" + jsonNumber(node.offset[0]) + "," + jsonNumber(node.offset[1]) + "," +
                jsonNumber(node.offset[2]) + "]}";
    }
    text += "]";
    if (withWarnings) {
        text += ",\"warnings\":[";
        for (std::size_t i = 0; i < report.warnings.size(); ++i) {
            const auto& warning = report.warnings[i];
            if (i) text += ',';
            text += std::string("{\"kind\":\"") + Kinetra_DataAccess::bvhWarningKindName(warning.kind) +
                    "\",\"line\":" + std::to_string(warning.line) + ",\"count\":" + std::to_string(warning.count) +
                    "}";
        }
        text += "]";
    }
    text += ",\"frameCount\":" + std::to_string(data.getFrameCount()) +
            ",\"motionDataStride\":" + std::to_string(data.getMotionDataStride()) +
            ",\"frameTime\":" + jsonNumber(data.getFrameTime()) + ",\"motionData\":";
    out << text;
    const float* motion = data.getMotionData();
    // The key is already written, so a record without motion still ends as valid JSON, with null
    // as the value.
    if (motion == nullptr) {
        out << "null}\n";
        return;
    }
    std::string values = "[";
    const auto size = static_cast<std::size_t>(data.getMotionDataSize());
    for (std::size_t i = 0; i < size; ++i) {
        // The comma depends on the index, not on whether the buffer is empty, so separators stay
        // right after the buffer is flushed and cleared.
        if (i) values += ',';
        values += jsonNumber(motion[i]);
        // Flushing at about 64 KiB keeps memory bounded however long the motion is.
        if (values.size() > (1u << 16)) {
            out << values;
            values.clear();
        }
    }
    out << values << "]}\n";
}

void writeCsv(std::ostream& out, const BvhData& data, const Kinetra_DataAccess::BvhReadReport& report) {
    std::string line = "time";
    for (const std::string& column : Kinetra_DataAccess::bvhColumnNames(data, report)) line += "," + column;
    out << line << "\n";
    const float* motion = data.getMotionData();
    // Without motion data the output is the header row alone.
    if (motion == nullptr) return;
    const auto stride = static_cast<std::size_t>(data.getMotionDataStride());
    for (int frame = 0; frame < data.getFrameCount(); ++frame) {
        // Multiplying in double and rounding once keeps errors from adding up over the frames, as
        // they would in a running sum. Frame 3 at 0.5 s gives 1.5.
        line = shortestText(static_cast<float>(frame * static_cast<double>(data.getFrameTime())));
        // Frames lie one after another: with a stride of 6, frame 2 starts at value 12. The
        // product is taken in size_t, so it does not overflow int on long takes.
        const float* values = motion + static_cast<std::size_t>(frame) * stride;
        for (std::size_t c = 0; c < stride; ++c) line += "," + shortestText(values[c]);
        out << line << "\n";
    }
}

}  // namespace kinetra_tool
