// What a strict read of the writer's output must give, for the writer's
// tests and fuzz target.
#ifndef KINETRA_TEST_WRITE_ROUND_TRIP_H
#define KINETRA_TEST_WRITE_ROUND_TRIP_H

#include <string>
#include <vector>

#include "data_access/bvh_writer.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_token.h"

namespace kinetra_test {

using ChannelKinds = std::vector<std::vector<Kinetra_DataObjects::BvhToken>>;

// Compares `reread`, the strict read of what BvhWriter wrote from `original`
// with `report`, with `original` as the report says it was changed: renamed
// nodes, and an end site at 0 0 0 below each node the report lists, with
// the ids renumbered. Every field must be equal, floats bit for bit, and so
// must the channel kinds. Returns the first difference, or "".
std::string describeRoundTripDifference(const Kinetra_DataObjects::BvhData& original, const ChannelKinds& originalKinds,
                                        const Kinetra_DataAccess::BvhWriteReport& report,
                                        const Kinetra_DataObjects::BvhData& reread, const ChannelKinds& rereadKinds);

}  // namespace kinetra_test

#endif  // KINETRA_TEST_WRITE_ROUND_TRIP_H
