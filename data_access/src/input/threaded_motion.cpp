#include "input/threaded_motion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/worker_pool.h"
#include "motion_run/motion_run.h"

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

// The first LF at or after `from`, before `end`, or `end`. Lines are short:
// a few KB at a time find it.
std::uint64_t nextLineFeed(const BvhRawFile& file, std::uint64_t from, std::uint64_t end) {
    char buffer[4096];
    while (from < end) {
        const std::size_t got =
            file.readAt(from, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, end - from)));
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

void countValues(const BvhRawFile& file, Range& range, char* buffer, std::size_t blockSize) {
    bool afterSeparator = true;
    for (std::uint64_t at = range.begin; at < range.end;) {
        std::size_t got =
            file.readAt(at, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, range.end - at)));
        if (got == 0) return;
        const void* mark = std::memchr(buffer, endOfData, got);
        if (mark) got = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer);
        range.count += countStarts(reinterpret_cast<const unsigned char*>(buffer), got, afterSeparator);
        if (mark) return;
        at += got;
    }
}

// `last` is the last range, whose count is not taken: it may fill what is
// left of the room. Any other range fills no more than it counted, so that
// a file changed since the count cannot make a range write into the next
// one's part, nor the parts add up past the room.
void readValues(const BvhRawFile& file, Range& range, bool last, char* buffer, float* target, std::int64_t room,
                std::size_t blockSize) {
    range.stop = range.begin;
    if (range.base >= room) return;
    const std::int64_t rangeRoom = last ? room - range.base : std::min(room - range.base, range.count);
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

// The ranges' work, taken in file order by whichever thread is free, so that
// a thread that runs late (a busy machine) leaves its share to the others:
// first the counts, then, once every range's base is known, the reads.
class RangeWork {
public:
    RangeWork(const BvhRawFile& file, std::vector<Range>& ranges, float* target, std::int64_t room,
              std::size_t blockSize)
        : file_(file),
          ranges_(ranges),
          target_(target),
          room_(room),
          blockSize_(blockSize),
          toCount_(ranges.size() - 1),  // the last range's count sets no base
          firstIncomplete_(ranges.size()) {}

    // What each thread does, with a block buffer of its own.
    void run(char* buffer) {
        for (std::size_t k; (k = nextCount_.fetch_add(1)) < toCount_;) {
            countValues(file_, ranges_[k], buffer, blockSize_);
            const std::lock_guard<std::mutex> lock(mutex_);
            if (++counted_ == toCount_) {
                for (std::size_t j = 1; j < ranges_.size(); ++j) {
                    ranges_[j].base = ranges_[j - 1].base + ranges_[j - 1].count;
                }
                basesKnown_.notify_all();
            }
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            basesKnown_.wait(lock, [&] { return counted_ == toCount_; });
        }
        // Past a range read only in part, the one-thread read goes on: the
        // ranges after it need no reading.
        for (std::size_t k; (k = nextRead_.fetch_add(1)) < ranges_.size() && k < firstIncomplete_.load();) {
            readValues(file_, ranges_[k], k + 1 == ranges_.size(), buffer, target_, room_, blockSize_);
            if (ranges_[k].complete) continue;
            std::size_t first = firstIncomplete_.load();
            while (k < first && !firstIncomplete_.compare_exchange_weak(first, k)) {}
        }
    }

private:
    const BvhRawFile& file_;
    std::vector<Range>& ranges_;
    float* const target_;
    const std::int64_t room_;
    const std::size_t blockSize_;
    const std::size_t toCount_;
    std::atomic<std::size_t> nextCount_{0};
    std::atomic<std::size_t> nextRead_{0};
    std::atomic<std::size_t> firstIncomplete_;
    std::mutex mutex_;
    std::condition_variable basesKnown_;
    std::size_t counted_ = 0;
};

// Runs work.run on `threads` threads, the calling one among them. When no
// more threads can be started, those running do the rest.
void onThreads(RangeWork& work, unsigned threads, std::size_t blockSize) {
    std::vector<std::unique_ptr<char[]>> buffers;
    buffers.reserve(threads);
    buffers.emplace_back(new char[blockSize]);
    try {
        while (buffers.size() < threads) buffers.emplace_back(new char[blockSize]);
    } catch (const std::bad_alloc&) {}
    kinetra_common::runOnThreads(buffers.size(), [&](std::size_t k) { work.run(buffers[k].get()); });
}

}  // namespace

unsigned threadsFor(std::uint64_t bytes, const BvhMotionSplit& split) {
    const std::uint64_t byBytes = bytes / std::max<std::uint64_t>(1, split.minRangeBytes);
    return static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(kinetra_common::resolveThreads(split.threads), byBytes)));
}

BvhThreadedMotion readMotionThreaded(const BvhRawFile& file, std::uint64_t begin, std::uint64_t end, float* target,
                                     std::int64_t room, const BvhMotionSplit& split) {
    const std::uint64_t bytes = end > begin ? end - begin : 0;
    const unsigned threads = threadsFor(bytes, split);
    // Several ranges per thread (each thread has split.minRangeBytes at
    // least), so that one thread's delay is a short range's.
    const std::uint64_t share =
        std::max<std::uint64_t>(1, bytes / (std::uint64_t{threads} * std::max(1u, split.rangesPerThread)));
    // A range of a few MB reads as well in blocks of an eighth of it (64 KiB
    // at least), so that a small file's threads hold little beyond what one
    // thread's read holds.
    constexpr std::uint64_t smallBlock = std::uint64_t{1} << 16;
    const std::size_t blockSize = static_cast<std::size_t>(
        std::max<std::uint64_t>(16, std::min<std::uint64_t>(split.blockSize, std::max(smallBlock, share / 8))));

    // The ranges, cut after the first LF past each share.
    std::vector<Range> ranges(1);
    ranges[0].begin = begin;
    for (std::uint64_t cut = begin + share; cut < end; cut = ranges.back().begin + share) {
        const std::uint64_t lf = nextLineFeed(file, cut, end);
        if (lf + 1 >= end) break;
        ranges.back().end = lf + 1;
        ranges.emplace_back().begin = lf + 1;
    }
    ranges.back().end = end;

    RangeWork work(file, ranges, target, room, blockSize);
    onThreads(work, static_cast<unsigned>(std::min<std::size_t>(threads, ranges.size())), blockSize);

    // In file order, up to the first range read only in part. A range read
    // whole but to fewer values than it counted leaves a gap before the next
    // range's part: the file changed between the passes, and the one-thread
    // read takes over at that range's start.
    BvhThreadedMotion result{begin, 0, 0};
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const Range& range = ranges[k];
        if (range.complete && k + 1 < ranges.size() && range.values != range.count) {
            result.resume = range.begin;
            break;
        }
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
