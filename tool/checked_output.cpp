#include "checked_output.h"

#include <cerrno>
#include <cstring>

namespace kinetra_tool {

CheckedBuffer::CheckedBuffer(std::FILE* file) : file_(file) { setp(buffer_, buffer_ + sizeof buffer_); }

CheckedBuffer::~CheckedBuffer() { drain(); }

void CheckedBuffer::fail() {
    if (failure_.empty()) failure_ = std::strerror(errno ? errno : EIO);
}

bool CheckedBuffer::drain() {
    if (!failure_.empty()) return false;
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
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

const std::string& CheckedBuffer::finish(bool close) {
    sync();
    if (close) {
        errno = 0;
        if (std::fclose(file_) != 0) fail();
        file_ = nullptr;
    }
    return failure_;
}

Output::Output(const std::string& path) : stream_(nullptr) {
    if (path == "-") {
        file_ = stdout;
    } else {
        errno = 0;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            openError_ = std::strerror(errno ? errno : EIO);
            return;
        }
        owned_ = true;
    }
    buffer_ = std::make_unique<CheckedBuffer>(file_);
    stream_.rdbuf(buffer_.get());
}

Output::~Output() {
    if (buffer_ && file_ != nullptr) finish();
}

std::string Output::finish() {
    if (!buffer_ || file_ == nullptr) return openError_;
    const std::string failure = buffer_->finish(owned_);
    file_ = nullptr;
    return failure;
}

}  // namespace kinetra_tool
