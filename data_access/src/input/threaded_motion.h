// One file's motion section read on several threads. Internal.
//
// The raw bytes of the motion section are split at line ends into ranges,
// a few per thread (common/worker_pool.h; BvhMotionSplit::threads 0 is one
// per core), each taken by whichever thread is free. The threads
// count the values of every range, then, knowing how many come before each,
// read them with readMotionRun straight into the range's part of the motion
// array, block by block. Where the first range in file
// order holds anything readMotionRun does not take (another lexeme, an end
// mark, a value beyond the room), the one-thread read goes on from there: so
// everything the file holds beyond plain values, its failures and warnings
// included, is read exactly as one thread reads it.
#ifndef KINETRA_DATA_ACCESS_INPUT_THREADED_MOTION_H
#define KINETRA_DATA_ACCESS_INPUT_THREADED_MOTION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Kinetra_DataAccess {

// An open file read at given offsets, from several threads at once, without
// moving the stream's own position (pread; on Windows, ReadFile at an
// offset, after which the stream must be repositioned before it reads).
// Virtual so that a test can show the threads a file that changes between
// their passes; a call reads a whole block, so the dispatch costs nothing.
class BvhRawFile {
public:
    explicit BvhRawFile(std::FILE* stream);
    virtual ~BvhRawFile() = default;
    BvhRawFile(const BvhRawFile&) = delete;
    BvhRawFile& operator=(const BvhRawFile&) = delete;
    // Reads up to `size` bytes at `offset`; returns how many were read, 0 at
    // the end of the file or on an error.
    virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const;

private:
    std::FILE* stream_;
};

// How a motion section is split.
struct BvhMotionSplit {
    unsigned threads = 1;
    std::size_t blockSize = std::size_t{1} << 18;          // read at a time by each thread
    std::uint64_t minRangeBytes = std::uint64_t{1} << 20;  // less is not worth a thread
    unsigned rangesPerThread = 8;                          // each taken by whichever thread is free
};

// Where the threads left off: the values stored, the LFs passed and the raw
// offset at which the one-thread read goes on (a lexeme starts there, or the
// file ends).
struct BvhThreadedMotion {
    std::uint64_t resume;
    std::int64_t values;
    std::int64_t lineFeeds;
};

// The threads `bytes` bytes of motion are read on: those split.threads asks
// for, but no more than the ranges of split.minRangeBytes they hold, and at
// least one. One is the one-thread read.
unsigned threadsFor(std::uint64_t bytes, const BvhMotionSplit& split);

// Reads the motion values in the raw bytes [begin, end) of `file`, begin
// at a line start, into `target`, at most `room` of them, on
// threadsFor(end - begin, split) threads. Each range writes only its own
// counted part of `target`; a range whose reading pass finds another number
// of values than its counting pass (the file changed between the two) ends
// the threads' part there, and the one-thread read goes on from that range's
// start. So no write passes `room`, and the result's values never exceed it.
BvhThreadedMotion readMotionThreaded(const BvhRawFile& file, std::uint64_t begin, std::uint64_t end, float* target,
                                     std::int64_t room, const BvhMotionSplit& split);

// The raw offset right after the `count`-th LF of the file (0 for none), or
// UINT64_MAX when the file holds fewer.
std::uint64_t offsetAfterLineFeeds(const BvhRawFile& file, std::int64_t count, std::size_t blockSize);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_INPUT_THREADED_MOTION_H
