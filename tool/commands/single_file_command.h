// The commands that read one file and write one form of it: tree, csv, dump.
#ifndef KINETRA_TOOL_COMMANDS_SINGLE_FILE_COMMAND_H
#define KINETRA_TOOL_COMMANDS_SINGLE_FILE_COMMAND_H

#include <memory>
#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "cli/read_file.h"

namespace kinetra_tool {

struct SingleFileOptions {
    ReadOptions read;
    std::string file;
    std::string output = "-";
};

// Reads `file` and hands the record to `write`; a failure is reported on
// stderr and gives 1.
template <typename Write>
int writeOneFile(const std::string& file, const ReadOptions& read, Write write) {
    BvhFile record;
    if (!loadOrReport(file, record, read.tolerant, read.threads)) return 1;
    write(record);
    return 0;
}

// Adds the subcommand `name` taking FILE, the read options and -o FILE, which runs
// `run(options, out)`. Returns it for command-specific options.
inline CLI::App* addSingleFileCommand(CLI::App& app, ToolRun& toolRun, const std::string& name,
                                      const std::string& description,
                                      int (*run)(const SingleFileOptions&, std::ostream&)) {
    auto options = std::make_shared<SingleFileOptions>();
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("FILE", options->file, "The BVH file (- for standard input)")->required()->type_name("");
    addReadOptions(*command, options->read);
    addOutputOption(*command, options->output);
    toolRun.choose(command, &options->output, [options, run](std::ostream& out) { return run(*options, out); });
    return command;
}

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_COMMANDS_SINGLE_FILE_COMMAND_H
