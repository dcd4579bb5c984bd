/*
 * Connects the parsed command line to the work it selects. Each command registers an action
 * through choose(); parsing triggers the callback of the command picked, and run() then executes
 * the stored action on a checked output. The remaining functions declare shared options and report
 * usage errors.
 */
#include "cli/command_line.h"

#include <iostream>

#include "output/checked_output.h"

namespace kinetra_tool {

// Keeps the pointer, not the text, because the path is filled in only by the parse. The string and
// this ToolRun must therefore stay in place until run() has returned.
void ToolRun::choose(CLI::App* command, const std::string* outputPath, CommandAction action) {
    command->callback([this, outputPath, action = std::move(action)] {
        outputPath_ = outputPath;
        action_ = action;
    });
}

// Needs a chosen command: calling an empty std::function throws. A failed write replaces the
// action's status with 1, even if that was 0 or 2.
int ToolRun::run() const {
    const std::string path = outputPath_ ? *outputPath_ : std::string("-");
    Output output(path);
    const int status = action_(output.stream());
    // A command that failed before writing anything leaves an earlier
    // output file as it was; one that wrote its report (check with failed
    // files) keeps it.
    const std::string failure = output.finish(status == 0 || output.written());
    if (failure.empty()) return status;
    if (output.openFailed()) std::cerr << "kinetra-bvh: " << path << ": " << failure << "\n";
    else std::cerr << "kinetra-bvh: write error: " << failure << "\n";
    return 1;
}

int usageError(const CLI::App& app, const CLI::ParseError& error) {
    // The deepest subcommand the parse reached names the usage to show.
    const CLI::App* command = &app;
    for (;;) {
        const auto chosen = command->get_subcommands();
        if (chosen.empty()) break;
        command = chosen.front();
    }
    const std::string name = command == &app ? "kinetra-bvh" : "kinetra-bvh " + command->get_name();
    std::string usage = CLI::Formatter().make_usage(command, name);
    // Swaps the library's label before the first colon for a lower-case one, in line with the
    // tool's other messages.
    usage.replace(0, usage.find(':'), "usage");
    std::cerr << "kinetra-bvh: " << error.what() << "\n" << usage << "run '" << name << " --help' for more\n";
    return 2;
}

void addReadOptions(CLI::App& command, ReadOptions& options) {
    command.add_flag("--tolerant", options.tolerant,
                     "Read the tolerant dialect (exponents, names with blanks, ...); tell what it tolerated");
    command
        .add_option("--threads", options.threads,
                    "Threads that read each file's motion: 1 (the default) or more for large files, 0 for one "
                    "per core; the result is the same")
        ->option_text("N");
}

void addOutputOption(CLI::App& command, std::string& path) {
    command.add_option("-o,--output", path, "Write to FILE instead of standard output")->option_text("FILE");
}

CLI::Option* addFileArguments(CLI::App& command, std::vector<std::string>& files, const std::string& what) {
    return command.add_option("FILE", files, what + " (- for standard input)")->required()->type_name("");
}

}  // namespace kinetra_tool
