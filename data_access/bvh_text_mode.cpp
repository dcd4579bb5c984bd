#include "data_access/bvh_text_mode.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "data_access/bvh_failure.h"

namespace Kinetra_DataAccess {

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfData = '\x1a';

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What the platform tells of an open stream: whether it is a directory
// (which the platform's open would not have given us as a file to read), and
// its size when it is a regular file, so that the text is allocated once.
struct StreamKind {
    bool directory = false;
    std::size_t regularFileSize = 0;
};

StreamKind inspect(std::FILE* file) {
    StreamKind kind;
#if defined(_WIN32)
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0) return kind;
    kind.directory = (status.st_mode & _S_IFDIR) != 0;
    const bool regular = (status.st_mode & _S_IFREG) != 0;
#else
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return kind;
    kind.directory = S_ISDIR(status.st_mode);
    const bool regular = S_ISREG(status.st_mode);
#endif
    if (regular && status.st_size > 0) kind.regularFileSize = static_cast<std::size_t>(status.st_size);
    return kind;
}

[[noreturn]] void throwOpenFailure(const std::string& fileName) {
    throwFailure("Failed to open file:  '" + fileName + "'.");
}

}  // namespace

bool TextModeTranslator::translate(const char* block, std::size_t size, std::string& text) {
    if (ended_) return false;
    const char* mark = static_cast<const char*>(std::memchr(block, endOfData, size));
    const char* end = mark ? mark : block + size;
    const char* p = block;
    if (pendingCarriageReturn_ && p < end) {
        pendingCarriageReturn_ = false;
        if (*p == lineFeed) {
            text.push_back(lineFeed);
            ++p;
        } else {
            text.push_back(carriageReturn);
        }
    }
    while (p < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, carriageReturn, static_cast<std::size_t>(end - p)));
        if (!cr) {
            text.append(p, end);
            break;
        }
        text.append(p, cr);
        if (cr + 1 == end) {
            // The next byte decides; it may be in the next block.
            pendingCarriageReturn_ = true;
            p = end;
            break;
        }
        if (cr[1] == lineFeed) {
            text.push_back(lineFeed);
            p = cr + 2;
        } else {
            text.push_back(carriageReturn);
            p = cr + 1;
        }
    }
    if (mark) {
        finish(text);  // a CR right before the mark is not followed by LF
        ended_ = true;
        return false;
    }
    return true;
}

void TextModeTranslator::finish(std::string& text) {
    if (pendingCarriageReturn_) text.push_back(carriageReturn);
    pendingCarriageReturn_ = false;
}

std::string translateTextMode(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    TextModeTranslator translator;
    translator.translate(bytes.data(), bytes.size(), text);
    translator.finish(text);
    return text;
}

std::string loadTextFile(const std::string& fileName) {
    FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) throwOpenFailure(fileName);
    const StreamKind kind = inspect(file.get());
    if (kind.directory) throwOpenFailure(fileName);

    std::string text;
    text.reserve(kind.regularFileSize);
    std::vector<char> block(textModeBlockSize);
    TextModeTranslator translator;
    for (;;) {
        const std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        // A read error ends the data like the end of the file does.
        if (count == 0) break;
        if (!translator.translate(block.data(), count, text)) break;
    }
    translator.finish(text);
    return text;
}

}  // namespace Kinetra_DataAccess
