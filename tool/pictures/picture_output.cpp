/*
 * Declares the command-line options that the picture commands share. Both addPictureArguments
 * overloads leave the output to addOutputOption. CLI11 fills the bound variables when it parses,
 * so they must outlive the parse.
 */
#include "pictures/picture_output.h"

namespace kinetra_tool {

namespace {

void addOutputOption(CLI::App& command, std::string& output, const char* outputName, const char* what) {
    command.add_option("-o,--output", output, std::string("The ") + what + " to write (- for standard output)")
        ->option_text(outputName)
        ->required();
}

}  // namespace

void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what) {
    // The empty type name drops the type label from the help text.
    command.add_option("FILE", file, "The BVH file (- for standard input)")->required()->type_name("");
    addOutputOption(command, output, outputName, what);
}

// Binding a vector lets the positional argument take several names; required() still asks for at
// least one.
void addPictureArguments(CLI::App& command, std::vector<std::string>& files, std::string& output,
                         const char* outputName, const char* what) {
    command.add_option("FILE", files, "The BVH files (- for standard input)")->required()->type_name("");
    addOutputOption(command, output, outputName, what);
}

// The option is not required, so without it `up` keeps the caller's value. The text is not checked
// here; loadPosedOrReport parses it.
void addUpOption(CLI::App& command, std::string& up) {
    command
        .add_option("--up", up,
                    "The file's up axis, drawn upwards: x, y, z, -x, -y or -z (default: the guess from the rest "
                    "pose, else y)")
        ->option_text("AXIS");
}

}  // namespace kinetra_tool
