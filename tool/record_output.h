// Text forms of a BvhData for the kinetra-bvh tool: summary, tree, JSON, CSV.
#ifndef KINETRA_TOOL_RECORD_OUTPUT_H
#define KINETRA_TOOL_RECORD_OUTPUT_H

#include <ostream>
#include <string>

#include "data_objects/bvh_data.h"

namespace kinetra_tool {

// Roots, joints, end sites, channels, frames, frame time, duration and rate.
void writeSummary(std::ostream& out, const std::string& fileName, const Kinetra_DataObjects::BvhData& data);
// The skeleton in file order, indented by depth, with offsets and channel ranges.
void writeTree(std::ostream& out, const Kinetra_DataObjects::BvhData& data);
// The whole record as one JSON document.
void writeJson(std::ostream& out, const Kinetra_DataObjects::BvhData& data);
// One row per frame: the frame's time, then every channel ("Hips.0", ...).
void writeCsv(std::ostream& out, const Kinetra_DataObjects::BvhData& data);

// The shortest decimal text that reads back as the same float.
std::string shortestText(float value);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_RECORD_OUTPUT_H
