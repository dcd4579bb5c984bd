/*
 * Builds one HTML page from posed skeletons by filling two markers in a built-in template. Each
 * clip becomes a JSON object with its name, timing, joints, ground height and base64 positions,
 * and these objects are joined into one list. The joined JSON is escaped as a whole before it
 * enters the page, after the title. The position encoding is fixed at build time, and its name is
 * stored in each clip beside the data it describes.
 */
#include "pictures/view_html.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#if KINETRA_HAVE_ZLIB
#include <zlib.h>
#endif

#include "output/record_output.h"

namespace kinetra_tool {

// The page's HTML, CSS and JavaScript (view_player.html), built in.
extern const char viewPlayerTemplate[];

namespace {

// Three bytes become four digits, and a remainder of one or two bytes is padded with "=" to a full
// group. For the single byte 0x4D, v is 0x4D0000, the digits are numbers 19 and 16, and the result
// is "TQ==".
std::string base64(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += digits[v & 63];
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 | (two ? bytes[i + 1] << 8 : 0);
        out += digits[v >> 18], out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// memcpy reads the float's bit pattern without breaking the aliasing rules, as a pointer cast
// would.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again. Quotes pass unchanged: the result suits element text, not an attribute value.
std::string htmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// JSON that is safe inside a <script> element: with no "<" at all, neither
// "</script" nor "<!--" (after which a "<script" would hold the element open
// past its end tag) can appear. A "<" is only ever inside a JSON string,
// where \u003c stands for it.
std::string scriptSafe(const std::string& json) {
    std::string out;
    for (const char c : json) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

// Nine significant digits are enough to restore any float exactly. JSON has no number for infinity
// or NaN, so those become 0.
std::string jsonNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", std::isfinite(value) ? value : 0.0);
    return text;
}

// Replaces the first `marker` in `page` at or after `from` with `content`;
// returns where the content ends, so that no later fill looks into it.
std::size_t fill(std::string& page, const char* marker, const std::string& content, std::size_t from) {
    const std::size_t at = page.find(marker, from);
    if (at == std::string::npos) throw std::logic_error(std::string("player template lacks ") + marker);
    page.replace(at, std::strlen(marker), content);
    return at + content.size();
}

}  // namespace

// Must name the branch that encodePositions compiles; both test the same macro.
const char* positionEncoding() { return KINETRA_HAVE_ZLIB ? "deflate-xor-shuffle" : "float32-le"; }

std::string encodePositions(const std::vector<float>& positions, std::size_t stride) {
    const std::size_t count = positions.size();
    std::vector<unsigned char> bytes(count * 4);
#if KINETRA_HAVE_ZLIB
    // Smooth motion changes few high bits from one frame to the next: after
    // the XOR, the sign, exponent and high mantissa planes are mostly zeros.
    for (std::size_t i = 0; i < count; ++i) {
        // The first frame has no predecessor and is stored as it is. XOR undoes itself, so a
        // decoder restores frames in order, each from the one before.
        const std::uint32_t bits = bitsOf(positions[i]) ^ (i >= stride ? bitsOf(positions[i - stride]) : 0u);
        // Plane 0 holds the lowest byte of every value and plane 3 the highest. With 6 values, the
        // highest byte of value 2 lands at 3 * 6 + 2 = 20.
        for (std::size_t plane = 0; plane < 4; ++plane) bytes[plane * count + i] = (bits >> (8 * plane)) & 0xFF;
    }
    // compressBound gives the worst-case size for the buffer; compress2 then overwrites packedSize
    // with the length really used, and only that many bytes are encoded.
    uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK) {
        throw std::runtime_error("compressing the positions failed");
    }
    return base64(packed.data(), packedSize);
#else
    (void)stride;
    for (std::size_t i = 0; i < count; ++i) {
        // Shifting writes the lowest byte first whatever the host's byte order.
        const std::uint32_t bits = bitsOf(positions[i]);
        for (std::size_t k = 0; k < 4; ++k) bytes[i * 4 + k] = (bits >> (8 * k)) & 0xFF;
    }
    return base64(bytes.data(), bytes.size());
#endif
}

namespace {

std::string clipJson(const PosedSkeleton& skeleton) {
    std::string json = "{\"file\":" + jsonString(skeleton.fileName.c_str()) +
                       ",\"frameCount\":" + std::to_string(skeleton.frameCount) +
                       ",\"frameTime\":" + jsonNumber(skeleton.frameTime) + ",\"joints\":[";
    // Starting from inverted infinities leaves low > high when no height is finite, and the ground
    // then falls back to 0 below.
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < skeleton.positions.size(); i += 3) {
        const double y = skeleton.positions[i + 1];
        if (std::isfinite(y)) low = std::min(low, y), high = std::max(high, y);
    }
    const std::vector<BodySide> sides = bodySidesOf(skeleton.joints);
    for (std::size_t j = 0; j < skeleton.joints.size(); ++j) {
        const PosedJoint& joint = skeleton.joints[j];
        json += std::string(j ? "," : "") + "{\"label\":" + jsonString(joint.label.c_str()) +
                ",\"parent\":" + std::to_string(joint.parent) + ",\"endSite\":" + (joint.endSite ? "true" : "false") +
                ",\"side\":\"" + bodySideName(sides[j]) + "\"}";
    }
    json += "],\"ground\":" + jsonNumber(low <= high ? groundHeight(low, high) : 0.0) + ",\"encoding\":\"" +
            positionEncoding() + "\",\"positions\":\"" +
            encodePositions(skeleton.positions, skeleton.joints.size() * 3) + "\"}";
    return json;
}

}  // namespace

std::string renderPlayer(const PosedSkeleton& skeleton) {
    return renderPlayer(std::vector<const PosedSkeleton*>{&skeleton});
}

// Needs at least one clip, and every pointer must be non-null.
std::string renderPlayer(const std::vector<const PosedSkeleton*>& clips) {
    if (clips.empty()) throw std::logic_error("the player needs a clip");
    std::string json = "{\"clips\":[", title;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        json += (i ? "," : "") + clipJson(*clips[i]);
        title += (i ? ", " : "") + utf8Text(clips[i]->fileName);
    }
    json += "]}";
    std::string page = viewPlayerTemplate;
    // The title goes in first and the search for the data marker starts after it, so a file name
    // that contains "{{DATA}}" is not taken for the marker. The template must therefore hold the
    // title marker before the data marker.
    const std::size_t afterTitle = fill(page, "{{TITLE}}", htmlText(title), 0);
    fill(page, "{{DATA}}", scriptSafe(json), afterTitle);
    return page;
}

}  // namespace kinetra_tool
