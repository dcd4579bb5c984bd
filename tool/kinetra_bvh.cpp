// kinetra-bvh: look into BVH files, check folders of them, pull out the data.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "check_command.h"
#include "read_file.h"
#include "record_output.h"

namespace {

const char* const usage =
    "usage: kinetra-bvh COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  info FILE...        summary of each file: nodes, channels, frames, timing\n"
    "  tree FILE           the skeleton as an indented tree with offsets and channels\n"
    "  dump --json FILE    the whole record as one JSON document\n"
    "  csv FILE            the motion as CSV, one row per frame\n"
    "  check PATH...       read every .bvh file under the paths; exit 1 if any is rejected\n"
    "\n"
    "options:\n"
    "  --tolerant          read in the tolerant dialect (exponents, integers for decimals,\n"
    "                      names with blanks or punctuation, keywords in any case, ...)\n"
    "                      and report what was tolerated\n"
    "  --help              show this help\n"
    "  --version           show the version\n";

// Status 2 sets a mistake on the command line apart from the 1 returned when a file cannot be
// loaded.
int usageError(const std::string& problem) {
    std::cerr << "kinetra-bvh: " << problem << "\n" << usage;
    return 2;
}

// Set in main before the first load, which reads it for each file.
bool tolerant = false;

// Reads one file, reporting a failure on stderr; true on success.
bool load(const std::string& fileName, kinetra_tool::LoadedRecord& record) {
    // readFile reports through its message: an empty one means the record was read.
    const std::string message = kinetra_tool::readFile(fileName, record, tolerant);
    if (message.empty()) return true;
    std::cerr << "kinetra-bvh: " << fileName << ": " << message << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Unties std::cout from C stdio, so output sent through both could come out in a different
    // order than it was written.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    // A copy, because the erase below shifts the arguments and would change what a reference
    // names.
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "kinetra-bvh " << KINETRA_VERSION << "\n";
        return 0;
    }
    // Accepted anywhere after the command and taken out, so that the argument counts below see
    // only the rest: `tree --tolerant a.bvh` leaves one argument. Only the first is removed; a
    // second one is refused as an unknown option.
    const auto tolerantFlag = std::find(args.begin(), args.end(), "--tolerant");
    if (tolerantFlag != args.end()) {
        tolerant = true;
        args.erase(tolerantFlag);
    }
    for (const std::string& arg : args) {
        // A lone "-" is let through as an argument, and --json passes for dump only.
        if (arg.size() > 1 && arg[0] == '-' && !(command == "dump" && arg == "--json")) {
            return usageError("unknown option '" + arg + "'");
        }
    }

    if (command == "info") {
        if (args.empty()) return usageError("info needs at least one FILE");
        // One bad file does not stop the run: the rest are still summarized, and the status stays
        // 1 whatever follows.
        int status = 0;
        for (const std::string& file : args) {
            kinetra_tool::LoadedRecord record;
            if (!load(file, record)) {
                status = 1;
                continue;
            }
            kinetra_tool::writeSummary(std::cout, file, record.data);
            kinetra_tool::writeWarnings(std::cout, record.report);
        }
        return status;
    }
    if (command == "tree" || command == "csv") {
        // Exactly one, since the output does not name the file it came from.
        if (args.size() != 1) return usageError(command + " needs exactly one FILE");
        kinetra_tool::LoadedRecord record;
        if (!load(args[0], record)) return 1;
        if (command == "tree") kinetra_tool::writeTree(std::cout, record.data);
        else kinetra_tool::writeCsv(std::cout, record.data, record.report);
        return 0;
    }
    if (command == "dump") {
        // The order is fixed: `dump a.bvh --json` has two arguments too, but ends here.
        if (args.size() != 2 || args[0] != "--json") return usageError("usage is: dump --json FILE");
        kinetra_tool::LoadedRecord record;
        if (!load(args[1], record)) return 1;
        kinetra_tool::writeJson(std::cout, record.data, record.report, tolerant);
        return 0;
    }
    if (command == "check") {
        if (args.empty()) return usageError("check needs at least one PATH");
        return kinetra_tool::runCheck(args, tolerant);
    }
    // Reached only when no command above matched, as each of those branches returns.
    return usageError("unknown command '" + command + "'");
}
