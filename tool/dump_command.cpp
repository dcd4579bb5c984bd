#include "dump_command.h"

#include "record_output.h"
#include "single_file_command.h"

namespace kinetra_tool {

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
