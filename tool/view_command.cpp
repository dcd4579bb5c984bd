/*
 * Poses one motion file and streams an HTML player for it; the parsed options reach runView
 * through a callback given to ToolRun.
 */
#include "view_command.h"

#include <memory>

#include "picture_output.h"
#include "posed_file.h"
#include "view_html.h"

namespace kinetra_tool {

int runView(const ViewOptions& options, std::ostream& out) {
    PosedSkeleton skeleton;
    // A failed load returns 1 before anything reaches out.
    if (!loadPosedOrReport(options.file, options.read.tolerant, options.addPositions, skeleton)) return 1;
    out << renderPlayer(skeleton);
    return 0;
}

void addViewCommand(CLI::App& app, ToolRun& run) {
    // Shared because CLI11 fills these fields at parse time, after this function returns; the
    // callback's copy keeps them alive.
    auto options = std::make_shared<ViewOptions>();
    CLI::App* command = app.add_subcommand("view", "A self-contained HTML page that plays the motion");
    addPictureArguments(*command, options->file, options->output, "OUT.html", "HTML file");
    command->add_flag("--add-positions", options->addPositions,
                      "Add position channels to the OFFSETs instead of replacing them");
    addReadOptions(*command, options->read);
    run.choose(command, &options->output, [options](std::ostream& out) { return runView(*options, out); });
}

}  // namespace kinetra_tool
