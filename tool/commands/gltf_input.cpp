/*
 * Recognizes glTF inputs by their file ending and reads one animation of such a file into a
 * BvhFile. The command's options are first turned into import options, the importer then reads the
 * file, and its report is told on stderr before the motion is moved out to the caller. A failure
 * gives a message on stderr and false, with the caller's motion left as it was. Without
 * KINETRA_TOOL_GLTF the same function exists but refuses every input, so callers need no
 * conditional code.
 */
#include "commands/gltf_input.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>

#include "output/terminal_text.h"
#if defined(KINETRA_TOOL_GLTF)
#include "animation/bvh_rotations.h"
#include "interchange/gltf_import.h"
#endif

namespace kinetra_tool {

namespace {

// Lowers only the characters of `text`, so `end` has to be lowercase already: "WALK.GLB" ends with
// ".glb", but ".GLB" as `end` would match nothing.
bool endsWith(const std::string& text, const std::string& end) {
    // Keeps the backward comparison from running past the start of a shorter text.
    if (text.size() < end.size()) return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool isGltfInput(const std::string& argument) { return endsWith(argument, ".glb") || endsWith(argument, ".gltf"); }

#if !defined(KINETRA_TOOL_GLTF)
bool loadGltf(const std::string& input, const GltfInputOptions&, const TimeRotationEdits&, BvhFile&) {
    std::cerr << "kinetra-bvh: " << terminalText(input)
              << ": this kinetra-bvh was built without Kinetra_Interchange and reads no glTF\n";
    return false;
}
#else
bool loadGltf(const std::string& input, const GltfInputOptions& options, const TimeRotationEdits& edits,
              BvhFile& file) {
    Kinetra_Interchange::GltfImportOptions import;
    const std::string& animation = options.animation;
    // "2" is an index, while "-1" and "2a" are names; a name of digits alone cannot be asked for.
    // The empty test matters because all_of is true of an empty string, and stoi would then throw
    // an invalid_argument that the inner catch does not take.
    if (!animation.empty() && std::all_of(animation.begin(), animation.end(),
                                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        try {
            import.animationIndex = std::stoi(animation);
        } catch (const std::out_of_range&) {
            import.animationIndex = -1;  // no such animation
        }
    } else {
        import.animationName = animation;
    }
    if (edits.hasRate) {
        // Written as a negated "more than 0" so that NaN is refused along with 0 and negative
        // values.
        if (!(edits.byFrameTime ? edits.frameTime > 0 : edits.fps > 0)) {
            std::cerr << "kinetra-bvh: " << terminalText(input)
                      << (edits.byFrameTime ? ": --frame-time: the frame time must be more than 0\n"
                                            : ": --fps: the frame rate must be more than 0\n");
            return false;
        }
        import.fps = edits.byFrameTime ? 1.0 / edits.frameTime : edits.fps;
    }
    import.sanitizeNames = options.sanitizeNames;
    // The order name is looked up inside the try too, so an invalid_argument from it ends as a
    // message like one from the import.
    try {
        if (!edits.rotationOrder.empty())
            import.rotationOrder = Kinetra_Animation::eulerOrderFromName(edits.rotationOrder);
        Kinetra_Interchange::GltfImport imported = Kinetra_Interchange::readGltf(input, import);
        const auto& report = imported.report;
        std::cerr << terminalText(input) << ": animation " << report.animationIndex;
        if (!report.animationName.empty()) std::cerr << " '" << terminalText(report.animationName) << "'";
        std::cerr << ", " << imported.motion.frameCount() << " frames of " << report.frameTime << " s"
                  << (report.atKeyframes ? " at its keyframes" : " sampled") << ", joints of "
                  << (report.skinIndex >= 0 ? "skin " + std::to_string(report.skinIndex)
                                            : "the nodes below '" + terminalText(report.rootNode) + "'")
                  << "\n";
        for (const auto& line : report.notCarried)
            std::cerr << terminalText(input) << ": " << terminalText(line) << "\n";
        for (const auto& rename : report.renames)
            std::cerr << terminalText(input) << ": renamed '" << terminalText(rename.from) << "' to '" << rename.to
                      << "'\n";
        // Assigned only after the import has succeeded, so no failing path changes `file`.
        file = std::move(imported.motion);
        return true;
    } catch (const Kinetra_Interchange::GltfError& error) {
        // The import's messages start with the path; it is said once.
        std::string message = error.what();
        if (message.compare(0, input.size() + 2, input + ": ") == 0) message.erase(0, input.size() + 2);
        std::cerr << "kinetra-bvh: " << terminalText(input) << ": " << terminalText(message) << "\n";
        // The hint is left out when the option is already on, where it would not help.
        if (error.kind() == Kinetra_Interchange::GltfErrorKind::UnwritableName && !options.sanitizeNames)
            std::cerr << "  --sanitize-names writes such names as identifiers\n";
    } catch (const std::invalid_argument& error) {
        std::cerr << "kinetra-bvh: " << terminalText(input) << ": " << terminalText(error.what()) << "\n";
    }
    return false;
}
#endif

}  // namespace kinetra_tool
