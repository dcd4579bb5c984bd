/*
 * Asks the Linux kernel to back a large memory range with huge pages; a short range, or another
 * system, gets nothing.
 */
#include "common/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kinetra_common {

void adviseHugePages(const void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    // From 4 MiB on, a range holds a whole aligned 2 MiB page wherever it starts.
    if (bytes < 2 * hugePage) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    // madvise needs a page-aligned start, so the range shrinks inward: with 4096-byte pages, 5000
    // becomes 8192.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    // Where the kernel declines, the pages stay small.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace kinetra_common
