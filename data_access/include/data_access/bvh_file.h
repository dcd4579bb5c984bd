// A read BVH file as a value that owns its motion: the recommended way to
// read with Kinetra.
//
//   #include <data_access/bvh_file.h>
//
//   try {
//       const Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile("walk.bvh");
//       for (const auto& node : file.nodes()) { ... }
//       const float* frame1 = file.motion() + 1 * file.stride();
//   } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {  // also caught as std::exception
//       std::cerr << failure.what() << '\n';
//   }
#ifndef KINETRA_DATA_ACCESS_BVH_FILE_H
#define KINETRA_DATA_ACCESS_BVH_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_access/bvh_read_failure.h"
#include "data_access/bvh_reader.h"
#include "data_access/kinetra_data_access_export.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_hierarchy_node.h"

namespace Kinetra_DataAccess {

// The nodes, the motion and the report of one read. It owns its motion
// array, moves cheaply (a moved-from file is empty) and is not copied.
class BvhFile {
public:
    // An empty file: no nodes, no motion, frame count and stride -1.
    BvhFile() = default;
    // Takes `record` over, its motion array included (which must have been
    // made with new[], as BvhReader::read makes it), with its report.
    explicit BvhFile(Kinetra_DataObjects::BvhData record, BvhReadReport report = {})
        : record_(std::move(record)), motion_(record_.getMotionData()), report_(std::move(report)) {}

    BvhFile(BvhFile&& other) noexcept
        : record_(std::exchange(other.record_, Kinetra_DataObjects::BvhData())),
          motion_(std::move(other.motion_)),
          report_(std::exchange(other.report_, BvhReadReport())) {}
    BvhFile& operator=(BvhFile&& other) noexcept {
        BvhFile taken(std::move(other));
        std::swap(record_, taken.record_);
        std::swap(motion_, taken.motion_);
        std::swap(report_, taken.report_);
        return *this;
    }
    BvhFile(const BvhFile&) = delete;
    BvhFile& operator=(const BvhFile&) = delete;
    ~BvhFile() = default;

    // Every node in closing order, as BvhData::getNodes gives them.
    const std::vector<Kinetra_DataObjects::BvhHierarchyNode>& nodes() const { return record_.getNodes(); }
    // frameCount() x stride() values, frame after frame; null without a
    // MOTION section.
    const float* motion() const { return motion_.get(); }
    // The number of motion values: 0 without a MOTION section.
    std::size_t motionSize() const {
        return motion_ ? static_cast<std::size_t>(frameCount()) * static_cast<std::size_t>(stride()) : 0;
    }
    int frameCount() const { return record_.getFrameCount(); }
    int stride() const { return record_.getMotionDataStride(); }
    float frameTime() const { return record_.getFrameTime(); }
    // The channel kinds of each node and, for tolerant reads, the warnings.
    const BvhReadReport& report() const { return report_; }

    // The file as the record BvhReader::read fills, for code written
    // against BvhData; its motion array stays this file's.
    const Kinetra_DataObjects::BvhData& record() const { return record_; }

    // Hands the motion array over (release it with delete[]); the file keeps
    // its nodes and sizes but no motion.
    std::unique_ptr<float[]> releaseMotion() {
        record_.setMotionData(nullptr);
        return std::move(motion_);
    }

private:
    Kinetra_DataObjects::BvhData record_;
    std::unique_ptr<float[]> motion_;  // the array record_ points to
    BvhReadReport report_;
};

// Reads `fileName` as BvhReader::read does, in the format `options` choose,
// with the channel kinds (and the warnings of a tolerant read) in the
// report. Failures are thrown by value as BvhReadFailure, with the messages
// of BvhReader::read; the standard library's own (std::bad_alloc) pass
// through as it throws them.
KINETRA_DATA_ACCESS_API BvhFile readBvhFile(const std::string& fileName, const BvhReadOptions& options = {});

// Reads `text`, the bytes of a BVH file held in memory, exactly as
// readBvhFile reads a file holding those bytes: text mode included (CR LF
// counts as LF, a byte 0x1A ends the text, NUL bytes are bytes like any
// other), to the same record, report and failure (kind, message, line,
// column, offset). `name` only labels failures: it is what fileName()
// gives. The text is read on the calling thread (options.threads is not
// used) and is not kept.
KINETRA_DATA_ACCESS_API BvhFile readBvhText(std::string_view text, const BvhReadOptions& options = {},
                                            std::string_view name = "");

// The name of each motion column, in channel order: the node's name, a dot
// and the channel keyword ("Hips.Xposition"), or the channel's number within
// the node ("Hips.3") where the report lists no kinds for the node or not
// as many as its channel count. One name per channel of the nodes' frame
// layout, also when the record has no MOTION section; none for an empty
// record.
KINETRA_DATA_ACCESS_API std::vector<std::string> bvhColumnNames(const Kinetra_DataObjects::BvhData& data,
                                                                const BvhReadReport& report);
inline std::vector<std::string> bvhColumnNames(const BvhFile& file) {
    return bvhColumnNames(file.record(), file.report());
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_FILE_H
