/*
 * Registers the options that cut, resample and re-order the rotations of a motion, and applies
 * them to a file already read. Parsing fills one TimeRotationEdits, whose flags record which time
 * and rate options appeared, and the apply step goes by those flags instead of the numbers. Each
 * edit replaces the file with its result, so the next one works on what the last one left. A
 * std::invalid_argument from any edit becomes one line on stderr and a false return.
 */
#include "commands/time_rotation_edits.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "animation/bvh_motion_edits.h"

namespace kinetra_tool {

namespace {

// Six significant digits without padding: 1.0 / 30 gives 0.0333333 and 2.0 gives 2.
std::string seconds(double value) {
    std::ostringstream text;
    text.precision(6);
    text << value;
    return text.str();
}

}  // namespace

void addTimeRotationOptions(CLI::App& command, TimeRotationEdits& edits) {
    // The flag tells "--start 0" from no --start at all, as both leave 0 in the field.
    command
        .add_option("--start", edits.start, "Keep only the frames from this time on (seconds, the first frame at 0)")
        ->option_text("SECONDS")
        ->each([&edits](const std::string&) { edits.hasStart = true; });
    command.add_option("--end", edits.end, "Keep only the frames up to this time (seconds, included)")
        ->option_text("SECONDS")
        ->each([&edits](const std::string&) { edits.hasEnd = true; });
    auto* fps = command
                    .add_option("--fps", edits.fps,
                                "Resample to this many frames a second: rotations by slerp, positions linearly, "
                                "frames at coinciding times copied")
                    ->option_text("RATE")
                    ->each([&edits](const std::string&) { edits.hasRate = true; });
    auto* frameTime = command.add_option("--frame-time", edits.frameTime, "Resample to this many seconds a frame")
                          ->option_text("SECONDS")
                          ->each([&edits](const std::string&) { edits.hasRate = edits.byFrameTime = true; });
    // With both refused together at parsing, byFrameTime alone is enough to say which of the two
    // numbers holds the rate.
    fps->excludes(frameTime);
    command
        .add_option("--rotation-order", edits.rotationOrder,
                    "Write every joint's rotation channels in this order (XYZ, XZY, YXZ, YZX, ZXY or ZYX), the "
                    "poses unchanged")
        ->option_text("ORDER");
}

bool applyTimeRotationEdits(BvhFile& file, const TimeRotationEdits& edits, const std::string& input,
                            const std::string& output) {
    if (!edits.hasStart && !edits.hasEnd && !edits.hasRate && edits.rotationOrder.empty()) return true;
    try {
        if (edits.hasStart || edits.hasEnd) {
            const int before = file.frameCount();
            const double start = edits.hasStart ? edits.start : 0.0;
            // A missing bound leaves that side open: --end 2 alone keeps 0 to 2 s, --start 1 alone
            // runs from 1 s to infinity.
            const double end = edits.hasEnd ? edits.end : INFINITY;
            file = Kinetra_Animation::cutSeconds(file, start, end);
            std::cerr << output << ": cut to " << seconds(start) << " s - "
                      << (edits.hasEnd ? seconds(end) + " s" : std::string("the end")) << ": " << before
                      << " frames -> " << file.frameCount() << "\n";
        }
        if (edits.hasRate) {
            // Written as a negated comparison so that NaN is refused along with 0 and negative
            // rates, before the division below.
            if (!edits.byFrameTime && !(edits.fps > 0))
                throw std::invalid_argument("--fps: the frame rate must be more than 0, not " + seconds(edits.fps));
            // Both options come down to seconds a frame: --fps 25 becomes 0.04.
            const double frameTime = edits.byFrameTime ? edits.frameTime : 1.0 / edits.fps;
            const int before = file.frameCount();
            const double from = file.frameTime();
            file = Kinetra_Animation::resample(file, frameTime, edits.threads);
            std::cerr << output << ": resampled from " << seconds(from) << " s to " << seconds(file.frameTime())
                      << " s a frame: " << before << " frames -> " << file.frameCount() << "\n";
        }
        if (!edits.rotationOrder.empty()) {
            const Kinetra_Animation::EulerOrder order = Kinetra_Animation::eulerOrderFromName(edits.rotationOrder);
            BvhFile changed = Kinetra_Animation::withRotationOrder(file, order);
            int reordered = 0;
            const auto& before = file.report().channelKinds;
            const auto& after = changed.report().channelKinds;
            // Nodes are matched by index, so both reports must list the same nodes; the count is
            // taken before the move below overwrites the old file.
            for (std::size_t node = 0; node < before.size(); ++node) reordered += before[node] != after[node];
            file = std::move(changed);
            std::cerr << output << ": rotation order " << Kinetra_Animation::eulerOrderName(order) << ": " << reordered
                      << (reordered == 1 ? " joint" : " joints") << " re-ordered\n";
        }
    } catch (const std::invalid_argument& problem) {
        // Edit, rotation and skeleton errors alike.
        std::cerr << "kinetra-bvh: " << input << ": " << problem.what() << "\n";
        // Edits finished before the refusal stay in `file`: a cut followed by a refused rate
        // returns false with the frames already cut.
        return false;
    }
    return true;
}

}  // namespace kinetra_tool
