// Output whose every write is checked: the tool must not report success
// after a full disk or a closed pipe swallowed part of what it wrote.
#ifndef KINETRA_TOOL_CHECKED_OUTPUT_H
#define KINETRA_TOOL_CHECKED_OUTPUT_H

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kinetra_tool {

// A stream buffer over a C stream that keeps the system's reason for the
// first failed write.
class CheckedBuffer : public std::streambuf {
public:
    explicit CheckedBuffer(std::FILE* file);
    ~CheckedBuffer() override;
    CheckedBuffer(const CheckedBuffer&) = delete;
    CheckedBuffer& operator=(const CheckedBuffer&) = delete;

    // "" while every write succeeded, else the system's reason.
    const std::string& failure() const { return failure_; }
    // Flushes what is buffered and, for a file this buffer opened, closes
    // it; returns failure().
    const std::string& finish(bool close);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool drain();
    void fail();

    std::FILE* file_;
    char buffer_[1 << 16];
    std::string failure_;
};

// Where a command writes: standard output for "-", else the named file,
// created or truncated.
class Output {
public:
    // Opens the target; on failure `error()` gives the reason and the
    // stream is not usable.
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::ostream& stream() { return stream_; }
    const std::string& error() const { return openError_; }
    // Writes out what is left; "" on success, else the reason of the first
    // failed write.
    std::string finish();

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string openError_;
    std::unique_ptr<CheckedBuffer> buffer_;
    std::ostream stream_;
};

}  // namespace kinetra_tool

#endif  // KINETRA_TOOL_CHECKED_OUTPUT_H
