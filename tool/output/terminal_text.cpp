/*
 * Copies printable ASCII and well-formed UTF-8 sequences in one pass and spells the other bytes in
 * hex, with utf8Length deciding what is well formed.
 */
#include "output/terminal_text.h"

#include "output/record_output.h"

namespace kinetra_tool {

std::string terminalText(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        // The high four bits come first, so the escape character 1B is written as \x1b.
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(text, i);
        // U+0080 to U+009F, which some terminals take as C1 controls.
        if (length == 0 || (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            // A malformed byte is escaped alone, because the next one may begin a good sequence. A
            // C1 control loses both its bytes: C2 9B becomes \xc2\x9b.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += bytes;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace kinetra_tool
