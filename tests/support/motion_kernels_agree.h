// Every motion-run kernel the CPU runs, against the one that reads a value
// at a time. Shared by the unit tests and the fuzz targets.
#ifndef KINETRA_TEST_MOTION_KERNELS_AGREE_H
#define KINETRA_TEST_MOTION_KERNELS_AGREE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kinetra_test {

// Reads `text` (copied to a buffer of its exact size, so that a sanitizer
// sees any read past it) with every kernel, CR LF taken for a blank and
// not, with rooms from 0 to more than the values it holds, and compares
// values (bit for bit), stop and LFs with the "values" kernel's. Returns ""
// when all agree, else the first difference. A short text is compared
// again repeated until it spans the block kernels' windows.
std::string compareMotionKernels(std::string_view text);

// One case of compareMotionKernels: CR LF taken for a blank or not, with
// room for every value and for `cut`, a third of the values plus `cut` and
// all but `cut` of them; `text` as it is, not repeated.
std::string compareMotionKernelsAt(std::string_view text, bool crLfIsLineFeed, std::int64_t cut);

}  // namespace kinetra_test

#endif  // KINETRA_TEST_MOTION_KERNELS_AGREE_H
