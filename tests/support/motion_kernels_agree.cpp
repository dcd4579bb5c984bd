/*
 * Runs the available motion-run kernels over the same bytes and reports, as text, the first way
 * one departs from the last kernel in the table, which serves as the reference. readWith turns one
 * run into a RunOutcome, difference words the first mismatch of two outcomes, and compareAtRooms
 * repeats that for a list of output capacities. Those rooms come from a callback, because some
 * depend on how many values the reference finds in the text. An empty string means agreement at
 * each level, so callers stop at the first non-empty one.
 */
#include "motion_kernels_agree.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "motion_run/motion_run.h"

namespace kinetra_test {
namespace {

using Kinetra_DataAccess::BvhMotionRun;
using Kinetra_DataAccess::BvhMotionRunKernel;

// Values are held as bit patterns, so 0.0 and -0.0 count as different and two NaNs of the same
// bits as equal, which comparing floats would not give.
struct RunOutcome {
    std::vector<std::uint32_t> valueBits;
    std::ptrdiff_t stop;
    std::int64_t lineFeeds;
};

RunOutcome readWith(const BvhMotionRunKernel& kernel, const std::vector<char>& bytes, std::int64_t room,
                    bool crLfIsLineFeed) {
    // Exactly `room` floats, so that a write past them is seen too.
    std::vector<float> out(static_cast<std::size_t>(room));
    const char* const text = bytes.data();
    const BvhMotionRun run = kernel.function(text, text + bytes.size(), out.data(), room, crLfIsLineFeed);
    RunOutcome outcome{{}, run.stop - text, run.lineFeeds};
    for (std::int64_t i = 0; i < run.values; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &out[static_cast<std::size_t>(i)], sizeof bits);
        outcome.valueBits.push_back(bits);
    }
    return outcome;
}

std::string difference(const RunOutcome& got, const RunOutcome& expected) {
    // The counts go first: the loop below indexes expected by got's size and would run past its
    // end if expected were shorter.
    if (got.valueBits.size() != expected.valueBits.size()) {
        return std::to_string(got.valueBits.size()) + " values, not " + std::to_string(expected.valueBits.size());
    }
    for (std::size_t i = 0; i < got.valueBits.size(); ++i) {
        if (got.valueBits[i] != expected.valueBits[i]) return "value " + std::to_string(i) + " differs";
    }
    if (got.stop != expected.stop) {
        return "stop at " + std::to_string(got.stop) + ", not " + std::to_string(expected.stop);
    }
    if (got.lineFeeds != expected.lineFeeds) {
        return std::to_string(got.lineFeeds) + " LFs, not " + std::to_string(expected.lineFeeds);
    }
    return "";
}

// Every kernel against the "values" kernel on `bytes`, at each room that
// `rooms` gives for the values the text holds.
std::string compareAtRooms(const std::vector<char>& bytes, bool crLfIsLineFeed,
                           const std::function<std::vector<std::int64_t>(std::int64_t)>& rooms) {
    const std::size_t kernels = Kinetra_DataAccess::motionRunKernelCount();
    const BvhMotionRunKernel& byValue = Kinetra_DataAccess::motionRunKernel(kernels - 1);
    // No run holds more values than half its bytes, rounded up.
    const auto all = static_cast<std::int64_t>(bytes.size() / 2 + 1);
    // Five bytes like "1 2 3" give 5 / 2 + 1 = 3, so this read is not cut short by its room and
    // its size is the text's value count.
    const auto values = static_cast<std::int64_t>(readWith(byValue, bytes, all, crLfIsLineFeed).valueBits.size());
    std::vector<std::int64_t> tried{all};
    for (const std::int64_t room : rooms(values)) {
        // values - cut goes below 0 for a short text, such as 2 - 7 = -5, and readWith would turn
        // that into a huge vector size.
        if (room >= 0) tried.push_back(room);
    }
    for (const std::int64_t room : tried) {
        const RunOutcome expected = readWith(byValue, bytes, room, crLfIsLineFeed);
        for (std::size_t k = 0; k + 1 < kernels; ++k) {
            const BvhMotionRunKernel& kernel = Kinetra_DataAccess::motionRunKernel(k);
            if (!kernel.available()) continue;
            const std::string differs = difference(readWith(kernel, bytes, room, crLfIsLineFeed), expected);
            if (!differs.empty()) {
                return std::string("kernel ") + kernel.name + (crLfIsLineFeed ? ", CR LF a blank" : "") + ", room " +
                       std::to_string(room) + ": " + differs;
            }
        }
    }
    return "";
}

// compareMotionKernels on `text` alone.
std::string compareOnce(std::string_view text) {
    const std::vector<char> bytes(text.begin(), text.end());
    for (const bool crLfIsLineFeed : {false, true}) {
        // Rooms that end a window's values at every place of a group of
        // four, at the start, the end and a third in.
        const std::string differs = compareAtRooms(bytes, crLfIsLineFeed, [](std::int64_t values) {
            std::vector<std::int64_t> rooms;
            // With 30 values this gives rooms 0 to 7, 10 to 17 and 23 to 30.
            for (std::int64_t cut = 0; cut < 8; ++cut) rooms.insert(rooms.end(), {cut, values / 3 + cut, values - cut});
            return rooms;
        });
        if (!differs.empty()) return differs;
    }
    return "";
}

}  // namespace

std::string compareMotionKernels(std::string_view text) {
    std::string differs = compareOnce(text);
    // A short text repeated until it spans windows of the block kernels.
    if (differs.empty() && !text.empty() && text.size() < 2100) {
        std::string repeated;
        while (repeated.size() < 2100) repeated += text;
        differs = compareOnce(repeated);
        if (!differs.empty()) differs = "repeated: " + differs;
    }
    return differs;
}

std::string compareMotionKernelsAt(std::string_view text, bool crLfIsLineFeed, std::int64_t cut) {
    const std::vector<char> bytes(text.begin(), text.end());
    return compareAtRooms(bytes, crLfIsLineFeed, [cut](std::int64_t values) {
        return std::vector<std::int64_t>{cut, values / 3 + cut, values - cut};
    });
}

}  // namespace kinetra_test
