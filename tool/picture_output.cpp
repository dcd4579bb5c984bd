/*
 * Delivers a finished picture to a stream or a file, and declares the command-line arguments that
 * name its source and destination.
 */
#include "picture_output.h"

#include <iostream>

#include "output_file.h"

namespace kinetra_tool {

int writePicture(const std::string& path, const std::string& content, std::ostream& out) {
    if (path == "-") {
        out << content;
        return 0;
    }
    const std::string failure = writeWholeFile(path, content);
    if (failure.empty()) return 0;
    // Errors go to stderr, apart from any picture written to `out`.
    std::cerr << "kinetra-bvh: " << path << ": " << failure << "\n";
    return 1;
}

// CLI11 keeps references to `file` and `output` and fills them when it parses, so both must
// outlive the parse.
void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what) {
    command.add_option("FILE", file, "The BVH file (- for standard input)")->required()->type_name("");
    command.add_option("-o,--output", output, std::string("The ") + what + " to write (- for standard output)")
        ->option_text(outputName)
        ->required();
}

}  // namespace kinetra_tool
