/*
 * Both overloads hand straight over to parseTextFile and catch nothing, so whatever it throws
 * reaches the caller as thrown.
 */
#include "data_access/bvh_reader.h"

#include "data_access/bvh_parse_pipeline.h"

namespace Kinetra_DataAccess {

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName) {
    parseTextFile(fileName, data);
}

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName, const BvhReadOptions& options,
                     BvhReadReport* report) {
    // The report pointer goes on unchecked; null asks for no report.
    parseTextFile(fileName, data,
                  BvhTextSettings{options.tolerant ? BvhDialect::Tolerant : BvhDialect::Strict, report});
}

}  // namespace Kinetra_DataAccess
