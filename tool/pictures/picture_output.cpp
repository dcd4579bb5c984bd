#include "pictures/picture_output.h"

namespace kinetra_tool {

void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what) {
    command.add_option("FILE", file, "The BVH file (- for standard input)")->required()->type_name("");
    command.add_option("-o,--output", output, std::string("The ") + what + " to write (- for standard output)")
        ->option_text(outputName)
        ->required();
}

void addUpOption(CLI::App& command, std::string& up) {
    command
        .add_option("--up", up,
                    "The file's up axis, drawn upwards: x, y, z, -x, -y or -z (default: the guess from the rest "
                    "pose, else y)")
        ->option_text("AXIS");
}

}  // namespace kinetra_tool
