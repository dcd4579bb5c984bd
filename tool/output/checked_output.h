// Output whose every write is checked: the tool must not report success
// after a full disk or a closed pipe swallowed part of what it wrote.
#ifndef KINETRA_TOOL_OUTPUT_CHECKED_OUTPUT_H
#define KINETRA_TOOL_OUTPUT_CHECKED_OUTPUT_H

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kinetra_common {
class AtomicFile;
}

namespace kinetra_tool {

// A stream buffer that writes to standard output ("-") or to a file, and
// keeps the system's reason for the first failure. A file is written as the
// library's writer writes one (common/atomic_file.h): as a temporary file
// beside it, created when the first buffer full is written out or at
// finish(), flushed to the disk and renamed over the file only when
// finish() is told to keep it: so that `dump walk.bvh -o walk.bvh` reads the
// file before replacing it, and a command that fails, or a write that
// fails, leaves the file that was there as it was.
class CheckedBuffer : public std::streambuf {
public:
    explicit CheckedBuffer(std::string path);
    ~CheckedBuffer() override;
    CheckedBuffer(const CheckedBuffer&) = delete;
    CheckedBuffer& operator=(const CheckedBuffer&) = delete;

    // Writes out what is buffered; for a file, closes it and renames it
    // into place when `keep`, else removes it. Returns "" on success, else
    // the system's reason for the first failure.
    std::string finish(bool keep);
    // Whether the failure was that the file could not be opened.
    bool openFailed() const { return openFailed_; }
    // Whether any byte came to this buffer.
    bool written() const { return written_ || pptr() != pbase(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool open();
    bool drain();
    void fail();
    void fail(const std::string& reason);

    bool put(const char* bytes, std::size_t size);

    std::string path_;
    std::unique_ptr<kinetra_common::AtomicFile> file_;
    bool toStandardOutput_ = false;
    bool openFailed_ = false;
    bool written_ = false;
    char buffer_[1 << 16];
    std::string failure_;
};

// Where a command writes, as a stream over a CheckedBuffer.
class Output {
public:
    explicit Output(const std::string& path) : buffer_(path), stream_(&buffer_) {}
    std::ostream& stream() { return stream_; }
    std::string finish(bool keep) { return buffer_.finish(keep); }
    bool openFailed() const { return buffer_.openFailed(); }
    bool written() const { return buffer_.written(); }

private:
    CheckedBuffer buffer_;
    std::ostream stream_;
};

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_OUTPUT_CHECKED_OUTPUT_H
