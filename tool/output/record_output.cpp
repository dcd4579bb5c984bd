/*
 * Turns a parsed record and the report of its read into text for people (summary, tree, warnings)
 * and for programs (JSON, CSV). The functions keep no state between calls; each writer walks the
 * record and sends its text to the given stream. Floats pass through shortestText, with jsonNumber
 * quoting the ones JSON cannot hold. Names go through terminalText for people, and through
 * jsonString or csvField for programs. The report's channel kinds are matched to nodes by position
 * in getNodes(), so both must come from the same read.
 */
#include "output/record_output.h"

#include "data_access/bvh_file.h"
#include "output/terminal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace kinetra_tool {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;

namespace {

// Counted in levels of two spaces, so a line is indented by 64 spaces at most.
constexpr int treeIndentCap = 32;

// Goes by channelOffset and not by channelCount: a joint with a count of 0 but an offset of 0 or
// more is still a joint.
bool isEndSite(const BvhHierarchyNode& node) { return !node.isRootNode() && node.channelOffset == -1; }

// The length of the well-formed UTF-8 sequence at `p`, or 0. Reads no
// further than a byte that does not continue the sequence, so a string's
// closing NUL ends it.
std::size_t utf8Length(const unsigned char* p) {
    const unsigned c = p[0];
    const auto continuation = [&](std::size_t i) { return (p[i] & 0xC0) == 0x80; };
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would be a surrogate: ED A0 80, which spells U+D800, gives 0.
        const unsigned low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
        // U+10FFFF, the last code point.
        const unsigned low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// One ill-formed sequence anywhere makes the answer false for the whole text; the empty text
// passes.
bool isUtf8(const char* text) {
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const std::size_t length = *p < 0x80 ? 1 : utf8Length(p);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

}  // namespace

// `at` must not exceed text.size(); at the size itself the closing NUL is read and gives 1. ASCII
// is answered here because the overload above returns 0 for it.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto p = reinterpret_cast<const unsigned char*>(text.c_str()) + at;
    return *p < 0x80 ? 1 : utf8Length(p);
}

std::string utf8Text(const std::string& text) {
    if (isUtf8(text.c_str())) return text;
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // A Latin-1 byte is its own code point, and from 80 to FF that takes two UTF-8 bytes:
            // E9 becomes C3 (C0 with the top two bits) and A9 (80 with the low six).
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string jsonString(const char* text) {
    // Decided once for the whole string, so that a name is never decoded partly one way and partly
    // the other.
    const bool utf8 = isUtf8(text);
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x80 && !utf8)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// "channels 0-5 Xposition ... Yrotation": the range, then the kinds listed.
std::string channelRange(const BvhHierarchyNode& node, const std::vector<Kinetra_DataObjects::BvhToken>* kinds) {
    if (node.channelOffset < 0) return "no channels";
    // Has to come before the range is built, where a count of 0 would give an end below its start.
    // With offset 6 and count 3 the range reads "channels 6-8".
    if (node.channelCount == 0) return "0 channels";
    std::string text = "channels " + std::to_string(node.channelOffset) + "-" +
                       std::to_string(node.channelOffset + node.channelCount - 1);
    // Null when the report has no entry for the node; the range then stands alone.
    if (kinds != nullptr) {
        for (const auto kind : *kinds) text += std::string(" ") + Kinetra_DataAccess::bvhChannelKindName(kind);
    }
    return text;
}

}  // namespace

std::string csvField(const std::string& text) {
    // Most fields leave here unquoted. Otherwise quotes are doubled inside the outer pair, so a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string jsonNumber(float value) {
    const std::string text = shortestText(value);
    // JSON has no literal for NaN or infinity, so those texts are put in quotes to keep the
    // document parseable.
    return std::isfinite(value) ? text : "\"" + text + "\"";
}

std::string shortestText(float value) {
    // More than enough for the shortest form of a float, which needs about fifteen characters at
    // its longest. to_chars writes no closing NUL, so the length comes from result.ptr.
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
    out << terminalText(fileName) << "\n"
        << "  roots: " << roots << ", joints: " << joints << ", end sites: " << endSites << "\n";
    // Without motion the channels are added up from the nodes instead of being read from the
    // stride, and a negative count adds nothing.
    if (data.getMotionData() == nullptr) {
        long channels = 0;
        for (const BvhHierarchyNode& node : data.getNodes()) channels += std::max(0, node.channelCount);
        out << "  channels per frame: " << channels << "\n"
            << "  no motion section\n";
        return;
    }
    // Widened to double before the product and the reciprocal are taken. With 8 frames of 0.25 s
    // the line below gives a duration of 2.000 s and a rate of 4.000 fps; the duration counts the
    // last frame's time too.
    const double frameTime = data.getFrameTime();
    out << "  channels per frame: " << data.getMotionDataStride() << "\n"
        << "  frames: " << data.getFrameCount() << ", frame time: " << shortestText(data.getFrameTime()) << " s\n";
    char line[128];
    // Zero, negative and NaN frame times all take the other branch, which keeps 1.0 / frameTime
    // from being computed for them.
    if (frameTime > 0) {
        std::snprintf(line, sizeof line, "  duration: %.3f s, frame rate: %.3f fps\n", frameTime * data.getFrameCount(),
                      1.0 / frameTime);
    } else {
        std::snprintf(line, sizeof line, "  duration: 0 s, frame rate: undefined\n");
    }
    out << line;
}

void writeTree(std::ostream& out, const BvhData& data, const Kinetra_DataAccess::BvhReadReport& report) {
    const auto& nodes = data.getNodes();
    // Children of each id in record order, which keeps siblings in file order.
    std::vector<std::vector<std::size_t>> children(nodes.size() + 2);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int parent = nodes[i].parentId;
        // A negative parent or one outside the table makes the node a top-level entry, so it is
        // still printed and the index below stays in range.
        if (parent < 0 || static_cast<std::size_t>(parent) >= children.size()) {
            roots.push_back(i);
        } else {
            children[static_cast<std::size_t>(parent)].push_back(i);
        }
    }
    // Pre-order with an explicit stack: nesting depth costs heap, not stack.
    std::vector<std::pair<std::size_t, int>> pending;
    // Pushed in reverse because the last entry is popped first: roots 0 and 5 go in as 5, 0 and
    // come out as 0, 5. The children below are pushed in reverse for the same reason.
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) pending.emplace_back(*r, 0);
    while (!pending.empty()) {
        // The pair is copied, since a reference to it would dangle after pop_back.
        const auto [index, depth] = pending.back();
        pending.pop_back();
        const BvhHierarchyNode& node = nodes[index];
        // Deep nesting is shown as a number, so that the output stays
        // proportional to the input.
        out << std::string(static_cast<std::size_t>(std::min(depth, treeIndentCap)) * 2, ' ');
        // A node at depth 33 gets the same 64 spaces as one at depth 32, then "[depth 33] ".
        if (depth > treeIndentCap) out << "[depth " << depth << "] ";
        out << terminalText(node.name) << "  offset (" << shortestText(node.offset[0]) << ", "
            << shortestText(node.offset[1]) << ", " << shortestText(node.offset[2]) << ")  "
            << channelRange(node, index < report.channelKinds.size() ? &report.channelKinds[index] : nullptr) << "\n";
        // Children are filed under their parent's id, not its position in the record, so an id
        // outside the table has none to look up.
        if (node.id < 0 || static_cast<std::size_t>(node.id) >= children.size()) continue;
        const auto& kids = children[static_cast<std::size_t>(node.id)];
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.emplace_back(*k, depth + 1);
    }
}

void writeWarnings(std::ostream& out, const Kinetra_DataAccess::BvhReadReport& report) {
    // One line for each entry of the report, with its first place and its count; an empty report
    // prints nothing.
    for (const auto& warning : report.warnings) {
        out << "  tolerated: " << Kinetra_DataAccess::bvhWarningKindName(warning.kind) << " (first at line "
            << warning.line << ", " << warning.count << (warning.count == 1 ? " time" : " times") << ")\n";
    }
}

void writeJson(std::ostream& out, const BvhData& data, const Kinetra_DataAccess::BvhReadReport& report,
               bool withWarnings) {
    // Everything up to the motion values is gathered in one string and written at once. The outer
    // brace stays open until one of the two endings below closes it.
    std::string text = "{\"nodes\":[";
    bool first = true;
    for (const BvhHierarchyNode& node : data.getNodes()) {
        if (!first) text += ',';
        first = false;
        // The position is the distance from the first element, which holds only while `node` is a
        // reference into the record; with a copy the subtraction would be meaningless.
        const std::size_t index = static_cast<std::size_t>(&node - data.getNodes().data());
        std::string kinds = "[";
        if (index < report.channelKinds.size()) {
            for (const auto kind : report.channelKinds[index]) {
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
                    "\",\"line\":" + std::to_string(warning.line) + ",\"count\":" + std::to_string(warning.count) + "}";
        }
        text += "]";
    }
    text += ",\"frameCount\":" + std::to_string(data.getFrameCount()) +
            ",\"motionDataStride\":" + std::to_string(data.getMotionDataStride()) +
            ",\"frameTime\":" + jsonNumber(data.getFrameTime()) + ",\"motionData\":";
    out << text;
    const float* motion = data.getMotionData();
    // A record without motion gets null, which a reader can tell from the empty array of a motion
    // with no values.
    if (motion == nullptr) {
        out << "null}\n";
        return;
    }
    std::string values = "[";
    const auto size = static_cast<std::size_t>(data.getMotionDataSize());
    for (std::size_t i = 0; i < size; ++i) {
        // The comma depends on the index and not on whether the buffer is empty, so it is not lost
        // when the buffer has just been flushed.
        if (i) values += ',';
        values += jsonNumber(motion[i]);
        // Written out whenever it passes 64 KiB, so a long motion is never held as text in full.
        if (values.size() > (1u << 16)) {
            out << values;
            values.clear();
        }
    }
    out << values << "]}\n";
}

void writeCsv(std::ostream& out, const BvhData& data, const Kinetra_DataAccess::BvhReadReport& report) {
    const std::vector<std::string> names = Kinetra_DataAccess::bvhColumnNames(data, report);
    // Nodes that share a name get their id after each of their column names.
    std::vector<const BvhHierarchyNode*> owners(names.size(), nullptr);
    std::map<std::string, int> nodesNamed;
    for (const BvhHierarchyNode& node : data.getNodes()) {
        // Nodes without columns don't count towards shared names, so an end site named like a
        // joint does not give that joint a suffix.
        if (node.channelOffset < 0 || node.channelCount <= 0) continue;
        ++nodesNamed[node.name];
        for (int c = 0; c < node.channelCount; ++c) {
            const auto column = static_cast<std::size_t>(node.channelOffset) + static_cast<std::size_t>(c);
            if (column < owners.size()) owners[column] = &node;
        }
    }
    std::string line = "time";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The null test comes first because the owner is dereferenced after it. Two nodes "Arm"
        // with ids 3 and 7 give "Arm.Xposition#3" and "Arm.Xposition#7"; the suffix is added
        // before csvField, so it falls inside any quotes.
        const bool shared = owners[i] != nullptr && nodesNamed[owners[i]->name] > 1;
        line += "," + csvField(shared ? names[i] + "#" + std::to_string(owners[i]->id) : names[i]);
    }
    out << line << "\n";
    const float* motion = data.getMotionData();
    // A record without motion ends as a header row alone.
    if (motion == nullptr) return;
    const auto stride = static_cast<std::size_t>(data.getMotionDataStride());
    for (int frame = 0; frame < data.getFrameCount(); ++frame) {
        // Multiplied out for each frame rather than summed, so rounding does not build up. The
        // double is narrowed to float to keep the text short: frame 3 at 0.1 s prints 0.3.
        line = shortestText(static_cast<float>(frame * static_cast<double>(data.getFrameTime())));
        // Widened before multiplying, so that a long motion with many channels does not overflow
        // int.
        const float* values = motion + static_cast<std::size_t>(frame) * stride;
        for (std::size_t c = 0; c < stride; ++c) line += "," + shortestText(values[c]);
        out << line << "\n";
    }
}

}  // namespace kinetra_tool
