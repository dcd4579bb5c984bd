// The warnings of one tolerant read, gathered as the text is read. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_READ_LOG_H
#define KINETRA_DATA_ACCESS_BVH_READ_LOG_H

#include <array>
#include <cstdint>
#include <vector>

#include "data_access/bvh_reader.h"

namespace Kinetra_DataAccess {

// One entry per BvhWarningKind; ChannelCount is the last.
constexpr std::size_t warningKindCount = static_cast<std::size_t>(BvhWarningKind::ChannelCount) + 1;

class BvhReadLog {
public:
    // Where the next occurrence stands among all occurrences so far: the
    // scanner and the driver report them in text order.
    std::uint64_t nextPosition() const { return occurrences_; }

    // One occurrence of `kind` on `line`; `position` (from nextPosition)
    // places one whose line was met before it is reported.
    void warn(BvhWarningKind kind, int line) { warnAt(kind, line, occurrences_); }
    void warnAt(BvhWarningKind kind, int line, std::uint64_t position);

    // One entry per kind met, in the order of first occurrence.
    std::vector<BvhReadWarning> warnings() const;

private:
    struct Entry {
        std::int64_t count = 0;
        int line = 0;
        std::uint64_t position = 0;
    };
    std::array<Entry, warningKindCount> entries_{};
    std::uint64_t occurrences_ = 0;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_READ_LOG_H
