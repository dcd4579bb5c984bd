#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace kinetra_common {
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
void keepModeAndOwner(int, const std::string&) {}
#else
int openNew(const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
int openExisting(const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_CLOEXEC); }
long writeSome(int descriptor, const char* bytes, std::size_t size) {
    return static_cast<long>(::write(descriptor, bytes, size));
}
int syncFile(int descriptor) { return ::fsync(descriptor); }
int closeDescriptor(int descriptor) { return ::close(descriptor); }
int renameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }
// The replaced file's mode, and its owner and group where the process may
// give them (the owner first: a change of owner may clear set-id bits).
void keepModeAndOwner(int descriptor, const std::string& replaced) {
    struct stat old {};
    if (::stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        (void)!::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    }
    (void)!::fchmod(descriptor, old.st_mode & 07777);
}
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

// A name in `folder` ("" for the current one) that no other writer picks at
// the same time, of the same length whatever the target's.
std::string temporaryName(const std::string& folder, unsigned attempt) {
    static std::atomic<std::uint64_t> serial{0};
    std::uint64_t mixed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifndef _WIN32
    mixed ^= static_cast<std::uint64_t>(::getpid()) << 40;
#endif
    mixed += 0x9e3779b97f4a7c15u * (serial++ + 1) + attempt;
    mixed ^= mixed >> 31;
    mixed *= 0xbf58476d1ce4e5b9u;
    mixed ^= mixed >> 29;
    char name[32];
    std::snprintf(name, sizeof name, ".kinetra-%016llx", static_cast<unsigned long long>(mixed));
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// What `target` is, after following symbolic links; `resolved` receives
// the file a link names.
std::filesystem::file_type typeOf(const std::string& target, std::string& resolved) {
    namespace fs = std::filesystem;
    std::error_code unknown;
    // Link after link (as many as the system follows), also to a file not
    // there yet, which is then made where the last link points.
    fs::path named = target;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(named, unknown)); ++hop) {
        const fs::path next = fs::read_symlink(named, unknown);
        if (unknown) break;
        named = next.is_absolute() ? next : named.parent_path() / next;
    }
    if (named != fs::path(target)) resolved = named.string();
    const fs::file_status status = fs::status(target, unknown);
    return unknown ? fs::file_type::not_found : status.type();
}

// The temporary files an interruption removes: names in fixed slots that a
// signal handler may read. A slot is free (0), being filled (1) or holds a
// name (2); more files open at once than slots are not removed.
constexpr int temporarySlots = 64;
constexpr std::size_t longestRegisteredName = 4096;
struct TemporarySlot {
    std::atomic<int> state{0};
    char name[longestRegisteredName];
};
TemporarySlot temporaries[temporarySlots];

int registerTemporary(const std::string& name) {
    if (name.size() >= longestRegisteredName) return -1;
    for (int slot = 0; slot < temporarySlots; ++slot) {
        int expected = 0;
        if (!temporaries[slot].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temporaries[slot].name, name.c_str(), name.size() + 1);
        temporaries[slot].state.store(2);
        return slot;
    }
    return -1;
}

void unregisterTemporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

#ifndef _WIN32
// The interruptions that remove the temporaries, held back while a
// temporary is created and registered: one that came between the two would
// leave the file behind.
class InterruptionsHeld {
public:
    InterruptionsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptionsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t before_;
};
#else
// No such signals to hold back on Windows.
struct InterruptionsHeld {
    InterruptionsHeld() {}
};
#endif

#ifndef _WIN32
extern "C" void removeTemporariesAndEnd(int signal) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.state.load() == 2) ::unlink(slot.name);
    }
    // The handler was reset to the default: raised again, the signal ends
    // the process with its own status.
    ::raise(signal);
}
#endif

}  // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
    replaced_ = target;
    const std::filesystem::file_type type = typeOf(target, replaced_);
    // A folder is refused before anything is written, as opening it would be.
    if (type == std::filesystem::file_type::directory) failWith(EISDIR);
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) {
        descriptor_ = openExisting(target);
        if (descriptor_ < 0) failWith(errno);
        return;
    }
    const std::string folder = std::filesystem::path(replaced_).parent_path().string();
    const InterruptionsHeld held;
    for (unsigned attempt = 0; descriptor_ < 0; ++attempt) {
        temporary_ = temporaryName(folder, attempt);
        descriptor_ = openNew(temporary_);
        if (descriptor_ < 0 && (errno != EEXIST || attempt == 100)) {
            temporary_.clear();
            failWith(errno);
        }
    }
    // Only once it is ours: an interruption never removes another's file.
    registered_ = registerTemporary(temporary_);
    keepModeAndOwner(descriptor_, replaced_);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    closeFile();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
    unregisterTemporary(registered_);
    registered_ = -1;
}

void AtomicFile::write(const char* bytes, std::size_t size) {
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

void AtomicFile::commit() {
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
    unregisterTemporary(registered_);
    registered_ = -1;
}

void AtomicFile::failWith(int error) const { throw std::system_error(error, std::generic_category(), target_); }

void AtomicFile::closeFile() {
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
    descriptor_ = -1;
}

void removeTemporariesOnSignals() {
#ifndef _WIN32
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
#endif
}

}  // namespace kinetra_common
