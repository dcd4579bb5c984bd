#include "output/checked_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace kinetra_tool {

CheckedBuffer::CheckedBuffer(std::string path) : path_(std::move(path)) { setp(buffer_, buffer_ + sizeof buffer_); }

CheckedBuffer::~CheckedBuffer() { finish(false); }

void CheckedBuffer::fail() { fail(std::strerror(errno ? errno : EIO)); }

void CheckedBuffer::fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
}

bool CheckedBuffer::open() {
    if (file_ != nullptr) return true;
    if (!failure_.empty()) return false;
    errno = 0;
    if (path_ == "-") {
        file_ = stdout;
        return true;
    }
    // Only a plain file is replaced whole: a device, a pipe or a link to
    // one (/dev/stdout, a shell's process substitution) is written to as it
    // is, and a symbolic link keeps pointing where it did.
    namespace fs = std::filesystem;
    std::error_code unknown;
    const fs::file_status status = fs::symlink_status(path_, unknown);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ != nullptr) return true;
        openFailed_ = true;
        fail();
        return false;
    }
    // A random suffix, so that two runs writing the same output don't share
    // a temporary file.
    std::random_device random;
    temporaryPath_ = path_ + ".partial-" + std::to_string(random());
    file_ = std::fopen(temporaryPath_.c_str(), "wb");
    if (file_ == nullptr) {
        temporaryPath_.clear();
        openFailed_ = true;
        fail();
        return false;
    }
    return true;
}

bool CheckedBuffer::drain() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    written_ = written_ || pending > 0;
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!open()) return false;
    errno = 0;
    if (pending > 0 && std::fwrite(buffer_, 1, pending, file_) != pending) {
        fail();
        return false;
    }
    return true;
}

CheckedBuffer::int_type CheckedBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize CheckedBuffer::xsputn(const char* data, std::streamsize size) {
    if (!failure_.empty()) return 0;
    if (size <= epptr() - pptr()) {
        std::memcpy(pptr(), data, static_cast<std::size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    if (!drain()) return 0;
    written_ = true;
    errno = 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), file_) != static_cast<std::size_t>(size)) {
        fail();
        return 0;
    }
    return size;
}

int CheckedBuffer::sync() {
    if (!drain()) return -1;
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail();
        return -1;
    }
    return 0;
}

std::string CheckedBuffer::finish(bool keep) {
    if (path_.empty()) return failure_;  // finished before
    // A file that is not kept is not created either.
    if (keep || file_ != nullptr) sync();
    if (file_ != nullptr && file_ != stdout) {
        errno = 0;
        if (std::fclose(file_) != 0) fail();
    }
    file_ = nullptr;
    if (!temporaryPath_.empty()) {
        namespace fs = std::filesystem;
        std::error_code failure;
        if (keep && failure_.empty()) {
            fs::rename(temporaryPath_, path_, failure);
            if (failure) fail(failure.message());
        }
        if (!keep || !failure_.empty()) fs::remove(temporaryPath_, failure);
    }
    path_.clear();
    return failure_;
}

}  // namespace kinetra_tool
