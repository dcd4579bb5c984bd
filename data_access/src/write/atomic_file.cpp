#include "write/atomic_file.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "failure/raise_write_failure.h"

namespace Kinetra_DataAccess {
namespace {

#ifdef _WIN32
int openNew(const std::string& name) {
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int openExisting(const std::string& name) { return _open(name.c_str(), _O_WRONLY | _O_BINARY); }
long writeSome(int descriptor, const char* bytes, std::size_t size) {
    return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int syncFile(int descriptor) { return _commit(descriptor); }
int closeDescriptor(int descriptor) { return _close(descriptor); }
// MoveFileEx replaces the target, as rename does on POSIX.
int renameOver(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}
#else
int openNew(const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
int openExisting(const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_CLOEXEC); }
long writeSome(int descriptor, const char* bytes, std::size_t size) {
    return static_cast<long>(::write(descriptor, bytes, size));
}
int syncFile(int descriptor) { return ::fsync(descriptor); }
int closeDescriptor(int descriptor) { return ::close(descriptor); }
int renameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }
#endif

// Asks the system to start writing [from, from + size) to the disk now,
// without waiting: the disk then works while the rest is formatted, and the
// flush at the end finds little left. Only a hint; a failure (a file system
// without it) shows, if at all, in the flush.
void startWriteBack(int descriptor, std::uint64_t from, std::uint64_t size) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(descriptor, static_cast<off_t>(from), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
    (void)from;
    (void)size;
#endif
}

// How much is written before its write-back is started.
constexpr std::uint64_t writeBackStep = std::uint64_t{4} << 20;

// A name no other writer of the same target picks at the same time.
std::string temporaryName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> serial{0};
    const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return target + ".tmp-" + std::to_string(clock % 1000000007ull) + "-" + std::to_string(serial++) + "-" +
           std::to_string(attempt);
}

// Whether `target` exists as something other than a plain file or a folder,
// after following symbolic links; `resolved` receives the file a link names.
bool isSpecialFile(const std::string& target, std::string& resolved) {
    namespace fs = std::filesystem;
    std::error_code unknown;
    const fs::file_status status = fs::status(target, unknown);
    if (unknown || !fs::exists(status)) return false;
    if (fs::is_symlink(fs::symlink_status(target, unknown))) {
        const fs::path named = fs::canonical(target, unknown);
        if (!unknown) resolved = named.string();
    }
    return !fs::is_regular_file(status) && !fs::is_directory(status);
}

}  // namespace

BvhAtomicFile::BvhAtomicFile(const std::string& target) : target_(target) {
    replaced_ = target;
    if (isSpecialFile(target, replaced_)) {
        descriptor_ = openExisting(target);
        if (descriptor_ < 0) failWith(errno);
        return;
    }
    for (unsigned attempt = 0; descriptor_ < 0; ++attempt) {
        temporary_ = temporaryName(replaced_, attempt);
        descriptor_ = openNew(temporary_);
        if (descriptor_ < 0 && (errno != EEXIST || attempt == 100)) {
            temporary_.clear();
            failWith(errno);
        }
    }
}

BvhAtomicFile::~BvhAtomicFile() {
    closeFile();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void BvhAtomicFile::put(const char* bytes, std::size_t size) {
    while (size != 0) {
        const long written = writeSome(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) failWith(written < 0 ? errno : ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
        written_ += static_cast<std::uint64_t>(written);
    }
    if (!temporary_.empty() && written_ - writtenBack_ >= writeBackStep) {  // a file on a disk, not a device
        startWriteBack(descriptor_, writtenBack_, written_ - writtenBack_);
        writtenBack_ = written_;
    }
}

void BvhAtomicFile::commit() {
    if (temporary_.empty()) {
        // A device or a pipe: nothing to flush to a disk, nothing to rename.
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (closeDescriptor(descriptor) != 0) failWith(errno);
        return;
    }
    if (syncFile(descriptor_) != 0) failWith(errno);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // A file system may report a failed write only when the file is closed.
    if (closeDescriptor(descriptor) != 0) failWith(errno);
    if (renameOver(temporary_, replaced_) != 0) failWith(errno);
    temporary_.clear();
}

void BvhAtomicFile::failWith(int error) const {
    throwSystemWriteFailure(target_, std::error_code(error, std::generic_category()));
}

void BvhAtomicFile::closeFile() {
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
    descriptor_ = -1;
}

}  // namespace Kinetra_DataAccess
