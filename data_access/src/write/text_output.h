// The strict BVH text of a planned record, written through a fixed buffer.
// Internal.
#ifndef KINETRA_DATA_ACCESS_WRITE_TEXT_OUTPUT_H
#define KINETRA_DATA_ACCESS_WRITE_TEXT_OUTPUT_H

#include <cstddef>

#include "data_access/bvh_writer.h"
#include "data_objects/bvh_data.h"
#include "write/write_plan.h"

namespace Kinetra_DataAccess {

// Where the text goes; put throws the write's failure when it cannot take it.
class BvhOutputSink {
public:
    virtual void put(const char* bytes, std::size_t size) = 0;

protected:
    ~BvhOutputSink() = default;
};

// The motion text that one batch of frames makes, about, when
// options.threads asks for more than one thread.
inline constexpr std::size_t motionBatchBytes = std::size_t{1} << 20;

// Writes the whole text of `data`, planned by planWrite, into `sink`. With
// options.threads above 1 (or 0) the frames are formatted in batches of
// about `batchBytes` on that many threads, the text the same.
void writeBvhText(const Kinetra_DataObjects::BvhData& data,
                  const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds, const BvhWritePlan& plan,
                  const BvhWriteOptions& options, BvhOutputSink& sink, std::size_t batchBytes = motionBatchBytes);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_WRITE_TEXT_OUTPUT_H
