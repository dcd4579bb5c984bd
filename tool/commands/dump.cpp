// kinetra-bvh dump: the whole record as one JSON document.
#include "commands/commands.h"

#include <ostream>
#include "cli/command_line.h"

#include "commands/single_file_command.h"
#include "output/record_output.h"

namespace kinetra_tool {

int runDump(const SingleFileOptions& options, std::ostream& out);

int runDump(const SingleFileOptions& options, std::ostream& out) {
    return writeOneFile(options.file, options.read, [&](const BvhFile& record) {
        writeJson(out, record.record(), record.report(), options.read.tolerant);
    });
}

void addDumpCommand(CLI::App& app, ToolRun& run) {
    CLI::App* command = addSingleFileCommand(app, run, "dump", "The whole record as one JSON document", runDump);
    // JSON is the only form; the flag stays for the command lines that name it.
    command->add_flag("--json", "Write JSON (the default)");
}

}  // namespace kinetra_tool
