// A file replaced all at once: written under a temporary name in the same
// folder and renamed over the target only when complete. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_ATOMIC_FILE_H
#define KINETRA_DATA_ACCESS_BVH_ATOMIC_FILE_H

#include <cstddef>
#include <string>

#include "data_access/bvh_text_output.h"

namespace Kinetra_DataAccess {

// Failures are thrown as "Cannot write '<target>': <the system's reason>.".
// A file not committed is removed when the object goes.
class BvhAtomicFile final : public BvhOutputSink {
public:
    // Creates the temporary file beside `target`.
    explicit BvhAtomicFile(const std::string& target);
    ~BvhAtomicFile();
    BvhAtomicFile(const BvhAtomicFile&) = delete;
    BvhAtomicFile& operator=(const BvhAtomicFile&) = delete;

    void put(const char* bytes, std::size_t size) override;
    // Flushes the file to the disk, closes it and renames it over the target.
    void commit();

private:
    [[noreturn]] void failWith(int error) const;
    void closeFile();

    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_ATOMIC_FILE_H
