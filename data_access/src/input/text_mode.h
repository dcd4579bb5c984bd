// Loading a file's text as a Windows text-mode read delivers it. Internal.
#ifndef KINETRA_DATA_ACCESS_INPUT_TEXT_MODE_H
#define KINETRA_DATA_ACCESS_INPUT_TEXT_MODE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace Kinetra_DataAccess {

// Translates raw bytes block by block: CR LF becomes LF, a CR not followed
// by LF stays, the first 0x1A ends the data, every other byte is kept. A CR
// LF pair split across two blocks still becomes one LF.
class TextModeTranslator {
public:
    // Appends the translation of `block` to `text`. Returns false once the
    // end mark 0x1A has been met; everything from it on is dropped.
    bool translate(const char* block, std::size_t size, std::string& text);
    // Translates the `size` bytes at `bytes` where they stand and returns the
    // translation's length. A CR held back from the block before may have to
    // go in front, so bytes[size] must be there to take a byte. Returns 0
    // once the end mark has been met.
    std::size_t translateInPlace(char* bytes, std::size_t size);
    // Whether the end mark 0x1A has been met.
    bool ended() const { return ended_; }
    // How many CRs of CR LF pairs the translation has dropped so far.
    std::uint64_t droppedCarriageReturns() const { return dropped_; }
    // Completes the text at the end of the data (a CR held back at the end
    // of the last block is delivered).
    void finish(std::string& text);
    // The same for a text held elsewhere: whether a CR is to be delivered.
    bool takeHeldCarriageReturn() {
        const bool held = pendingCarriageReturn_;
        pendingCarriageReturn_ = false;
        return held;
    }

private:
    bool pendingCarriageReturn_ = false;
    bool ended_ = false;
    std::uint64_t dropped_ = 0;
};

// The whole translation of `bytes`, in one block.
std::string translateTextMode(std::string_view bytes);

// The size of the blocks that loadTextFile and TextChunkReader read.
constexpr std::size_t textModeBlockSize = std::size_t{1} << 18;

// The size of the blocks a file read parses as they come: small enough that
// a block, copied in by the read, is still in the core's L2 cache when the
// scan reads it (on the 100 MB file 64 KiB took about a third less time
// than 256 KiB).
constexpr std::size_t parseBlockSize = std::size_t{1} << 16;

// Where the chunks of a text may end: after any blank (space, TAB or LF),
// or only after an LF, as the tolerant scanner needs, since its names may
// hold blanks. Either way no lexeme is pending there.
enum class BvhChunkCut { AfterBlank, AfterLineFeed };

// A text delivered in chunks. Every chunk but the last ends where its cut
// allows, so that no lexeme spans two chunks.
class BvhTextChunks {
public:
    // Where this source's chunks end.
    virtual BvhChunkCut cut() const = 0;
    // The next chunk, valid until the next call. False after the last one.
    virtual bool next(std::string_view* chunk) = 0;
    // At most how many bytes of text follow the chunk delivered last.
    virtual std::int64_t maxBytesAfterChunk() const = 0;

    // For placing failures, asked only when one is raised: the raw offset,
    // in the bytes the text was translated from, of byte `at` of the chunk
    // delivered last (`at` may be its size: the offset just past it), and
    // the 1-based column of the chunk's first byte in its line. -1 and 0
    // where the source does not know them, as by default.
    virtual std::int64_t rawOffsetOf(std::size_t at) const {
        static_cast<void>(at);
        return -1;
    }
    virtual std::int64_t chunkStartColumn() const { return 0; }

protected:
    ~BvhTextChunks() = default;
};

// Reads a file as text mode delivers it, in chunks of about `blockSize`
// bytes, so that only one block of the text is held at a time. A regular
// file is read up to the size it had when opened; other files are read to
// their end and delivered in one chunk, since how much follows a chunk is
// unknown for them.
//
// A file that is not regular (a pipe, a device) is read only as far as its
// first byte that is not a blank: when that byte cannot begin a BVH file in
// either dialect (anything but the H of HIERARCHY, in any case, or a
// byte-order mark), the text ends just after it, so that an endless stream
// of anything else fails at once, on that byte's line.
class TextChunkReader final : public BvhTextChunks {
public:
    // Throws "Failed to open file:  '<name>'." as loadTextFile does.
    explicit TextChunkReader(const std::string& fileName, std::size_t blockSize = textModeBlockSize,
                             BvhChunkCut cut = BvhChunkCut::AfterBlank);
    // Reads `bytes`, which must outlive the reader, as a regular file of
    // those bytes is read: the same chunks, the same text.
    TextChunkReader(std::string_view bytes, std::size_t blockSize, BvhChunkCut cut);
    ~TextChunkReader();
    TextChunkReader(const TextChunkReader&) = delete;
    TextChunkReader& operator=(const TextChunkReader&) = delete;

    BvhChunkCut cut() const override { return cut_; }
    bool next(std::string_view* chunk) override;
    std::int64_t maxBytesAfterChunk() const override;
    std::int64_t rawOffsetOf(std::size_t at) const override;
    std::int64_t chunkStartColumn() const override;

    // For reads of the file's bytes beside the chunks: the stream, the size
    // the file had when opened, and whether chunks are still to come from a
    // regular file, which restartAt can then move.
    std::FILE* stream() const { return file_; }
    std::uint64_t fileSize() const { return fileSize_; }
    bool canRestart() const { return regular_ && !finished_; }
    // Drops what was read ahead and delivers the next chunks from the raw
    // offset `offset` on, where a line or a lexeme starts (so no CR is held
    // back). A stream that cannot be moved ends the text, as a read error
    // does.
    void restartAt(std::uint64_t offset);

private:
    BvhChunkCut cut_;
    std::FILE* file_ = nullptr;  // null when reading bytes_
    std::string_view bytes_;
    bool regular_ = false;
    std::uint64_t fileSize_ = 0;  // of a regular file, when opened
    std::uint64_t rawBytesRead_ = 0;
    bool rawEnded_ = false;  // end of file, read error or the 0x1A mark
    bool finished_ = false;
    // The chunk delivered last, then what follows it; blocks are read
    // straight into it and translated where they stand. The text starts
    // `textBegin_` bytes into a page-aligned buffer, placed so that a block
    // is read to a page boundary: the kernel's copy out of the page cache
    // runs several times slower on some processors when the destination
    // sits a few bytes past a page boundary.
    std::unique_ptr<char[]> storage_;
    char* buffer_ = nullptr;        // page-aligned, within storage_
    std::size_t textCapacity_ = 0;  // from buffer_ on
    std::size_t textBegin_ = 0;
    std::size_t textSize_ = 0;
    std::size_t chunkLength_ = 0;  // of the chunk delivered last
    std::size_t blockSize_ = 0;
    TextModeTranslator translator_;
    // The raw offset of the text's first byte, and the CRs the translator
    // had dropped by then. A chunk ends after a blank, so what follows it
    // holds no LF and no dropped CR: those of the buffer are the chunk's.
    std::uint64_t rawTextStart_ = 0;
    std::uint64_t droppedAtTextStart_ = 0;
    // A stream that is not regular: whether its first byte other than a
    // blank has been seen.
    bool startSeen_ = false;

    char* text() const { return buffer_ + textBegin_; }
    // Moves the `size` bytes at `from` to `begin` (offsets in the buffer)
    // as the text, with room for `room` more after them.
    void place(std::size_t begin, std::size_t from, std::size_t size, std::size_t room);
    void makeRoom(std::size_t bytes);
    // Reads up to `size` raw bytes at the reading position.
    std::size_t readRaw(char* into, std::size_t size);
    // Reads up to `size` raw bytes at `offset` without moving the reading
    // position; 0 for a stream that cannot be read so.
    std::size_t readRawAt(std::uint64_t offset, char* into, std::size_t size) const;
    // Ends a stream's text after `textSize_ - fresh` bytes plus its first
    // byte other than a blank when that byte cannot begin a file.
    void endHopelessStream(std::size_t fresh);
};

// Reads the whole file as text mode delivers it. A file that cannot be
// opened for reading, a directory included, throws the open failure, as
// TextChunkReader does. The reference path's loader, beside lexText and parseLexemes:
// the stage that hands a whole text to the lexer, and the tests' second
// opinion on the chunk reader, not what BvhReader::read uses.
std::string loadTextFile(const std::string& fileName);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_INPUT_TEXT_MODE_H
