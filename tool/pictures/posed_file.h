// Reading a file and posing every frame of it for the pictures.
#ifndef KINETRA_TOOL_PICTURES_POSED_FILE_H
#define KINETRA_TOOL_PICTURES_POSED_FILE_H

#include <string>

#include "pictures/posed_skeleton.h"

namespace kinetra_tool {

// Reads the FILE argument `argument` (in the tolerant dialect when
// `tolerant`, its motion on `threads` threads) and poses all its
// frames into `skeleton` (a file without motion gives one frame, the rest
// pose), with
// position channels added to the OFFSETs when `addPositions`, else
// replacing them. The figure is stood up first, turned so that `up` (an
// axis such as "z" or "-y"; "" for the guess from the rest pose, none where
// that is unknown) points along +Y as the pictures draw it. On failure
// prints "kinetra-bvh: FILE: MESSAGE" on stderr and returns false.
bool loadPosedOrReport(const std::string& argument, bool tolerant, unsigned threads, bool addPositions,
                       PosedSkeleton& skeleton, const std::string& up = std::string());

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_POSED_FILE_H
