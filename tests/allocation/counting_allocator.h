// The global operator new and delete of the allocation tests, replaced to
// count what is allocated and to fail on request.
#ifndef KINETRA_TESTS_COUNTING_ALLOCATOR_H
#define KINETRA_TESTS_COUNTING_ALLOCATOR_H

#include <cstddef>

namespace kinetra_test {

// Starts counting afresh: allocations from now on are numbered from 1, and
// the peak is measured from the bytes live now.
void startCounting();
// Allocations since startCounting.
std::size_t allocationCount();
// Bytes allocated and not yet freed, in all.
std::size_t liveBytes();
// The most bytes live at once since startCounting, less those live then.
std::size_t peakBytesSinceStart();
// Makes allocation number `k` since startCounting throw std::bad_alloc;
// 0 fails none.
void failAllocation(std::size_t k);

}  // namespace kinetra_test

#endif  // KINETRA_TESTS_COUNTING_ALLOCATOR_H
