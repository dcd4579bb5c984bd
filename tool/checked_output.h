// Output whose every write is checked: the tool must not report success
// after a full disk or a closed pipe swallowed part of what it wrote.
#ifndef KINETRA_TOOL_CHECKED_OUTPUT_H
#define KINETRA_TOOL_CHECKED_OUTPUT_H

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace kinetra_tool {

// A stream buffer that writes to standard output ("-") or to a file, and
// keeps the system's reason for the first failure. The file is opened
// (created or truncated) only when the first buffer full is written out or
// at finish(), after the commands have read their input: so that
// `dump walk.bvh -o walk.bvh` reads the file before replacing it.
class CheckedBuffer : public std::streambuf {
public:
    explicit CheckedBuffer(std::string path);
    ~CheckedBuffer() override;
    CheckedBuffer(const CheckedBuffer&) = delete;
    CheckedBuffer& operator=(const CheckedBuffer&) = delete;

    // Writes out what is buffered and closes a file this buffer opened.
    // Returns "" on success, else the system's reason for the first failure.
    std::string finish();
    // Whether the failure was that the file could not be opened.
    bool openFailed() const { return openFailed_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool open();
    bool drain();
    void fail();

    std::string path_;
    std::FILE* file_ = nullptr;
    bool openFailed_ = false;
    char buffer_[1 << 16];
    std::string failure_;
};

// Where a command writes, as a stream over a CheckedBuffer.
class Output {
public:
    explicit Output(const std::string& path) : buffer_(path), stream_(&buffer_) {}
    std::ostream& stream() { return stream_; }
    std::string finish() { return buffer_.finish(); }
    bool openFailed() const { return buffer_.openFailed(); }

private:
    CheckedBuffer buffer_;
    std::ostream stream_;
};

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CHECKED_OUTPUT_H
