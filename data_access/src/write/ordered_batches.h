// Text made in numbered batches on several threads (workers of common's
// WorkerPool) and handed to a sink in the batches' order. Internal.
#ifndef KINETRA_DATA_ACCESS_WRITE_ORDERED_BATCHES_H
#define KINETRA_DATA_ACCESS_WRITE_ORDERED_BATCHES_H

#include <cstddef>
#include <functional>

#include "write/text_output.h"

namespace Kinetra_DataAccess {

// What writes batch `batch` into `into`; must not throw but for lack of memory.
using BvhBatchFormatter = std::function<void(std::size_t batch, BvhOutputSink& into)>;

// Runs `format` for batches 0 .. batchCount - 1 on up to `threads` worker
// threads (at least 1), each batch into a buffer of its own, while the
// calling thread hands the finished buffers to `sink` strictly in order: the
// sink gets the bytes one thread writing batch after batch would give. At
// most two batches per worker are held at once. When the sink throws, the
// workers stop and are joined before the failure goes on; when no thread can
// be started, the calling thread formats every batch into the sink itself.
// Each buffer is given room for `batchBytes` up front, so that a batch of
// about that size is not copied as its buffer grows.
void writeBatchesInOrder(std::size_t batchCount, unsigned threads, const BvhBatchFormatter& format, BvhOutputSink& sink,
                         std::size_t batchBytes = 0);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_WRITE_ORDERED_BATCHES_H
