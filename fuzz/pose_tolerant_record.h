// The fuzz targets' check of the posing library on what the reader accepts.
#ifndef KINETRA_FUZZ_POSE_TOLERANT_RECORD_H
#define KINETRA_FUZZ_POSE_TOLERANT_RECORD_H

#include <string_view>

namespace kinetra_fuzz {

// Reads `text` in the tolerant dialect; a record it accepts must make a
// skeleton with its report's channel kinds, and poses every output on the
// vector and the scalar path without a fault (the sanitizers watch). At
// most 4096 joint-frames, so that runs stay short and the outputs in
// proportion to the input.
void poseTolerantRecord(std::string_view text);

}  // namespace kinetra_fuzz

#endif  // KINETRA_FUZZ_POSE_TOLERANT_RECORD_H
