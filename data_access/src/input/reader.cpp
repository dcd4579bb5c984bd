#include "data_access/bvh_reader.h"

#include "data_access/bvh_read_failure.h"
#include "parse/parse_pipeline.h"

namespace Kinetra_DataAccess {

namespace {

// Runs `read` and gives a failure of the parse the file's name, which only
// the reader knows; the same object is thrown on.
template <class Read>
void namingFailures(const std::string& fileName, Read read) {
    try {
        read();
    } catch (std::exception* failure) {
        if (auto* readFailure = dynamic_cast<BvhReadFailure*>(failure)) {
            try {
                if (readFailure->kind() != BvhFailureKind::OpenFailure) readFailure->setFileName(fileName);
            } catch (...) {  // no memory for the name: that failure is what the caller gets
                delete failure;
                throw;
            }
        }
        throw;
    }
}

}  // namespace

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName) {
    namingFailures(fileName, [&] { parseTextFile(fileName, data); });
}

void BvhReader::read(Kinetra_DataObjects::BvhData* data, const std::string& fileName, const BvhReadOptions& options,
                     BvhReadReport* report) {
    namingFailures(fileName, [&] {
        BvhMotionSplit split;
        split.threads = options.threads;
        parseTextFile(fileName, data,
                      BvhTextSettings{options.tolerant ? BvhDialect::Tolerant : BvhDialect::Strict, report},
                      parseBlockSize, split);
    });
}

}  // namespace Kinetra_DataAccess
