// Loading a file's text as a Windows text-mode read delivers it. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H
#define KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    // Completes the text at the end of the data (a CR held back at the end
    // of the last block is delivered).
    void finish(std::string& text);

private:
    bool pendingCarriageReturn_ = false;
    bool ended_ = false;
};

// The whole translation of `bytes`, in one block.
std::string translateTextMode(std::string_view bytes);

// The size of the blocks that loadTextFile and TextChunkReader read.
constexpr std::size_t textModeBlockSize = std::size_t{1} << 18;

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

protected:
    ~BvhTextChunks() = default;
};

// Reads a file as text mode delivers it, in chunks of about `blockSize`
// bytes, so that only one block of the text is held at a time. A regular
// file is read up to the size it had when opened; other files are read to
// their end and delivered in one chunk, since how much follows a chunk is
// unknown for them.
class TextChunkReader final : public BvhTextChunks {
public:
    // Throws "Failed to open file:  '<name>'." as loadTextFile does.
    explicit TextChunkReader(const std::string& fileName, std::size_t blockSize = textModeBlockSize,
                             BvhChunkCut cut = BvhChunkCut::AfterBlank);
    ~TextChunkReader();
    TextChunkReader(const TextChunkReader&) = delete;
    TextChunkReader& operator=(const TextChunkReader&) = delete;

    BvhChunkCut cut() const override { return cut_; }
    bool next(std::string_view* chunk) override;
    std::int64_t maxBytesAfterChunk() const override;

private:
    BvhChunkCut cut_;
    std::FILE* file_ = nullptr;
    bool regular_ = false;
    const char* cutAfter_ = " \t\n";
    std::uint64_t fileSize_ = 0;  // of a regular file, when opened
    std::uint64_t rawBytesRead_ = 0;
    bool rawEnded_ = false;  // end of file, read error or the 0x1A mark
    bool finished_ = false;
    std::string text_;              // the chunk delivered last, then what follows it
    std::size_t chunkLength_ = 0;  // of the chunk delivered last
    std::string block_;
    TextModeTranslator translator_;
};

// Reads the whole file as text mode delivers it. A file that cannot be
// opened for reading, a directory included, throws the open failure, as
// TextChunkReader does. The reference path's loader, beside lexText and parseLexemes:
// the stage that hands a whole text to the lexer, and the tests' second
// opinion on the chunk reader, not what BvhReader::read uses.
std::string loadTextFile(const std::string& fileName);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H
