// The check of a record before it is written, and what the writer needs
// from it: the tree in file order and the names to write. Internal.
#ifndef KINETRA_DATA_ACCESS_WRITE_WRITE_PLAN_H
#define KINETRA_DATA_ACCESS_WRITE_WRITE_PLAN_H

#include <cstddef>
#include <string>
#include <vector>

#include "data_access/bvh_writer.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

struct BvhWritePlan {
    std::vector<std::size_t> roots;                  // record indices, in file order
    std::vector<std::vector<std::size_t>> children;  // per record index, in file order
    std::vector<std::string> names;                  // per record index: the name to write
    std::vector<bool> endSite;                       // per record index: written as "End Site"
    std::vector<bool> addEndSite;                    // per record index: a childless joint mended
    bool hasMotion = false;
    BvhWriteReport report;
};

// Checks that `data` and `channelKinds` make a strict file that reads back
// to the same record, and plans it. Throws the failure
// "Cannot write '<targetName>': <reason>." when they do not.
BvhWritePlan planWrite(const Kinetra_DataObjects::BvhData& data,
                       const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds,
                       const BvhWriteOptions& options, const std::string& targetName);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_WRITE_WRITE_PLAN_H
