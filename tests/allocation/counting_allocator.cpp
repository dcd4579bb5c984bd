/*
 * Replaces the plain, array, nothrow and sized forms of global new and delete, which all go
 * through allocate and release. The size stored in front of each block lets release lower the live
 * total by what allocate added. startCounting resets the count and the peak but not the live
 * total, so blocks from before it still balance when freed later.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <new>

namespace kinetra_test {
namespace {

// Each block carries its size in front, so that delete knows what it frees.
constexpr std::size_t header = alignof(std::max_align_t);

// The tests are single-threaded; gtest allocates on this thread as well.
std::size_t allocations = 0;
std::size_t live = 0;
std::size_t liveAtStart = 0;
std::size_t peak = 0;
// Stays set until failAllocation changes it; startCounting does not clear it, so the same number
// can fail again after a restart.
std::size_t failing = 0;

void* allocate(std::size_t size) {
    ++allocations;
    // Throws before anything is allocated, so a failed request leaves the live total unchanged,
    // though it keeps its number.
    if (failing != 0 && allocations == failing) throw std::bad_alloc();
    char* block = static_cast<char*>(std::malloc(size + header));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    live += size;
    if (live > peak) peak = live;
    return block + header;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    char* block = static_cast<char*>(pointer) - header;
    live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void startCounting() {
    allocations = 0;
    liveAtStart = live;
    peak = live;
}
std::size_t allocationCount() { return allocations; }
std::size_t liveBytes() { return live; }
// Cannot wrap below zero, since the peak starts at liveAtStart and only rises.
std::size_t peakBytesSinceStart() { return peak - liveAtStart; }
void failAllocation(std::size_t k) { failing = k; }

}  // namespace kinetra_test

void* operator new(std::size_t size) { return kinetra_test::allocate(size); }
void* operator new[](std::size_t size) { return kinetra_test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        // Injected failures reach this form as well and come out as nullptr.
        return kinetra_test::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { kinetra_test::release(pointer); }
void operator delete[](void* pointer) noexcept { kinetra_test::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { kinetra_test::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { kinetra_test::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { kinetra_test::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { kinetra_test::release(pointer); }
