#include "pictures/picture_output.h"

namespace kinetra_tool {

void addPictureArguments(CLI::App& command, std::string& file, std::string& output, const char* outputName,
                         const char* what) {
    command.add_option("FILE", file, "The BVH file (- for standard input)")->required()->type_name("");
    command.add_option("-o,--output", output, std::string("The ") + what + " to write (- for standard output)")
        ->option_text(outputName)
        ->required();
}

}  // namespace kinetra_tool
