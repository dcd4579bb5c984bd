/*
 * Gathers a command's output in a buffer and passes it to standard output or to an AtomicFile,
 * remembering the first failure. Characters enter through overflow and xsputn, which empty the
 * buffer with drain; drain opens the target on first use and writes with put. finish ends the
 * sequence by flushing, then committing or discarding the file.
 */
#include "output/checked_output.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/atomic_file.h"

namespace kinetra_tool {

CheckedBuffer::CheckedBuffer(std::string path) : path_(std::move(path)) { setp(buffer_, buffer_ + sizeof buffer_); }

CheckedBuffer::~CheckedBuffer() { finish(false); }

// Falls back to EIO when errno is 0, so that a failure never goes without a reason.
void CheckedBuffer::fail() { fail(std::strerror(errno ? errno : EIO)); }

void CheckedBuffer::fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
}

bool CheckedBuffer::open() {
    if (file_ != nullptr || toStandardOutput_) return true;
    // An open that failed is not tried again.
    if (!failure_.empty()) return false;
    if (path_ == "-") {
        toStandardOutput_ = true;
        return true;
    }
    try {
        file_ = std::make_unique<kinetra_common::AtomicFile>(path_);
    } catch (const std::system_error& failure) {
        openFailed_ = true;
        fail(failure.code().message());
        errno = failure.code().value();  // for a writer that asks errno why
        return false;
    }
    return true;
}

bool CheckedBuffer::put(const char* bytes, std::size_t size) {
    if (size == 0) return true;
    if (toStandardOutput_) {
        // Cleared first, so that an errno left by an earlier call is not taken for this failure.
        errno = 0;
        if (std::fwrite(bytes, 1, size, stdout) == size) return true;
        fail();
        return false;
    }
    try {
        file_->write(bytes, size);
    } catch (const std::system_error& failure) {
        fail(failure.code().message());
        errno = failure.code().value();
        return false;
    }
    return true;
}

bool CheckedBuffer::drain() {
    // Counted before setp moves the write position back to the start; the bytes themselves stay in
    // buffer_ for put.
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    written_ = written_ || pending > 0;
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!open()) return false;
    return put(buffer_, pending);
}

CheckedBuffer::int_type CheckedBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    // An end-of-file argument asks only for the flush; not_eof is returned because eof would mean
    // failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize CheckedBuffer::xsputn(const char* data, std::streamsize size) {
    if (!failure_.empty()) return 0;
    // Small pieces are gathered; a large one (the writer's text comes in
    // blocks) goes to the file as it is, not copied first.
    constexpr std::streamsize largePiece = 4096;
    if (size < largePiece && size <= epptr() - pptr()) {
        std::memcpy(pptr(), data, static_cast<std::size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    // What was gathered earlier must go out first to keep the order: 5000 bytes after 10 buffered
    // ones cause two writes.
    if (!drain()) return 0;
    written_ = true;
    return put(data, static_cast<std::size_t>(size)) ? size : 0;
}

int CheckedBuffer::sync() {
    if (!drain()) return -1;
    if (toStandardOutput_) {
        errno = 0;
        if (std::fflush(stdout) != 0) {
            fail();
            return -1;
        }
    }
    return 0;
}

std::string CheckedBuffer::finish(bool keep) {
    if (path_.empty()) return failure_;  // finished before
    // A file that is not kept is not created either.
    if (keep || file_ != nullptr || toStandardOutput_) sync();
    if (file_ != nullptr) {
        if (keep && failure_.empty()) {
            try {
                file_->commit();
            } catch (const std::system_error& failure) {
                fail(failure.code().message());
            }
        }
        file_.reset();  // removes the temporary file unless committed
    }
    toStandardOutput_ = false;
    // The empty path marks the buffer as finished, so the destructor's own call returns at once.
    path_.clear();
    return failure_;
}

}  // namespace kinetra_tool
