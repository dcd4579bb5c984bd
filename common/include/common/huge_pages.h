// Advice that a large block of memory, about to be written front to back
// for the first time, be backed by huge pages. Internal.
#ifndef KINETRA_COMMON_HUGE_PAGES_H
#define KINETRA_COMMON_HUGE_PAGES_H

#include <cstddef>

namespace kinetra_common {

// Asks the system to back the whole pages of `bytes` bytes at `start` with
// huge pages where it can: each fault then maps 2 MB rather than 4 KB, which
// makes the first touch of a block of tens of MB about ten times cheaper.
// Only advice: a block under 4 MB, a system without transparent huge pages
// (or not Linux) or a refusal leaves the pages as they are. The memory must
// be the caller's (allocated, not yet freed); its contents do not change.
void adviseHugePages(const void* start, std::size_t bytes);

}  // namespace kinetra_common

#endif  // KINETRA_COMMON_HUGE_PAGES_H
