// kinetra-bvh render: an SVG sheet of the skeleton in orthographic views, or
// of the roots' paths.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include "cli/command_line.h"
#include "pictures/render_svg.h"

#include <charconv>
#include <iostream>
#include <memory>

#include "output/terminal_text.h"
#include "pictures/picture_output.h"
#include "pictures/posed_file.h"

namespace kinetra_tool {

// Filled by the parser, partly through callbacks that check a value as it is read. The frame stays
// as typed because a negative one can be resolved only once the frame count is known.
struct RenderOptions {
    ReadOptions read;
    std::string file;
    std::string output;   // "-" for standard output
    SheetOptions sheet;   // its frame set from `frame` once the file is read
    long long frame = 0;  // negative counts from the end
    bool trajectory = false;
    std::string up;  // "" for the guessed up axis
};

// Reads and poses the file, then writes the sheet to `options.output`
// (through a temporary file, so a failure leaves none) or, for "-", to
// `out`. Returns the exit status.
int runRender(const RenderOptions& options, std::ostream& out);

namespace {

// "WxH" with both between 64 and 16384 pixels.
std::string parseSize(const std::string& text, SheetOptions& sheet) {
    // Returns an empty string on success, else the message for the user. For "960x420" the x is at
    // 3, the width must use 3 characters and the height the remaining 7 - 3 - 1 = 3.
    const std::size_t x = text.find('x');
    int width = 0, height = 0;
    try {
        std::size_t used = 0;
        if (x != std::string::npos && x > 0) {
            width = std::stoi(text.substr(0, x), &used);
            // stoi stops quietly at the first character that is no digit, so "96ax420" would pass
            // as 96 without this comparison.
            if (used != x) width = 0;
            height = std::stoi(text.substr(x + 1), &used);
            if (used != text.size() - x - 1) height = 0;
        }
    } catch (const std::exception&) {
        width = height = 0;
    }
    // Bad forms have left a 0 in width or height by now, so this one range check refuses them as
    // well as sizes that are too small or too large.
    if (width < 64 || height < 64 || width > 16384 || height > 16384) {
        return "size '" + text + "' is not WxH with each between 64 and 16384 pixels";
    }
    // Set only after the check, so a refused text leaves the sheet's size as it was.
    sheet.width = width, sheet.height = height;
    return "";
}

}  // namespace

// Loading comes first because the frame can be checked only against the file's frame count. The
// check is made for --trajectory too.
int runRender(const RenderOptions& options, std::ostream& out) {
    PosedSkeleton skeleton;
    if (!loadPosedOrReport(options.file, options.read.tolerant, options.read.threads, false, skeleton, options.up))
        return 1;
    // With 100 frames, -1 becomes 99 and -100 becomes 0, while -101 becomes -1 and is refused
    // below.
    const long long frame = options.frame < 0 ? options.frame + skeleton.frameCount : options.frame;
    if (frame < 0 || frame >= skeleton.frameCount) {
        std::cerr << "kinetra-bvh: " << terminalText(options.file) << ": frame " << options.frame
                  << (frame < 0 ? " is before the first frame, -" + std::to_string(skeleton.frameCount)
                                : " is past the last frame, " + std::to_string(skeleton.frameCount - 1))
                  << "\n";
        return 1;
    }
    // A copy, since the options are const and the sheet needs the resolved frame. The narrowing to
    // int comes after the range check, which has bounded the value by the frame count.
    SheetOptions sheet = options.sheet;
    sheet.frame = static_cast<int>(frame);
    const std::string svg =
        options.trajectory ? renderTrajectorySheet(skeleton, sheet) : renderPoseSheet(skeleton, sheet);
    out << svg;
    return 0;
}

void addRenderCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render", "An SVG sheet of the skeleton in front, side and top views");
    addPictureArguments(*command, options->file, options->output, "OUT.svg", "SVG file");
    command
        ->add_option_function<std::string>(
            "--frame",
            [options](const std::string& text) {
                // The whole text has to be one number: "12a" stops before the end, and a value too
                // large for long long sets an error code. from_chars takes a minus sign but no
                // plus sign and no leading space.
                const char* const end = text.data() + text.size();
                const auto result = std::from_chars(text.data(), end, options->frame);
                if (text.empty() || result.ec != std::errc() || result.ptr != end) {
                    throw CLI::ValidationError("--frame", "'" + text + "' is no frame index");
                }
            },
            "The frame to draw (from 0, negative ones from the end: -1 is the last; default 0)")
        ->option_text("N");
    command
        ->add_option_function<std::string>(
            "--views",
            [options](const std::string& list) {
                // parseViews, like parseSize, returns its complaint as text; thrown as a
                // ValidationError, it is reported by the parser as a usage error before any file
                // is read.
                const std::string problem = parseViews(list, options->sheet.views);
                if (!problem.empty()) throw CLI::ValidationError("--views", problem);
            },
            "The panels, from front, side, top (default front,side,top)")
        ->option_text("LIST");
    command->add_flag("--labels", options->sheet.labels, "Write each joint's name beside it");
    command
        ->add_option_function<std::string>(
            "--size",
            [options](const std::string& text) {
                const std::string problem = parseSize(text, options->sheet);
                if (!problem.empty()) throw CLI::ValidationError("--size", problem);
            },
            "The sheet's size in pixels (default 960x420)")
        ->option_text("WxH");
    command->add_flag("--trajectory", options->trajectory,
                      "Draw each root's path over all frames in the top view, coloured by time");
    addUpOption(*command, options->up);
    addReadOptions(*command, options->read);
    // The callback holds a share of the options, so they live until the command runs, and so does
    // the output name passed by address.
    run.choose(command, &options->output, [options](std::ostream& out) { return runRender(*options, out); });
}

}  // namespace kinetra_tool
