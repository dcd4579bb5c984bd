// A file replaced all at once: written under a temporary name in the same
// folder, flushed to the disk and renamed over the target only when
// complete; the library's writer and every file the tool writes go through
// it. Internal.
#ifndef KINETRA_COMMON_ATOMIC_FILE_H
#define KINETRA_COMMON_ATOMIC_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kinetra_common {

// Failures are thrown as std::system_error with the system's error code and
// the target as what(); a file not committed is removed when the object
// goes. The temporary name is short whatever the target's length
// (".kinetra-" and 16 hex digits), so that a target whose name is as long as
// the file system allows is written too.
//
// A new file gets 0666 less the umask; a target that exists keeps its mode,
// and its owner and group where the process may give them. A symbolic link
// is followed: the file it names is the one replaced, and the link stays. A
// target that exists and is neither a plain file nor a folder (a device such
// as /dev/stdout, a named pipe) is written to where it is, since renaming
// over it would replace the device or the pipe itself.
class AtomicFile {
public:
    // Creates the temporary file beside `target` (beside the file a link as
    // the target names).
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* bytes, std::size_t size);
    // Flushes the file to the disk, closes it and renames it over the target.
    void commit();
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

    const std::string& target() const { return target_; }
    // The temporary file's name; "" when the target is written where it is.
    const std::string& temporary() const { return temporary_; }

private:
    [[noreturn]] void failWith(int error) const;
    void closeFile();

    std::string target_;
    std::string replaced_;   // the target, or the file a link as the target names
    std::string temporary_;  // empty when the target is written where it is
    int descriptor_ = -1;
    int registered_ = -1;            // slot among the temporaries an interruption removes
    std::uint64_t written_ = 0;      // bytes in the file so far
    std::uint64_t writtenBack_ = 0;  // of which the write-back was started
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// AtomicFiles open at the time, then end the process as the signal would
// have. For programs (the tool), not for the libraries, whose callers own
// the signals. Does nothing on Windows.
void removeTemporariesOnSignals();

}  // namespace kinetra_common

#endif  // KINETRA_COMMON_ATOMIC_FILE_H
