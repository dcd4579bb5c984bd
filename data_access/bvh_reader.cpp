#include "data_access/bvh_reader.h"

#include "data_access/bvh_parser.h"
#include "data_access/bvh_text_mode.h"

namespace Kinetra_DataAccess {

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName) {
    TextChunkReader reader(fileName);
    parseTextChunks(reader, data);
}

}  // namespace Kinetra_DataAccess
