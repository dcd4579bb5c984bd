#include "input/text_mode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "failure/raise_read_failure.h"
#include "input/threaded_motion.h"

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
// whether it is a regular file and of what size, so that the text is
// allocated once and its length is known before it is read.
struct StreamKind {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;
};

StreamKind inspect(std::FILE* file) {
    StreamKind kind;
#if defined(_WIN32)
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0) return kind;
    kind.directory = (status.st_mode & _S_IFDIR) != 0;
    kind.regular = (status.st_mode & _S_IFREG) != 0;
#else
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return kind;
    kind.directory = S_ISDIR(status.st_mode);
    kind.regular = S_ISREG(status.st_mode);
#endif
    if (kind.regular && status.st_size > 0) kind.size = static_cast<std::uint64_t>(status.st_size);
    return kind;
}

// Opens a file for reading; a directory fails to open as a missing file
// does. A name with an embedded NUL would open the shorter name that the
// system sees, so it fails to open, named up to the NUL.
FileHandle openForReading(const std::string& fileName, StreamKind* kind) {
    const std::size_t nul = fileName.find('\0');
    if (nul != std::string::npos) {
        throwOpenFailure(fileName.substr(0, nul), std::make_error_code(std::errc::invalid_argument));
    }
    errno = 0;
    FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        const int reason = errno;
        throwOpenFailure(fileName, reason != 0 ? std::error_code(reason, std::generic_category())
                                               : std::make_error_code(std::errc::io_error));
    }
    *kind = inspect(file.get());
    if (kind->directory) throwOpenFailure(fileName, std::make_error_code(std::errc::is_a_directory));
    return file;
}

}  // namespace

bool TextModeTranslator::translate(const char* block, std::size_t size, std::string& text) {
    if (ended_) return false;
    const std::size_t old = text.size();
    text.append(block, size);
    text.push_back('\0');  // room for a CR held back
    text.resize(old + translateInPlace(&text[old], size));
    return !ended_;
}

std::size_t TextModeTranslator::translateInPlace(char* bytes, std::size_t size) {
    if (ended_) return 0;
    const char* mark = static_cast<const char*>(std::memchr(bytes, endOfData, size));
    std::size_t end = mark ? static_cast<std::size_t>(mark - bytes) : size;
    std::size_t in = 0, out = 0;
    if (pendingCarriageReturn_ && (end > 0 || mark)) {
        pendingCarriageReturn_ = false;
        if (end > 0 && bytes[0] == lineFeed) {
            in = out = 1;  // the pair's LF stays where it is
            ++dropped_;
        } else {
            // Rare: a lone CR at the end of the block before goes in front.
            std::memmove(bytes + 1, bytes, end);
            bytes[0] = carriageReturn;
            ++end;
            in = out = 1;
        }
    }
    while (in < end) {
        const char* cr = static_cast<const char*>(std::memchr(bytes + in, carriageReturn, end - in));
        const std::size_t stretchEnd = cr ? static_cast<std::size_t>(cr - bytes) : end;
        if (out != in) std::memmove(bytes + out, bytes + in, stretchEnd - in);
        out += stretchEnd - in;
        in = stretchEnd;
        if (!cr) break;
        if (in + 1 == end) {
            // The next byte decides; it may be in the next block. Before
            // the mark, nothing follows: the CR stays.
            if (mark) {
                bytes[out++] = carriageReturn;
            } else {
                pendingCarriageReturn_ = true;
            }
            break;
        }
        if (bytes[in + 1] == lineFeed) {
            bytes[out++] = lineFeed;
            in += 2;
            ++dropped_;
        } else {
            bytes[out++] = carriageReturn;
            in += 1;
        }
    }
    if (mark) ended_ = true;
    return out;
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
    StreamKind kind;
    const FileHandle file = openForReading(fileName, &kind);

    std::string text;
    text.reserve(static_cast<std::size_t>(kind.size));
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

TextChunkReader::TextChunkReader(const std::string& fileName, std::size_t blockSize, BvhChunkCut cut) : cut_(cut) {
    StreamKind kind;
    FileHandle file = openForReading(fileName, &kind);
    // A regular file that says it is empty may still have content (files of
    // /proc do): it is read to its end like a stream.
    regular_ = kind.regular && kind.size > 0;
    fileSize_ = kind.size;
    blockSize_ = std::max<std::size_t>(blockSize, 1);
    makeRoom(blockSize_ + blockSize_ / 4);
    file_ = file.release();
}

TextChunkReader::TextChunkReader(std::string_view bytes, std::size_t blockSize, BvhChunkCut cut)
    : cut_(cut), bytes_(bytes) {
    regular_ = !bytes.empty();
    fileSize_ = bytes.size();
    blockSize_ = std::max<std::size_t>(blockSize, 1);
    makeRoom(blockSize_ + blockSize_ / 4);
}

TextChunkReader::~TextChunkReader() {
    if (file_ != nullptr) std::fclose(file_);
}

std::size_t TextChunkReader::readRaw(char* into, std::size_t size) {
    if (file_ != nullptr) return std::fread(into, 1, size, file_);
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, rawBytesRead_ < bytes_.size() ? bytes_.size() - rawBytesRead_ : 0));
    if (count > 0) std::memcpy(into, bytes_.data() + rawBytesRead_, count);
    return count;
}

std::size_t TextChunkReader::readRawAt(std::uint64_t offset, char* into, std::size_t size) const {
    if (file_ == nullptr) {
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
        std::memcpy(into, bytes_.data() + offset, count);
        return count;
    }
    if (!regular_) return 0;
    const std::size_t count = BvhRawFile(file_).readAt(offset, into, size);
#if defined(_WIN32)
    // A read at an offset moves the handle's position there: back to where
    // the stream reads next.
    _fseeki64(file_, static_cast<long long>(rawBytesRead_), SEEK_SET);
#endif
    return count;
}

void TextChunkReader::endHopelessStream(std::size_t fresh) {
    const char* const text = this->text();
    for (std::size_t i = textSize_ - fresh; i < textSize_; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == lineFeed || c == carriageReturn) continue;
        startSeen_ = true;
        if (c == 'H' || c == 'h' || c == '\xEF') return;
        textSize_ = i + 1;
        rawEnded_ = true;
        translator_.takeHeldCarriageReturn();  // it came after that byte
        return;
    }
}

namespace {

constexpr std::size_t pageSize = 4096;

std::size_t roundUpToPage(std::size_t bytes) { return (bytes + pageSize - 1) / pageSize * pageSize; }

// The offset of the last byte of `text` a chunk may end after, npos when
// there is none. A loop of its own: find_last_of calls memchr for every byte
// it passes, which for the cut after an LF is most of a frame's line.
std::size_t lastCut(std::string_view text, BvhChunkCut cut) {
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == lineFeed || (cut == BvhChunkCut::AfterBlank && (c == ' ' || c == '\t'))) return i;
    }
    return std::string_view::npos;
}

}  // namespace

void TextChunkReader::place(std::size_t begin, std::size_t from, std::size_t size, std::size_t room) {
    const std::size_t needed = begin + size + room;
    if (needed <= textCapacity_) {
        if (size > 0 && begin != from) std::memmove(buffer_ + begin, buffer_ + from, size);
    } else {
        const std::size_t capacity = std::max(needed, textCapacity_ + textCapacity_ / 2);
        std::unique_ptr<char[]> larger(new char[capacity + pageSize]);
        const auto address = reinterpret_cast<std::uintptr_t>(larger.get());
        char* const aligned = larger.get() + (roundUpToPage(address) - address);
        if (size > 0) std::memcpy(aligned + begin, buffer_ + from, size);
        storage_ = std::move(larger);
        buffer_ = aligned;
        textCapacity_ = capacity;
    }
    textBegin_ = begin;
    textSize_ = size;
}

void TextChunkReader::makeRoom(std::size_t bytes) { place(textBegin_, textBegin_, textSize_, bytes); }

bool TextChunkReader::next(std::string_view* chunk) {
    if (finished_) return false;
    rawTextStart_ += chunkLength_ + (translator_.droppedCarriageReturns() - droppedAtTextStart_);
    droppedAtTextStart_ = translator_.droppedCarriageReturns();
    // What followed the last blank stays, ending where a page starts, so
    // that the next block is read to that page.
    const std::size_t rest = textSize_ - chunkLength_;
    place(roundUpToPage(rest) - rest, textBegin_ + chunkLength_, rest, 0);
    chunkLength_ = 0;
    // That rest holds no place to cut: only what is read after it is
    // searched, so that a text without one costs linear time, not quadratic.
    std::size_t searched = textSize_;
    for (;;) {
        if (regular_ && rawBytesRead_ >= fileSize_) rawEnded_ = true;
        if (!rawEnded_) {
            std::size_t want = blockSize_;
            if (regular_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fileSize_ - rawBytesRead_));
            makeRoom(want + 1);  // and a byte for a CR held back
            const std::size_t count = readRaw(text() + textSize_, want);
            rawBytesRead_ += count;
            const std::size_t fresh = translator_.translateInPlace(text() + textSize_, count);
            textSize_ += fresh;
            // A read error ends the data like the end of the file does.
            if (count == 0 || translator_.ended()) rawEnded_ = true;
            if (!regular_ && !startSeen_) endHopelessStream(fresh);
        }
        if (rawEnded_) {
            if (translator_.takeHeldCarriageReturn()) {
                makeRoom(1);
                text()[textSize_++] = carriageReturn;
            }
            finished_ = true;
            chunkLength_ = textSize_;
            *chunk = std::string_view(text(), textSize_);
            return true;
        }
        if (!regular_) continue;  // delivered whole, at the end
        const std::string_view held(text(), textSize_);
        const std::size_t lastBlank = lastCut(held.substr(searched), cut_);
        if (lastBlank != std::string_view::npos) {
            chunkLength_ = searched + lastBlank + 1;
            *chunk = held.substr(0, chunkLength_);
            return true;
        }
        // One lexeme fills everything read so far: read on.
        searched = textSize_;
    }
}

void TextChunkReader::restartAt(std::uint64_t offset) {
    textBegin_ = 0;
    textSize_ = 0;
    chunkLength_ = 0;
    translator_ = TextModeTranslator();
    rawBytesRead_ = offset;
    rawTextStart_ = offset;
    droppedAtTextStart_ = 0;
#if defined(_WIN32)
    const bool moved = _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    const bool moved = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    rawEnded_ = !moved;
}

std::int64_t TextChunkReader::maxBytesAfterChunk() const {
    if (finished_) return 0;
    // Translation never lengthens the text; a CR held back by the translator
    // may still come out.
    const std::uint64_t unread = fileSize_ > rawBytesRead_ ? fileSize_ - rawBytesRead_ : 0;
    return static_cast<std::int64_t>(textSize_ - chunkLength_ + unread + 1);
}

}  // namespace Kinetra_DataAccess

namespace Kinetra_DataAccess {

std::int64_t TextChunkReader::rawOffsetOf(std::size_t at) const {
    if (translator_.droppedCarriageReturns() == droppedAtTextStart_) {
        return static_cast<std::int64_t>(rawTextStart_ + at);
    }
    if (file_ != nullptr && !regular_) {
        // A stream's raw bytes are gone, and its text is one chunk. When
        // every LF of it came from a CR LF pair, each LF before `at` stood
        // for two bytes.
        const std::string_view held(text(), chunkLength_);
        const auto dropped = translator_.droppedCarriageReturns() - droppedAtTextStart_;
        if (static_cast<std::uint64_t>(std::count(held.begin(), held.end(), lineFeed)) != dropped) return -1;
        const auto before = std::count(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(at), lineFeed);
        return static_cast<std::int64_t>(rawTextStart_ + at) + before;
    }
    // The chunk's raw bytes translated again, up to its byte `at`.
    char block[4096];
    std::uint64_t raw = rawTextStart_;
    std::size_t left = at;  // text bytes still to pass
    for (;;) {
        const std::size_t got = readRawAt(raw, block, sizeof block);
        if (got == 0) return left == 0 ? static_cast<std::int64_t>(raw) : -1;
        // A CR last in the block is decided by the byte after it: read again
        // with the next block.
        const std::size_t usable = got > 1 && block[got - 1] == carriageReturn ? got - 1 : got;
        for (std::size_t i = 0; i < usable; ++i) {
            if (block[i] == carriageReturn && i + 1 < got && block[i + 1] == lineFeed) continue;  // dropped
            if (left == 0) return static_cast<std::int64_t>(raw + i);
            --left;
        }
        raw += usable;
    }
}

std::int64_t TextChunkReader::chunkStartColumn() const {
    // The line starts after the last LF before the chunk; no CR is dropped
    // within a line, so raw and text columns are one.
    char block[4096];
    std::uint64_t end = rawTextStart_;
    while (end > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end));
        if (readRawAt(end - want, block, want) != want) return 0;
        for (std::size_t i = want; i-- > 0;) {
            if (block[i] == lineFeed) return static_cast<std::int64_t>(rawTextStart_ - (end - want + i + 1)) + 1;
        }
        end -= want;
    }
    return static_cast<std::int64_t>(rawTextStart_) + 1;
}

}  // namespace Kinetra_DataAccess
