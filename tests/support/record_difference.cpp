// Field-by-field comparison of records, kept apart from the GoogleTest
// helpers so that the fuzz targets can use it too.
#include <cstring>
#include <sstream>

#include "test_support.h"

namespace kinetra_test {

// The name is compared over its whole array, so bytes after the terminating zero count too: two
// equal strings with different bytes behind them make the nodes differ. The offset is compared by
// bits, which keeps 0.0 and -0.0 apart.
bool sameNode(const Kinetra_DataObjects::BvhHierarchyNode& a, const Kinetra_DataObjects::BvhHierarchyNode& b) {
    // Field by field: the padding after `name` holds no data.
    return a.treeIndex == b.treeIndex && a.id == b.id && std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           a.parentId == b.parentId && a.channelOffset == b.channelOffset && a.channelCount == b.channelCount &&
           std::memcmp(a.offset, b.offset, sizeof a.offset) == 0;
}

std::string describeDifference(const Kinetra_DataObjects::BvhData& a, const Kinetra_DataObjects::BvhData& b) {
    std::ostringstream out;
    // Equal counts are needed before the loop, which indexes both node lists with one i.
    if (a.getNodes().size() != b.getNodes().size()) {
        out << "node count " << a.getNodes().size() << " vs " << b.getNodes().size();
        return out.str();
    }
    for (std::size_t i = 0; i < a.getNodes().size(); ++i) {
        if (!sameNode(a.getNodes()[i], b.getNodes()[i])) {
            out << "node " << i << " differs";
            return out.str();
        }
    }
    if (a.getFrameCount() != b.getFrameCount()) return "frame count";
    if (a.getMotionDataStride() != b.getMotionDataStride()) return "stride";
    const float ta = a.getFrameTime(), tb = b.getFrameTime();
    // Comparing bits takes two nans of the same pattern as equal and 0.0 and -0.0 as different; ==
    // would do the reverse.
    if (std::memcmp(&ta, &tb, sizeof ta) != 0) return "frame time";
    if ((a.getMotionData() == nullptr) != (b.getMotionData() == nullptr)) return "motion presence";
    // Both arrays are present or both are null by now, so testing one is enough. The length comes
    // from `a` alone, after frame count and stride were found equal.
    if (a.getMotionData() && std::memcmp(a.getMotionData(), b.getMotionData(),
                                         sizeof(float) * static_cast<std::size_t>(a.getMotionDataSize())) != 0) {
        return "motion values";
    }
    return "";
}

}  // namespace kinetra_test
