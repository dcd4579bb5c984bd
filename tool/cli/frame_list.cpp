/*
 * Turns a frame list into indices, item by item from left to right. An item without a colon is a
 * single frame and must exist; one with a colon is a half-open range whose bounds are clamped.
 * With 10 frames, "0,-3:" gives 0, 7, 8, 9.
 */
#include "cli/frame_list.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace kinetra_tool {
namespace {

// The frame that `text` names among `frameCount`; `bound` (a range's end
// or start) allows frameCount itself and, as Python's slices do, clamps a
// bound beyond either end to that end.
int frameIndex(const std::string& text, int frameCount, bool bound, const std::string& item) {
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // A number too big for long long still counts as well formed if the digits reach the end of
    // the text. It is then replaced by the extreme value of its sign, which clamps as a bound and
    // is out of range as an index.
    const bool tooLarge = result.ec == std::errc::result_out_of_range && result.ptr == end;
    if (text.empty() || (result.ec != std::errc() && !tooLarge) || result.ptr != end) {
        throw std::invalid_argument("'" + item + "' is neither a frame index nor a range A:B");
    }
    if (tooLarge)
        value = text[0] == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    // With 10 frames, -1 becomes 9. A bound of -20 becomes -10 and is then clamped to 0.
    const long long index = value < 0 ? value + frameCount : value;
    if (bound) return static_cast<int>(std::clamp<long long>(index, 0, frameCount));
    if (index < 0 || index >= frameCount) {
        throw std::invalid_argument("frame " + text + " is out of range: the file has " + std::to_string(frameCount) +
                                    (frameCount == 1 ? " frame" : " frames"));
    }
    return static_cast<int>(index);
}

}  // namespace

std::vector<int> parseFrameList(const std::string& list, int frameCount) {
    std::vector<int> frames;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // An empty item, as after a trailing comma, is kept here and rejected by frameIndex.
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) {
            frames.push_back(frameIndex(item, frameCount, false, item));
        } else {
            const std::string from = item.substr(0, colon), to = item.substr(colon + 1);
            const int first = from.empty() ? 0 : frameIndex(from, frameCount, true, item);
            const int last = to.empty() ? frameCount : frameIndex(to, frameCount, true, item);
            // A range such as 5:2 adds nothing and is no error by itself; only a list left empty
            // as a whole is refused below.
            for (int frame = first; frame < last; ++frame) frames.push_back(frame);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (frames.empty()) throw std::invalid_argument("'" + list + "' selects no frame");
    return frames;
}

}  // namespace kinetra_tool
