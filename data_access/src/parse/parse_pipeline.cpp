#include "parse/parse_pipeline.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "parse/parse_driver.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

namespace {

// Parses each lexeme as the scanner completes it. A parse failure is held
// back while the scan goes on, since a lexing error later in the text takes
// precedence, as it does when the whole text is lexed first. It bounds what
// the motion storage may allocate by the bytes still to come. Lexing errors
// leave it placed: where their byte stands in the chunk, and so, as the
// chunks' source tells, in the file.
template <class Dialect>
class ScanPipeline final : public BvhInputBound {
public:
    // `source`: where the chunks come from; null for one whole text, whose
    // bytes are the file's.
    explicit ScanPipeline(const BvhTextSettings& settings, const BvhTextChunks* source = nullptr)
        : report_(settings.report), source_(source), driver_(*this, settings.report != nullptr) {}

    // A Float takes at least two bytes ("1.") and all but the last one a
    // separator after it.
    std::int64_t maxFloatsLeft() const override { return (bytesLeft() + 1) / 3; }
    // Any number takes at least one byte.
    std::int64_t maxNumbersLeft() const override { return (bytesLeft() + 1) / 2; }

    void operator()(const BvhLexemeView& lexeme) {
        if (failure_) return;
        lookahead_ = lexeme.text.data();
        try {
            driver_.feed(lexeme);
        } catch (std::exception* failure) {
            failure_.reset(placed(failure));
        }
    }

    // The place of byte `at` of the current chunk (or of its end); none for
    // a byte outside it. Asked only for failures: the column is found by
    // looking back for the line's start, within the chunk or, before it, in
    // the source.
    BvhTextPlace placeOf(const char* at) const override {
        const auto begin = reinterpret_cast<std::uintptr_t>(chunk_.data());
        const auto where = reinterpret_cast<std::uintptr_t>(at);
        if (at == nullptr || where < begin || where - begin > chunk_.size()) return {};
        const std::size_t position = where - begin;
        BvhTextPlace place;
        const std::size_t lineFeed = position > 0 ? chunk_.rfind('\n', position - 1) : std::string_view::npos;
        if (lineFeed != std::string_view::npos) {
            place.column = static_cast<std::int64_t>(position - lineFeed);
        } else {
            const std::int64_t startColumn = source_ != nullptr ? source_->chunkStartColumn() : 1;
            if (startColumn > 0) place.column = startColumn + static_cast<std::int64_t>(position);
        }
        const std::int64_t offset =
            source_ != nullptr ? source_->rawOffsetOf(position) : static_cast<std::int64_t>(position);
        if (place.column > 0 && offset >= 0) place.offset = offset;
        return place;
    }

    // The scanners' way into the motion array.
    bool motionRunOpen() { return !failure_ && driver_.motion().room() > 0; }
    const char* takeMotionRun(const char* p, const char* end, int& line) {
        auto& motion = driver_.motion();
        const BvhMotionRun run = readMotionRun(p, end, motion.target(), motion.room(), false);
        motion.taken(run.values);
        line += static_cast<int>(run.lineFeeds);
        return run.stop;
    }

    int line() const { return line_; }
    void addLineFeeds(std::int64_t lineFeeds) { line_ += static_cast<int>(lineFeeds); }
    typename Dialect::MotionStorage& motion() { return driver_.motion(); }

    // Scans the next piece of the text; at most `bytesAfterChunk` bytes
    // follow it.
    void scan(std::string_view chunk, std::int64_t bytesAfterChunk) {
        chunk_ = chunk;
        chunkEnd_ = chunk.data() + chunk.size();
        bytesAfterChunk_ = bytesAfterChunk;
        try {
            line_ = Dialect::scan(chunk, line_, scanState_, driver_, *this);
        } catch (std::exception* failure) {
            throw placed(failure);
        }
        endOfText_ = chunk.substr(chunk.size());
    }

    // After the last piece: the end of input, then the record.
    void finish(BvhData* data) {
        bytesAfterChunk_ = 0;
        BvhLexemeView end{EndOfInput, line_, 0, 0.0f, endOfText_};
        (*this)(end);
        if (failure_) throw failure_.release();
        if (report_ == nullptr) {
            driver_.fillRecord(data);
            return;
        }
        // Made before the record is filled, so that a failure to allocate it
        // leaves both as they were.
        BvhReadReport report = driver_.makeReport();
        driver_.fillRecord(data);
        *report_ = std::move(report);
    }

private:
    std::int64_t bytesLeft() const { return static_cast<std::int64_t>(chunkEnd_ - lookahead_) + bytesAfterChunk_; }
    std::exception* placed(std::exception* failure) const {
        return placedFailure(failure, [this](const char* at) { return placeOf(at); });
    }

    BvhReadReport* const report_;
    const BvhTextChunks* const source_;
    std::string_view chunk_;
    typename Dialect::ScanState scanState_;
    const char* chunkEnd_ = nullptr;
    std::int64_t bytesAfterChunk_ = 0;
    const char* lookahead_ = nullptr;
    int line_ = 1;
    std::string_view endOfText_;
    BvhParseDriver<Dialect> driver_;
    std::unique_ptr<std::exception> failure_;
};

template <class Dialect>
void parseWhole(std::string_view text, BvhData* data, const BvhTextSettings& settings) {
    ScanPipeline<Dialect> pipeline(settings);
    pipeline.scan(text, 0);
    pipeline.finish(data);
}

template <class Dialect>
void parseChunks(BvhTextChunks& chunks, BvhData* data, const BvhTextSettings& settings) {
    ScanPipeline<Dialect> pipeline(settings, &chunks);
    std::string_view chunk;
    while (chunks.next(&chunk)) pipeline.scan(chunk, chunks.maxBytesAfterChunk());
    pipeline.finish(data);
}

// parseChunks from a file, whose motion values, once the first chunk that
// holds some has been scanned, are read on threads up to where they stop
// being plain values; the chunks go on from there. The chunks end after LF,
// so the raw offset after as many LFs as passed is where the threads begin.
template <class Dialect>
void parseFileOnThreads(TextChunkReader& reader, BvhData* data, const BvhTextSettings& settings,
                        const BvhMotionSplit& split) {
    ScanPipeline<Dialect> pipeline(settings, &reader);
    const BvhRawFile file(reader.stream());
    bool handedOver = false;
    std::string_view chunk;
    while (reader.next(&chunk)) {
        pipeline.scan(chunk, reader.maxBytesAfterChunk());
        if (handedOver || !reader.canRestart() || !pipeline.motionRunOpen()) continue;
        handedOver = true;
        const std::uint64_t begin = offsetAfterLineFeeds(file, pipeline.line() - 1, split.blockSize);
        if (begin >= reader.fileSize() || threadsFor(reader.fileSize() - begin, split) == 1) continue;
        auto& motion = pipeline.motion();
        const BvhThreadedMotion read =
            readMotionThreaded(file, begin, reader.fileSize(), motion.target(), motion.room(), split);
        motion.taken(read.values);
        pipeline.addLineFeeds(read.lineFeeds);
        reader.restartAt(read.resume);
    }
    pipeline.finish(data);
}

}  // namespace

void parseText(std::string_view text, BvhData* data) { parseWhole<BvhStrictDialect>(text, data, {}); }

void parseText(std::string_view text, BvhData* data, const BvhTextSettings& settings) {
    if (settings.dialect == BvhDialect::Tolerant) {
        parseWhole<BvhTolerantDialect>(text, data, settings);
    } else {
        parseWhole<BvhStrictDialect>(text, data, settings);
    }
}

void parseTextChunks(BvhTextChunks& chunks, BvhData* data, const BvhTextSettings& settings) {
    if (!chunkCutServes(chunks.cut(), settings.dialect)) {
        throw std::invalid_argument("tolerant text must be cut after LF only");
    }
    if (settings.dialect == BvhDialect::Tolerant) {
        parseChunks<BvhTolerantDialect>(chunks, data, settings);
    } else {
        parseChunks<BvhStrictDialect>(chunks, data, settings);
    }
}

void parseTextBytes(std::string_view bytes, BvhData* data, const BvhTextSettings& settings, std::size_t blockSize) {
    TextChunkReader reader(bytes, blockSize, chunkCutOf(settings.dialect));
    parseTextChunks(reader, data, settings);
}

void parseTextFile(const std::string& fileName, BvhData* data, const BvhTextSettings& settings, std::size_t blockSize,
                   const BvhMotionSplit& split) {
    // A file too small to gain from threads (or no regular file) is read as
    // one thread reads it, without the line-end cut the threads need.
    std::error_code noSize;
    const std::uintmax_t fileSize = std::filesystem::file_size(fileName, noSize);
    if (noSize || threadsFor(fileSize, split) == 1) {
        TextChunkReader reader(fileName, blockSize, chunkCutOf(settings.dialect));
        parseTextChunks(reader, data, settings);
        return;
    }
    TextChunkReader reader(fileName, blockSize, BvhChunkCut::AfterLineFeed);
    if (settings.dialect == BvhDialect::Tolerant) {
        parseFileOnThreads<BvhTolerantDialect>(reader, data, settings, split);
    } else {
        parseFileOnThreads<BvhStrictDialect>(reader, data, settings, split);
    }
}

}  // namespace Kinetra_DataAccess
