// The skeleton edits of kinetra-bvh convert: options that change units, up
// axis, sides, joints, names, root motion and the rest pose, applied in one
// order, each reported on stderr in one line.
#ifndef KINETRA_TOOL_COMMANDS_SKELETON_EDIT_OPTIONS_H
#define KINETRA_TOOL_COMMANDS_SKELETON_EDIT_OPTIONS_H

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "data_access/bvh_file.h"

namespace kinetra_tool {

struct SkeletonEditOptions {
    std::string stripPrefix;
    std::string renameMap;             // a two-column CSV file: old,new
    std::vector<std::string> renames;  // OLD=NEW
    std::vector<std::string> keep, drop;
    std::string units, fromUnits;
    double scale = 0.0;  // 0: none
    std::string up, fromUp;
    bool mirror = false;
    std::string mirrorAxis = "x";
    int restFrame = -1;  // -1: none
    bool inPlace = false, origin = false, ground = false;
    unsigned threads = 1;  // that pose the frames (0: one per core), the convert command's --threads
};

// The order the edits are applied in, for the help text.
extern const char* const skeletonEditOrder;

void addSkeletonEditOptions(CLI::App& command, SkeletonEditOptions& options);

// Applies the chosen edits to `file` in the order of skeletonEditOrder,
// telling each on stderr as "<input>: <what was done>". The units and the
// up axis not given are guessed from the file as read; the root-motion
// edits take the up axis turned to, else that guess. On a refusal prints
// "kinetra-bvh: <input>: --option: <reason>" and returns false.
bool applySkeletonEdits(Kinetra_DataAccess::BvhFile& file, const SkeletonEditOptions& options,
                        const std::string& input);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_COMMANDS_SKELETON_EDIT_OPTIONS_H
