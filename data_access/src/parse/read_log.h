// The warnings of one tolerant read, gathered as the text is read. Internal.
#ifndef KINETRA_DATA_ACCESS_PARSE_READ_LOG_H
#define KINETRA_DATA_ACCESS_PARSE_READ_LOG_H

#include <array>
#include <cstdint>
#include <vector>

#include "data_access/bvh_reader.h"

namespace Kinetra_DataAccess {

// One entry per BvhWarningKind; ChannelCount is the last.
constexpr std::size_t warningKindCount = static_cast<std::size_t>(BvhWarningKind::ChannelCount) + 1;

class BvhReadLog {
public:
    // Occurrences are placed by their byte offset in the whole text. The
    // scanner marks where each chunk of the text begins, so that a pointer
    // into the chunk gives that offset.
    void startChunk(const char* chunk, std::uint64_t offset) {
        chunk_ = chunk;
        chunkOffset_ = offset;
    }
    std::uint64_t positionOf(const char* at) const { return chunkOffset_ + static_cast<std::uint64_t>(at - chunk_); }

    // One occurrence of `kind` on `line`, standing at `at` in the current
    // chunk, or at `position` in the text for one reported after the chunk
    // it stands in has been left.
    void warn(BvhWarningKind kind, int line, const char* at) { warnAt(kind, line, positionOf(at)); }
    void warnAt(BvhWarningKind kind, int line, std::uint64_t position);

    // One entry per kind met, in the order of each kind's first occurrence
    // by position in the text; occurrences at one position in the order
    // they were reported.
    std::vector<BvhReadWarning> warnings() const;

private:
    struct Entry {
        std::int64_t count = 0;
        int line = 0;
        std::uint64_t position = 0;
        std::uint64_t reported = 0;  // among all occurrences
    };
    std::array<Entry, warningKindCount> entries_{};
    std::uint64_t occurrences_ = 0;
    const char* chunk_ = nullptr;
    std::uint64_t chunkOffset_ = 0;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_READ_LOG_H
