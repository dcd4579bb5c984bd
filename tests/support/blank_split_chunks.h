// A text handed to the chunked parse in pieces, as the file reader hands
// them: each chunk but the last ends just after the first blank (or LF, as
// its cut says) at or beyond `step` bytes into it. Shared by the tests and
// the fuzz targets.
#ifndef KINETRA_TEST_BLANK_SPLIT_CHUNKS_H
#define KINETRA_TEST_BLANK_SPLIT_CHUNKS_H

#include <cstdint>
#include <string_view>

#include "input/text_mode.h"

namespace kinetra_test {

class BlankSplitChunks final : public Kinetra_DataAccess::BvhTextChunks {
public:
    // `cut`: after any blank, or after LF only as the tolerant dialect needs.
    BlankSplitChunks(std::string_view text, std::size_t step,
                     Kinetra_DataAccess::BvhChunkCut cut = Kinetra_DataAccess::BvhChunkCut::AfterBlank)
        : text_(text),
          step_(step),
          cut_(cut),
          cutAfter_(cut == Kinetra_DataAccess::BvhChunkCut::AfterBlank ? " \t\n" : "\n") {}

    Kinetra_DataAccess::BvhChunkCut cut() const override { return cut_; }

    bool next(std::string_view* chunk) override {
        if (done_) return false;
        const std::size_t begin = begin_ = end_;
        const std::size_t blank =
            begin + step_ < text_.size() ? text_.find_first_of(cutAfter_, begin + step_) : std::string_view::npos;
        end_ = blank == std::string_view::npos ? text_.size() : blank + 1;
        done_ = end_ == text_.size();
        *chunk = text_.substr(begin, end_ - begin);
        return true;
    }
    std::int64_t maxBytesAfterChunk() const override { return static_cast<std::int64_t>(text_.size() - end_); }
    // The text is its own raw bytes.
    std::int64_t rawOffsetOf(std::size_t at) const override { return static_cast<std::int64_t>(begin_ + at); }
    std::int64_t chunkStartColumn() const override {
        const std::size_t lineFeed = begin_ > 0 ? text_.rfind('\n', begin_ - 1) : std::string_view::npos;
        return static_cast<std::int64_t>(begin_ - (lineFeed == std::string_view::npos ? 0 : lineFeed + 1)) + 1;
    }

private:
    std::string_view text_;
    std::size_t step_;
    Kinetra_DataAccess::BvhChunkCut cut_;
    const char* cutAfter_;
    std::size_t begin_ = 0;  // of the chunk delivered last
    std::size_t end_ = 0;
    bool done_ = false;
};

}  // namespace kinetra_test

#endif  // KINETRA_TEST_BLANK_SPLIT_CHUNKS_H
