// What every kinetra-bvh command shares: the options that read files and
// write output, and how a parsed command line becomes the work to run.
//
// A command lives in tool/<name>_command.cpp with a function
//   void add<Name>Command(CLI::App& app, ToolRun& run);
// that adds its subcommand, declares its options (addReadOptions for the
// files it reads, addOutputOption for what it writes) and, with
// run.choose(), names the work to do when the command line picks it.
// tool/main.cpp calls each add function once.
#ifndef KINETRA_TOOL_CLI_COMMAND_LINE_H
#define KINETRA_TOOL_CLI_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kinetra_tool {

// Options of a command that reads BVH files.
struct ReadOptions {
    bool tolerant = false;
    unsigned threads = 1;  // per file read, as BvhReadOptions::threads
};

// The command's work: writes to `out` (standard output or -o FILE) and
// messages to std::cerr; returns the exit status.
using CommandAction = std::function<int(std::ostream& out)>;

// The command the parsed command line chose.
class ToolRun {
public:
    // Makes `action` the work to do when `command` is chosen; it writes to
    // `*outputPath` ("-" for standard output).
    void choose(CLI::App* command, const std::string* outputPath, CommandAction action);

    bool chosen() const { return static_cast<bool>(action_); }
    // Runs the chosen command with its output opened and every write
    // checked: a failed write gives "kinetra-bvh: write error: REASON" and
    // exit status 1.
    int run() const;

private:
    const std::string* outputPath_ = nullptr;
    CommandAction action_;
};

// Reports a command-line error on stderr with the usage of the command at
// fault; returns exit status 2.
int usageError(const CLI::App& app, const CLI::ParseError& error);

// --tolerant and --threads N.
void addReadOptions(CLI::App& command, ReadOptions& options);
// -o/--output FILE, standard output by default.
void addOutputOption(CLI::App& command, std::string& path);
// FILE...: required, "-" for standard input.
CLI::Option* addFileArguments(CLI::App& command, std::vector<std::string>& files, const std::string& what);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CLI_COMMAND_LINE_H
