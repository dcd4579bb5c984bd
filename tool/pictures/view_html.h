// The HTML player: one self-contained page that plays a posed skeleton's
// motion on a canvas, with the positions embedded in it.
#ifndef KINETRA_TOOL_PICTURES_VIEW_HTML_H
#define KINETRA_TOOL_PICTURES_VIEW_HTML_H

#include <string>
#include <vector>

#include "pictures/posed_skeleton.h"

namespace kinetra_tool {

// How the positions are embedded: "deflate-xor-shuffle" (each float's bits
// XORed with the same coordinate's in the frame before, split into four byte
// planes, deflated; the page inflates them with the browser's own
// DecompressionStream) where the tool is built with zlib, else
// "float32-le". Either way the bytes are written in base64.
const char* positionEncoding();

// The positions in positionEncoding(), as base64. `stride` is the number of
// floats in one frame.
std::string encodePositions(const std::vector<float>& positions, std::size_t stride);

// The whole page for one skeleton: renderPlayer of that one clip.
std::string renderPlayer(const PosedSkeleton& skeleton);

// The whole page for several clips (at least one) on one timeline, by time:
// each plays at its own frame time and the timeline steps by the smallest.
// They are drawn overlaid or side by side, each labelled with its file name
// in its own colour. A URL ending in "#frame=N" (the timeline's step N) or
// "#time=S" (seconds) opens it paused there, and the address keeps both up
// to date as the page moves.
std::string renderPlayer(const std::vector<const PosedSkeleton*>& clips);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_PICTURES_VIEW_HTML_H
