// The motion section's fast path: runs of plain decimals read straight into
// the motion array. Internal.
//
// Motion values are nearly all bytes of a file and nearly all of one shape:
// a few digits, a point, a few digits, a blank. readMotionRun finds blanks
// and digits 64 bytes at a time (with AVX2 or SSE2 where the CPU has them,
// else in 64-bit words), combines each value's digits in 64-bit words, gives
// it the exact double quotient and narrows it to float, and stops at the
// first lexeme of any other shape, so that the general scanner reads it: the
// values are those the scanner and convertFloat give, bit for bit.
#ifndef KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_H
#define KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/kernel_table.h"

namespace Kinetra_DataAccess {

// How far readMotionRun came.
struct BvhMotionRun {
    const char* stop;        // the first byte not taken; a lexeme starts there or the text ends
    std::int64_t values;     // values stored
    std::int64_t lineFeeds;  // LF bytes passed
};

// Reads blanks (space, TAB, LF; with `crLfIsLineFeed` also CR directly
// followed by LF, as raw bytes of a text-mode file hold them) and decimals
// [sign] digits . digits*, each directly followed by such a blank, from
// `text` up to `end`, and stores the decimals' values in `out`, at most
// `room` of them. Stops before anything else: another lexeme, a decimal that
// touches `end` or whose value convertFloat refuses, the room's end.
BvhMotionRun readMotionRun(const char* text, const char* end, float* out, std::int64_t room, bool crLfIsLineFeed);

// A way of reading motion runs, with readMotionRun's contract and results.
using BvhMotionRunRead = BvhMotionRun (*)(const char* text, const char* end, float* out, std::int64_t room,
                                          bool crLfIsLineFeed);
using BvhMotionRunKernel = kinetra_common::Kernel<BvhMotionRunRead>;

// Every kernel built in, fastest first: the family "motion-run" of
// common/kernel_table.h, which chooses readMotionRun's. The last, "values",
// reads a value at a time, without blocks.
std::size_t motionRunKernelCount();
const BvhMotionRunKernel& motionRunKernel(std::size_t index);

// Whether a scanner's consumer takes motion runs: motionRunOpen() tells that
// the next values may go straight into the motion array, and
// takeMotionRun(p, end, line) reads them from p on, adds the LFs passed to
// line and returns where the scan goes on.
template <class Consumer, class = void>
struct TakesMotionRuns : std::false_type {};
template <class Consumer>
struct TakesMotionRuns<Consumer, std::void_t<decltype(std::declval<Consumer&>().motionRunOpen())>> : std::true_type {};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_MOTION_RUN_MOTION_RUN_H
