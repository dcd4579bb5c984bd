// Names and file names as glTF's JSON holds them.
#include "gltf_export/json_names.h"

#include <cstddef>

namespace Kinetra_Interchange {
namespace gltf_export {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 where there is
// none (RFC 3629's table of well-formed byte sequences).
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    // Reads through unsigned char because plain char may be signed, in which case a byte such as
    // 0xC3 would be negative and fall outside the ranges below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    // Tests `i < left` before it reads, so a sequence cut off by the end of the text counts as
    // malformed and nothing past the end is read.
    const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < left && byte(i) >= low && byte(i) <= high;
    };
    // Lead bytes 0x80 to 0xC1 match no branch and end at the final 0: they are stray continuation
    // bytes, or C0 and C1, which could only start overlong forms.
    if (first >= 0xC2 && first <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        // After E0 a second byte below A0 would encode something under U+0800, an overlong form;
        // after ED one above 9F would give a surrogate, U+D800 to U+DFFF.
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = first == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        // After F0 a second byte below 90 would encode something under U+10000; after F4 one above
        // 8F would pass U+10FFFF.
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string validUtf8(const std::string& bytes, bool* replaced) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // The flag is set but not cleared, so the caller must give it its starting value.
            if (replaced) *replaced = true;
            // Steps over one byte, not a whole sequence, so what follows a broken lead byte is
            // judged afresh: C3 41 gives U+FFFD and then "A".
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

std::string animationName(const std::string& sourceName) {
    const std::size_t slash = sourceName.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
    const std::size_t dot = stem.rfind('.');
    // A leading dot does not start an extension: ".bvh" stays whole, while "walk.v2.bvh" becomes
    // "walk.v2".
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    return stem.empty() ? "motion" : validUtf8(stem, nullptr);
}

std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string uriOfFileName(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The ranges are spelled out so that the result does not depend on the locale. A slash is
        // encoded too: "a b/c" gives "a%20b%2Fc".
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace gltf_export
}  // namespace Kinetra_Interchange
