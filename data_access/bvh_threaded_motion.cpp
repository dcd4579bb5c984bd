#include "data_access/bvh_threaded_motion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "data_access/bvh_fast_number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace Kinetra_DataAccess {

BvhRawFile::BvhRawFile(std::FILE* stream) : stream_(stream) {}

std::size_t BvhRawFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
#if defined(_WIN32)
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    if (!ReadFile(handle, buffer, want, &got, &at)) return 0;
    return got;
#else
    for (;;) {
        const ssize_t got = ::pread(fileno(stream_), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
#endif
}

unsigned threadsWanted(unsigned threads) {
    if (threads != 0) return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

constexpr char lineFeed = '\n';
constexpr char endOfData = '\x1a';

// The counting pass takes every byte up to a space for a separator: the
// blanks between values (space, TAB, LF, CR) are among them and no byte of a
// value is, so a range holds at least as many starts as readMotionRun reads
// values from it, and the ranges' parts of the motion array never overlap.
// Where a range holds another control byte, readMotionRun stops there and
// its count no longer matters.
constexpr unsigned char lastSeparator = ' ';

// The first LF at or after `from`, before `end`, or `end`.
std::uint64_t nextLineFeed(const BvhRawFile& file, std::uint64_t from, std::uint64_t end, char* buffer,
                           std::size_t blockSize) {
    while (from < end) {
        const std::size_t got =
            file.readAt(from, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, end - from)));
        if (got == 0) return end;
        if (const void* lf = std::memchr(buffer, lineFeed, got)) {
            return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer);
        }
        from += got;
    }
    return end;
}

struct Range {
    std::uint64_t begin = 0, end = 0;
    std::int64_t count = 0;  // values counted (up to an end mark)
    std::int64_t base = 0;   // values before the range
    // What the reading pass did.
    std::int64_t values = 0;
    std::int64_t lineFeeds = 0;
    std::uint64_t stop = 0;
    bool complete = false;
    std::unique_ptr<char[]> buffer;
};

// How many values start in bytes[0, size): bytes that are no separator
// after one that is. `afterSeparator` carries the last byte's kind from one
// call to the next.
std::int64_t countStarts(const unsigned char* bytes, std::size_t size, bool& afterSeparator) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a start is 0xFF in `starts`, taken from the
    // byte counters (at most 255 blocks) into `count` by sums of absolute
    // differences.
    const __m128i last = _mm_set1_epi8(static_cast<char>(lastSeparator));
    __m128i carry = _mm_cvtsi32_si128(afterSeparator ? 0xFF : 0);
    while (i + 16 <= size) {
        __m128i counters = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 16 <= size; ++blocks, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i separator = _mm_cmpeq_epi8(_mm_min_epu8(block, last), block);
            const __m128i starts = _mm_andnot_si128(separator, _mm_or_si128(_mm_slli_si128(separator, 1), carry));
            counters = _mm_sub_epi8(counters, starts);
            carry = _mm_srli_si128(separator, 15);
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    afterSeparator = _mm_cvtsi128_si32(carry) != 0;
#endif
    for (; i < size; ++i) {
        const bool separator = bytes[i] <= lastSeparator;
        count += static_cast<int>(!separator && afterSeparator);
        afterSeparator = separator;
    }
    return count;
}

void countValues(const BvhRawFile& file, Range& range, std::size_t blockSize) {
    bool afterSeparator = true;
    for (std::uint64_t at = range.begin; at < range.end;) {
        std::size_t got = file.readAt(at, range.buffer.get(),
                                      static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, range.end - at)));
        if (got == 0) return;
        const void* mark = std::memchr(range.buffer.get(), endOfData, got);
        if (mark) got = static_cast<std::size_t>(static_cast<const char*>(mark) - range.buffer.get());
        range.count += countStarts(reinterpret_cast<const unsigned char*>(range.buffer.get()), got, afterSeparator);
        if (mark) return;
        at += got;
    }
}

void readValues(const BvhRawFile& file, Range& range, float* target, std::int64_t room, std::size_t blockSize) {
    range.stop = range.begin;
    if (range.base >= room) return;
    const std::int64_t rangeRoom = room - range.base;
    char* const buffer = range.buffer.get();
    for (std::uint64_t at = range.begin; at < range.end;) {
        const std::size_t got =
            file.readAt(at, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, range.end - at)));
        if (got == 0) return;
        // Up to the last LF of the block, so that no value is cut; the
        // range's end is a line end, or the file's.
        std::size_t usable = got;
        if (at + got < range.end) {
            const char* p = buffer + got;
            while (p > buffer && p[-1] != lineFeed) --p;
            if (p == buffer) return;  // a line longer than a block: one thread reads it
            usable = static_cast<std::size_t>(p - buffer);
        }
        const BvhMotionRun run =
            readMotionRun(buffer, buffer + usable, target + range.base + range.values, rangeRoom - range.values, true);
        range.values += run.values;
        range.lineFeeds += run.lineFeeds;
        range.stop = at + static_cast<std::uint64_t>(run.stop - buffer);
        if (run.stop != buffer + usable) return;
        at += usable;
    }
    range.complete = true;
}

// Runs `work` on every range, each on its own thread, the first on the
// calling one. When no thread can be started, the calling thread does the
// rest.
template <class Work>
void onThreads(std::vector<Range>& ranges, Work work) {
    std::vector<std::thread> threads;
    threads.reserve(ranges.size());
    std::size_t started = 1;
    try {
        for (; started < ranges.size(); ++started) threads.emplace_back(work, std::ref(ranges[started]));
    } catch (const std::system_error&) {}
    work(ranges[0]);
    for (std::size_t k = started; k < ranges.size(); ++k) work(ranges[k]);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

BvhThreadedMotion readMotionThreaded(const BvhRawFile& file, std::uint64_t begin, std::uint64_t end, float* target,
                                     std::int64_t room, const BvhMotionSplit& split) {
    const std::uint64_t bytes = end > begin ? end - begin : 0;
    const std::uint64_t byBytes = std::max<std::uint64_t>(1, bytes / std::max<std::uint64_t>(1, split.minRangeBytes));
    const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(threadsWanted(split.threads), byBytes));
    const std::size_t blockSize = std::max<std::size_t>(split.blockSize, 16);

    // The ranges, cut after the first LF past each even share.
    std::vector<Range> ranges(threads);
    for (Range& range : ranges) range.buffer.reset(new char[blockSize]);
    std::size_t made = 0;
    ranges[0].begin = begin;
    for (unsigned k = 1; k < threads; ++k) {
        const std::uint64_t share = begin + bytes / threads * k;
        const std::uint64_t lf =
            nextLineFeed(file, std::max(share, ranges[made].begin), end, ranges[0].buffer.get(), blockSize);
        if (lf + 1 >= end) break;
        ranges[made].end = lf + 1;
        ranges[++made].begin = lf + 1;
    }
    ranges[made].end = end;
    ranges.resize(made + 1);

    if (ranges.size() > 1) {
        onThreads(ranges, [&](Range& range) { countValues(file, range, blockSize); });
        for (std::size_t k = 1; k < ranges.size(); ++k) ranges[k].base = ranges[k - 1].base + ranges[k - 1].count;
    }
    onThreads(ranges, [&](Range& range) { readValues(file, range, target, room, blockSize); });

    // In file order, up to the first range read only in part.
    BvhThreadedMotion result{begin, 0, 0};
    for (const Range& range : ranges) {
        result.values += range.values;
        result.lineFeeds += range.lineFeeds;
        result.resume = range.stop;
        if (!range.complete) break;
    }
    return result;
}

std::uint64_t offsetAfterLineFeeds(const BvhRawFile& file, std::int64_t count, std::size_t blockSize) {
    if (count <= 0) return 0;
    const std::unique_ptr<char[]> buffer(new char[blockSize]);
    std::uint64_t at = 0;
    for (;;) {
        const std::size_t got = file.readAt(at, buffer.get(), blockSize);
        if (got == 0) return std::numeric_limits<std::uint64_t>::max();
        const char* p = buffer.get();
        const char* const end = p + got;
        while (const void* lf = std::memchr(p, lineFeed, static_cast<std::size_t>(end - p))) {
            p = static_cast<const char*>(lf) + 1;
            if (--count == 0) return at + static_cast<std::uint64_t>(p - buffer.get());
        }
        at += got;
    }
}

}  // namespace Kinetra_DataAccess
