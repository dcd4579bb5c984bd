// Text forms of a BvhData for the kinetra-bvh tool: summary, tree, JSON, CSV.
#ifndef KINETRA_TOOL_OUTPUT_RECORD_OUTPUT_H
#define KINETRA_TOOL_OUTPUT_RECORD_OUTPUT_H

#include <cstddef>
#include <ostream>
#include <string>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"

namespace kinetra_tool {

// Roots, joints, end sites, channels, frames, frame time, duration and rate.
void writeSummary(std::ostream& out, const std::string& fileName, const Kinetra_DataObjects::BvhData& data);
// The skeleton in file order, indented by depth, with offsets, channel
// ranges and channel kinds. Indentation stops at 32 levels; deeper nodes
// start with "[depth N] ".
void writeTree(std::ostream& out, const Kinetra_DataObjects::BvhData& data,
               const Kinetra_DataAccess::BvhReadReport& report);
// The warnings of a tolerant read, one line each, indented.
void writeWarnings(std::ostream& out, const Kinetra_DataAccess::BvhReadReport& report);
// The whole record as one JSON document, with each node's channel kinds and,
// when `withWarnings`, the read's warnings. Non-finite values are written as
// the strings "nan", "-nan", "inf", "-inf". Names that are not valid UTF-8
// are written as Latin-1.
void writeJson(std::ostream& out, const Kinetra_DataObjects::BvhData& data,
               const Kinetra_DataAccess::BvhReadReport& report, bool withWarnings);
// One row per frame: the frame's time, then every channel, named by node and
// channel kind ("Hips.Xposition") where the node's CHANNELS line lists as
// many kinds as it counts, else by node and index ("Hips.3"); names that
// several nodes share get "#" and the node id. Fields are quoted as RFC 4180
// has it.
void writeCsv(std::ostream& out, const Kinetra_DataObjects::BvhData& data,
              const Kinetra_DataAccess::BvhReadReport& report);

// `text` as a JSON string. Names are bytes: text that is valid UTF-8 is
// written as it is, any other byte by byte as Latin-1, so that the document
// is always valid UTF-8.
std::string jsonString(const char* text);

// `text` as valid UTF-8, decoded as jsonString decodes it: as it is when it
// is UTF-8, else byte by byte as Latin-1.
std::string utf8Text(const std::string& text);

// The length of the well-formed UTF-8 sequence at `text[at]` (1 for ASCII),
// or 0 when none starts there.
std::size_t utf8Length(const std::string& text, std::size_t at);

// `text` as a CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// A value as a JSON number, or as a string ("nan", "inf", ...) when it is
// not finite.
std::string jsonNumber(float value);

// The shortest decimal text that reads back as the same float.
std::string shortestText(float value);

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_OUTPUT_RECORD_OUTPUT_H
