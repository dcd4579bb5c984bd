// kinetra-bvh gltf: a motion exported as glTF 2.0, a .glb or a .gltf with
// its .bin beside it, in metres and +Y up, for web players and engines.
#include "commands/commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "animation/bvh_skeleton_edits.h"
#include "cli/command_line.h"
#include "cli/read_file.h"
#include "interchange/gltf_export.h"
#include "output/record_output.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

// Exports one BVH file as glTF and tells on stderr what was written. addGltfCommand binds the
// command-line options to one shared GltfOptions, which the chosen callback later hands to
// runGltf. That function translates the options into the library's export options, loads the
// input, then lets writeGltf produce the output and fill the report behind the closing lines. A
// unit or axis that does not parse gives exit status 2, a failed read or export 1.
struct GltfOptions {
    ReadOptions read;
    std::string input;
    std::string output;
    bool skeletonOnly = false;
    double fps = 0.0;   // 0: the file's frames
    std::string units;  // "": guessed
    std::string up;     // "": guessed
    bool addPositions = false;
};

// Reads the file and writes its export to options.output (through
// temporary files, so that a failure leaves nothing); one line on stderr
// says what was written. Returns the exit status.
int runGltf(const GltfOptions& options);

namespace {

// Cuts after the last slash or backslash, on every platform: "clips/walk.bvh" gives "walk.bvh",
// and a path without either comes back whole. Standard input has no name to give, so "-" yields an
// empty one.
std::string baseName(const std::string& path) {
    if (path == "-") return "";
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runGltf(const GltfOptions& options) {
    using namespace Kinetra_Animation;
    Kinetra_Interchange::GltfExportOptions exportOptions;
    // Parsed before the input is read, so a mistyped unit or axis ends the command without loading
    // a file. An empty string is skipped, which leaves the export option at its default.
    try {
        if (!options.units.empty()) exportOptions.units = parseLengthUnit(options.units);
        if (!options.up.empty()) exportOptions.up = parseSignedAxis(options.up);
    } catch (const BvhSkeletonEditError& error) {
        std::cerr << "kinetra-bvh: " << terminalText(error.what()) << "\n";
        return 2;
    }
    // Zero can only mean that --fps was not given, since the option's check refuses anything but
    // positive numbers; the exact comparison is therefore enough.
    if (options.fps != 0.0) exportOptions.fps = options.fps;
    exportOptions.skeletonOnly = options.skeletonOnly;
    exportOptions.positionChannels = options.addPositions ? PositionChannels::AddToOffset : PositionChannels::Replace;
    exportOptions.sourceName = baseName(options.input);
    exportOptions.threads = options.read.threads;

    BvhFile file;
    // loadOrReport has already printed why the read failed, so only the exit status is left to
    // give.
    if (!loadOrReport(options.input, file, options.read.tolerant, options.read.threads)) return 1;
    writeWarnings(std::cerr, file.report());
    Kinetra_Interchange::GltfExportReport report;
    try {
        report = Kinetra_Interchange::writeGltf(file, options.output, exportOptions);
    } catch (const Kinetra_Interchange::GltfError& error) {
        std::cerr << "kinetra-bvh: " << terminalText(options.input) << ": " << terminalText(error.what()) << "\n";
        return 1;
    }
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.6g", report.scale);
    std::cerr << terminalText(options.output) << ": " << report.jointCount << " joints, ";
    if (report.frameCount > 0) {
        char fps[32];
        // Turns seconds per frame back into a rate. Six significant digits hide the rounding of a
        // frame time: 0.0333333 gives 30.00003 and prints as 30. A frame time of zero prints 0
        // instead of being divided by.
        std::snprintf(fps, sizeof fps, "%.6g", report.frameTime > 0.0 ? 1.0 / report.frameTime : 0.0);
        std::cerr << report.frameCount << (report.frameCount == 1 ? " frame" : " frames") << " at " << fps << " fps";
    } else {
        std::cerr << "no animation";
    }
    std::cerr << ", " << (report.mesh ? "skinned mesh" : "skeleton only") << ", scale " << scale << " (from "
              << report.sourceUnits << "), up " << report.sourceUpAxis << " to y, " << report.bytes << " bytes\n";
    if (report.namesReplaced > 0) {
        std::cerr << terminalText(options.output) << ": " << report.namesReplaced
                  << (report.namesReplaced == 1 ? " name" : " names")
                  << " not UTF-8, written with U+FFFD (the bytes in the node's extras.bvhName)\n";
    }
    return 0;
}

void addGltfCommand(CLI::App& app, ToolRun& run) {
    // Parsing writes into these fields after this function has returned, and the callback reads
    // them later still; its copy of the shared pointer keeps them alive until then.
    auto options = std::make_shared<GltfOptions>();
    CLI::App* command =
        app.add_subcommand("gltf", "Export the motion as glTF 2.0 (.glb, or .gltf with a .bin beside it)");
    command->add_option("IN", options->input, "The BVH file to read (- for standard input)")->required();
    command
        ->add_option("-o,--output", options->output,
                     "The .glb or .gltf file to write (and the .gltf's .bin), replaced at once when complete")
        ->option_text("OUT.glb|OUT.gltf")
        ->required();
    command->add_flag("--skeleton-only", options->skeletonOnly, "Write the joints and the animation, no mesh or skin");
    command->add_option("--fps", options->fps, "Resample the motion to this frame rate")
        ->option_text("R")
        ->check(CLI::PositiveNumber);
    command->add_option("--units", options->units, "The file's length unit: m, cm, mm, in or ft (default: guessed)")
        ->option_text("U");
    command->add_option("--up", options->up, "The file's up axis: x, y, z, -x, -y or -z (default: guessed)")
        ->option_text("AXIS");
    command->add_flag("--add-positions", options->addPositions,
                      "Add position channels to the OFFSETs instead of replacing them");
    addReadOptions(*command, options->read);
    // The library writes the output itself: the command's standard output
    // stays unused.
    run.choose(command, nullptr, [options](std::ostream&) { return runGltf(*options); });
}

}  // namespace kinetra_tool
