/*
 * Offers the skeleton edits as command-line options and applies the chosen ones to a loaded BVH
 * file in one fixed order, however they were typed. The parser fills a SkeletonEditOptions, which
 * applySkeletonEdits then works through. Each edit replaces the file with its result, so later
 * ones build on earlier ones: --keep and --drop see the names after renaming. The up axis and
 * units guessed before the first edit serve the later steps. An edit that throws ends the work
 * with a message and false, and the file then keeps the edits already made.
 */
#include "commands/skeleton_edit_options.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "animation/bvh_skeleton_edits.h"

namespace kinetra_tool {

namespace edits = Kinetra_Animation;
using Kinetra_DataAccess::BvhFile;

// Shown in the help, so it has to match the sequence of steps in applySkeletonEdits; moving a step
// there means changing this text too.
const char* const skeletonEditOrder =
    "--strip-prefix, --rename-map, --rename, --keep/--drop, --units, --scale, --up, --mirror, --rest-frame, "
    "--in-place, --origin, --ground";

namespace {

// The carriage return is in the set because getline leaves it at the end of a line from a file
// with CRLF endings, where it would become part of the new name. A text of blanks alone gives "".
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One CSV field: quoted ("a ""b""") or bare.
std::string unquote(const std::string& field) {
    // Blanks around the quotes are dropped before the quotes are looked for; blanks inside them
    // are kept.
    const std::string t = trim(field);
    // A single quote character is both front and back, so the size test keeps it from being taken
    // for a quoted field.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    // Runs between the outer quotes. At a doubled quote the first is kept and the second skipped,
    // so "a ""b""" gives a "b".
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        out += t[i];
        if (t[i] == '"' && t[i + 1] == '"') ++i;
    }
    return out;
}

// The (old, new) rows of a two-column CSV file; a first row "old,new"
// (any case) is a header. Throws std::runtime_error naming the bad line.
std::vector<std::pair<std::string, std::string>> readRenameMap(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open '" + path + "'");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    // Counts blank lines as well, so the number in a message is the line's place in the file.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (trim(line).empty()) continue;
        // The comma that splits: the first outside quotes.
        bool quoted = false;
        // A doubled quote flips `quoted` twice and so changes nothing. In "a,b",c the comma at
        // index 2 is inside quotes and the split falls at index 5. Commas after the split stay in
        // the second field: a,b,c maps a to b,c.
        std::size_t comma = std::string::npos;
        for (std::size_t i = 0; i < line.size() && comma == std::string::npos; ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == ',' && !quoted) comma = i;
        }
        if (comma == std::string::npos)
            throw std::runtime_error("'" + path + "' line " + std::to_string(number) + " has no comma");
        std::string from = unquote(line.substr(0, comma)), to = unquote(line.substr(comma + 1));
        if (rows.empty() && number == 1) {
            std::string header = from + "," + to;
            for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (header == "old,new") continue;
        }
        rows.emplace_back(std::move(from), std::move(to));
    }
    return rows;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

// The parser keeps references to the fields of `options`, which therefore has to outlive the
// parsing.
void addSkeletonEditOptions(CLI::App& command, SkeletonEditOptions& options) {
    const std::string group = std::string("Skeleton edits (applied in this order: ") + skeletonEditOrder + ")";
    // Generic in the variable, so that text, number and list fields share one helper; the list
    // fields are what makes an option repeatable. The returned option is what needs() ties a
    // dependent option to.
    const auto add = [&](const char* name, auto& variable, const char* valueText, const std::string& description) {
        return command.add_option(name, variable, description)->option_text(valueText)->group(group);
    };
    const auto flag = [&](const char* name, bool& variable, const std::string& description) {
        return command.add_flag(name, variable, description)->group(group);
    };
    add("--strip-prefix", options.stripPrefix, "P", "Take P off every joint name that starts with it");
    add("--rename-map", options.renameMap, "FILE", "Rename joints by a two-column CSV file of old,new names");
    add("--rename", options.renames, "OLD=NEW", "Rename joint OLD to NEW (repeatable)");
    add("--keep", options.keep, "GLOB",
        "Keep only the joints matching a GLOB (repeatable); the others are dropped as --drop drops");
    add("--drop", options.drop, "GLOB",
        "Drop the joints matching GLOB (repeatable): with all below them where nothing below is kept, else folded "
        "into their children");
    // The options that say how the file is for an edit take effect with it
    // alone: given without it, they are a usage error rather than ignored.
    CLI::Option* units = add("--units", options.units, "U", "Scale to units U: m, cm, mm, in or ft");
    add("--from-units", options.fromUnits, "U", "The file's units (default: the guess from its height)")->needs(units);
    add("--scale", options.scale, "F", "Scale offsets and positions by F");
    CLI::Option* up =
        add("--up", options.up, "AXIS", "Turn the figure so that its up axis points along AXIS (x, y, z, -x, ...)");
    add("--from-up", options.fromUp, "AXIS", "The file's up axis (default: the guess from its rest pose)")->needs(up);
    CLI::Option* mirror =
        flag("--mirror", options.mirror, "Swap left and right: reflect the figure and exchange paired names");
    add("--mirror-axis", options.mirrorAxis, "A", "The axis normal to the mirror plane (default x)")->needs(mirror);
    add("--rest-frame", options.restFrame, "N", "Rebase the rest pose onto frame N; the motion stays");
    flag("--in-place", options.inPlace, "Hold the roots' ground-plane position at the first frame's");
    flag("--origin", options.origin, "Move the first frame's root to 0 on the ground plane");
    flag("--ground", options.ground, "Stand the lowest joint over the clip at height 0");
}

// Every progress line and error goes to stderr with `input` in front. Edits that were not asked
// for are skipped and print nothing.
bool applySkeletonEdits(BvhFile& file, const SkeletonEditOptions& options, const std::string& input) {
    // Names the option being worked on for the one catch at the end. It has to be set before each
    // call that may throw, or the message blames the wrong option.
    const char* option = "";
    try {
        // The guesses come from the file as read: renames and cuts may take
        // away the head or the feet they go by, and scaling or turning does
        // not change what they find.
        option = "--units";
        const edits::BvhRestPoseGuess guess = edits::guessRestPose(file);
        // The up axis of the root-motion edits: the one turned to, else the guess.
        std::optional<edits::SignedAxis> up = guess.upAxis;
        // Rows of the map file come first, then the --rename pairs, and all go to a single
        // renaming call together with the prefix.
        std::vector<std::pair<std::string, std::string>> mapping;
        option = "--rename-map";
        if (!options.renameMap.empty()) mapping = readRenameMap(options.renameMap);
        option = "--rename";
        for (const std::string& rename : options.renames) {
            // Splits at the first equals sign, so A=B=C renames A to B=C. An empty OLD is refused
            // here, while an empty NEW is passed on.
            const std::size_t equals = rename.find('=');
            if (equals == std::string::npos || equals == 0)
                throw edits::BvhSkeletonEditError("'" + rename + "' is not OLD=NEW");
            mapping.emplace_back(rename.substr(0, equals), rename.substr(equals + 1));
        }
        // Prefix and renames are handled by one call, so its failure can be put down to only one
        // option; the prefix is named whenever it was given.
        option = options.stripPrefix.empty() ? "--rename" : "--strip-prefix";
        if (!options.stripPrefix.empty() || !mapping.empty()) {
            file = edits::renamed(file, mapping, options.stripPrefix);
            if (!options.stripPrefix.empty())
                std::cerr << input << ": stripped the prefix '" << options.stripPrefix << "'\n";
            if (!mapping.empty()) std::cerr << input << ": renamed " << mapping.size() << " joints\n";
        }
        option = options.drop.empty() ? "--keep" : "--drop";
        if (!options.keep.empty() || !options.drop.empty()) {
            // Both lists go into one call, which decides about each joint with the kept and
            // dropped patterns known together.
            edits::BvhSubsetResult cut = edits::subset(file, options.keep, options.drop, options.threads);
            std::cerr << input << ": dropped "
                      << (cut.droppedSubtrees.empty() ? "no subtree" : joined(cut.droppedSubtrees));
            if (!cut.folded.empty())
                std::cerr << "; folded " << joined(cut.folded) << " into their children (world positions move by up to "
                          << cut.largestPositionChange << ")";
            std::cerr << "\n";
            // Moved out last, after the messages have read the other parts of the result.
            file = std::move(cut.file);
        }
        option = "--units";
        if (!options.units.empty()) {
            const edits::LengthUnit target = edits::parseLengthUnit(options.units);
            // A unit given by the user wins over the guess. With neither, `source` stays empty and
            // toUnits is called with no source unit.
            std::optional<edits::LengthUnit> source;
            // Switched for this one parse, so that a misspelt source unit is reported under
            // --from-units and not under --units.
            option = "--from-units";
            if (!options.fromUnits.empty()) source = edits::parseLengthUnit(options.fromUnits);
            option = "--units";
            if (!source) source = guess.units;
            file = edits::toUnits(file, target, source);
            std::cerr << input << ": scaled from " << edits::guessName(source)
                      << (options.fromUnits.empty() ? " (guessed)" : "") << " to " << options.units << "\n";
        }
        option = "--scale";
        // 0 stands for no scaling, so --scale 0 leaves the file alone. The factor comes on top of
        // --units: a file in m with --units cm --scale 2 ends up 200 times as large in numbers.
        if (options.scale != 0.0) {
            file = edits::scaled(file, options.scale);
            std::cerr << input << ": scaled by " << options.scale << "\n";
        }
        option = "--up";
        if (!options.up.empty()) {
            const edits::SignedAxis target = edits::parseSignedAxis(options.up);
            std::optional<edits::SignedAxis> source;
            option = "--from-up";
            if (!options.fromUp.empty()) source = edits::parseSignedAxis(options.fromUp);
            option = "--up";
            // The guess made before the edits is still right here, since no step before this one
            // turns the figure.
            if (!source) source = guess.upAxis;
            file = edits::withUpAxis(file, target, source);
            std::cerr << input << ": turned from " << edits::guessName(source)
                      << (options.fromUp.empty() ? " (guessed)" : "") << " up to " << edits::signedAxisName(target)
                      << " up\n";
            // The root edits below have to measure along the new axis; with the old one, a figure
            // turned from z up to y up would have its height taken along z.
            up = target;
        }
        option = "--mirror";
        if (options.mirror) {
            edits::BvhMirrorOptions mirror;
            option = "--mirror-axis";
            // Only the axis is used and its sign dropped, so x and -x give the same mirror plane.
            mirror.axis = edits::parseSignedAxis(options.mirrorAxis).axis;
            option = "--mirror";
            edits::BvhMirrorResult result = edits::mirrored(file, mirror);
            std::cerr << input << ": mirrored across " << options.mirrorAxis << ", swapping " << result.pairs.size()
                      << " left/right pairs\n";
            file = std::move(result.file);
        }
        option = "--rest-frame";
        // Frame 0 is a valid choice, so a negative number stands for no rebasing.
        if (options.restFrame >= 0) {
            file = edits::rebased(file, options.restFrame, options.threads);
            std::cerr << input << ": rebased the rest pose onto frame " << options.restFrame << "\n";
        }
        option = "--in-place";
        // This and the next two steps take `up` to tell the ground plane from the height; it is
        // empty when nothing could be guessed and --up was not given.
        if (options.inPlace) {
            file = edits::inPlace(file, up);
            std::cerr << input << ": took the roots' travel out on the ground plane\n";
        }
        option = "--origin";
        // Follows --in-place so that the two combine: the root is first held at its place in the
        // first frame, and that place is then moved to 0.
        if (options.origin) {
            file = edits::atOrigin(file, up, options.threads);
            std::cerr << input << ": moved the first frame's root to the origin\n";
        }
        option = "--ground";
        // Comes last because the lowest joint depends on the scaling, turning, mirroring and
        // rebasing before it.
        if (options.ground) {
            file = edits::grounded(file, up, options.threads);
            std::cerr << input << ": stood the lowest joint at height 0\n";
        }
    } catch (const std::exception& refused) {
        // Catches the plain runtime_error of the rename map as well as the refusals of the edits,
        // so both read alike, as in "kinetra-bvh: walk.bvh: --rename-map: ...".
        std::cerr << "kinetra-bvh: " << input << ": " << option << ": " << refused.what() << "\n";
        return false;
    }
    return true;
}

}  // namespace kinetra_tool
