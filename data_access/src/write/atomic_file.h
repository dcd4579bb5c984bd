// A file replaced all at once: written under a temporary name in the same
// folder and renamed over the target only when complete. Internal.
#ifndef KINETRA_DATA_ACCESS_WRITE_ATOMIC_FILE_H
#define KINETRA_DATA_ACCESS_WRITE_ATOMIC_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "write/text_output.h"

namespace Kinetra_DataAccess {

// Failures are thrown as "Cannot write '<target>': <the system's reason>.".
// A file not committed is removed when the object goes.
//
// A symbolic link is followed: the file it names is the one replaced, and
// the link stays. A target that exists and is neither a plain file nor a
// folder (a device such as /dev/stdout, a named pipe) is written to where it
// is, since renaming over it would replace the device or the pipe itself.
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
    std::string replaced_;   // the target, or the file a link as the target names
    std::string temporary_;  // empty when the target is written where it is
    int descriptor_ = -1;
    std::uint64_t written_ = 0;      // bytes in the file so far
    std::uint64_t writtenBack_ = 0;  // of which the write-back was started
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_WRITE_ATOMIC_FILE_H
