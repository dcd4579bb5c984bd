#include "read_file.h"

#include <exception>
#include <memory>


namespace kinetra_tool {

std::string readFile(const std::string& fileName, LoadedRecord& record, bool tolerant) {
    try {
        Kinetra_DataAccess::BvhReader::read(&record.data, fileName, Kinetra_DataAccess::BvhReadOptions{tolerant},
                                            &record.report);
    } catch (std::exception* failure) {
        const std::unique_ptr<std::exception> owned(failure);
        return owned->what();
    } catch (const std::exception& failure) {  // the standard library's own, such as bad_alloc
        return failure.what();
    }
    return "";
}

}  // namespace kinetra_tool
