#include "data_access/bvh_reader.h"

#include "data_access/bvh_parser.h"
#include "data_access/bvh_text_mode.h"

namespace Kinetra_DataAccess {

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName) {
    TextChunkReader reader(fileName);
    parseTextChunks(reader, data);
}

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName, const BvhReadOptions& options,
                     BvhReadReport* report) {
    TextChunkReader reader(fileName, textModeBlockSize,
                           options.tolerant ? TextChunkReader::Cut::AfterLineFeed : TextChunkReader::Cut::AfterBlank);
    parseTextChunks(reader, data, BvhTextSettings{options.tolerant, report});
}

}  // namespace Kinetra_DataAccess
