// kinetra-bvh: look into BVH files, check folders of them, pull out the data.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "cli/command_line.h"
#include "commands/commands.h"
#include "common/atomic_file.h"
#include "kinetra/version.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // An interrupted command leaves no temporary file of its output behind.
    kinetra_common::removeTemporariesOnSignals();
    CLI::App app(
        "kinetra-bvh: look into BVH motion-capture files, check folders of them, pull out the data.\n"
        "Run 'kinetra-bvh COMMAND --help' for a command's options.",
        "kinetra-bvh");
    app.set_version_flag("-V,--version", "kinetra-bvh " KINETRA_VERSION_STRING);
    app.require_subcommand(1, 1);
    kinetra_tool::ToolRun run;
    // One line per command: each adds its subcommand and options.
    for (const auto add : {kinetra_tool::addInfoCommand, kinetra_tool::addTreeCommand, kinetra_tool::addDumpCommand,
                           kinetra_tool::addCsvCommand, kinetra_tool::addCheckCommand, kinetra_tool::addConvertCommand,
                           kinetra_tool::addPositionsCommand, kinetra_tool::addRenderCommand,
                           kinetra_tool::addViewCommand, kinetra_tool::addJoinCommand}) {
        add(app, run);
    }
#if defined(KINETRA_TOOL_GLTF)
    kinetra_tool::addGltfCommand(app, run);
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {  // --help, --version
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return kinetra_tool::usageError(app, error);
    }
    return run.run();
}
