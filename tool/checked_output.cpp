/*
 * Buffers output and checks each write, keeping only the first failure's reason. Characters gather
 * in the buffer until drain() hands them to the file, which it opens on first need; finish()
 * flushes, closes and reports. Errno is cleared before each system call so that fail() reads that
 * call's own reason.
 */
#include "checked_output.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kinetra_tool {

CheckedBuffer::CheckedBuffer(std::string path) : path_(std::move(path)) { setp(buffer_, buffer_ + sizeof buffer_); }

CheckedBuffer::~CheckedBuffer() { finish(); }

void CheckedBuffer::fail() {
    // Falls back to EIO when the failed call left errno at 0, so that the reason is never empty,
    // which would mean success.
    if (failure_.empty()) failure_ = std::strerror(errno ? errno : EIO);
}

bool CheckedBuffer::open() {
    if (file_ != nullptr) return true;
    if (!failure_.empty()) return false;
    errno = 0;
    file_ = path_ == "-" ? stdout : std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        openFailed_ = true;
        fail();
        return false;
    }
    return true;
}

bool CheckedBuffer::drain() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    // Resets only the pointers; the pending bytes are still in buffer_ for the fwrite below.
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
    // Data too large for the free space goes straight to the file, after the buffered bytes so
    // that the order holds.
    if (!drain()) return 0;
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

std::string CheckedBuffer::finish() {
    if (path_.empty()) return failure_;  // finished before
    sync();
    if (file_ != nullptr && file_ != stdout) {
        errno = 0;
        if (std::fclose(file_) != 0) fail();
    }
    file_ = nullptr;
    // The empty path marks the buffer as finished, so the destructor's call does nothing after an
    // explicit one.
    path_.clear();
    return failure_;
}

}  // namespace kinetra_tool
