// kinetra-bvh view: a self-contained HTML page that plays the motion.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include <vector>
#include "cli/command_line.h"

#include <memory>

#include "pictures/picture_output.h"
#include "pictures/posed_file.h"
#include "pictures/view_html.h"

namespace kinetra_tool {

struct ViewOptions {
    ReadOptions read;
    std::vector<std::string> files;
    std::string output;  // "-" for standard output
    bool addPositions = false;
    std::string up;  // "" for the guessed up axis
};

// Reads and poses the files, then writes the player to `options.output`
// (through a temporary file, so a failure leaves none) or, for "-", to
// `out`. Returns the exit status.
int runView(const ViewOptions& options, std::ostream& out);

int runView(const ViewOptions& options, std::ostream& out) {
    std::vector<PosedSkeleton> skeletons(options.files.size());
    std::vector<const PosedSkeleton*> clips;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (!loadPosedOrReport(options.files[i], options.read.tolerant, options.read.threads, options.addPositions,
                               skeletons[i], options.up)) {
            return 1;
        }
        clips.push_back(&skeletons[i]);
    }
    out << renderPlayer(clips);
    return 0;
}

void addViewCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<ViewOptions>();
    CLI::App* command =
        app.add_subcommand("view", "A self-contained HTML page that plays the motions, several on one timeline");
    addPictureArguments(*command, options->files, options->output, "OUT.html", "HTML file");
    command->add_flag("--add-positions", options->addPositions,
                      "Add position channels to the OFFSETs instead of replacing them");
    addUpOption(*command, options->up);
    addReadOptions(*command, options->read);
    run.choose(command, &options->output, [options](std::ostream& out) { return runView(*options, out); });
}

}  // namespace kinetra_tool
