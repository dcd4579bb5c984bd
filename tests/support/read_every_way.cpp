#include "read_every_way.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "blank_split_chunks.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"
#include "input/text_mode.h"
#include "lex/lexer.h"
#include "parse/lexeme_parser.h"
#include "parse/parse_pipeline.h"

#if defined(_WIN32)
#include <process.h>
#define KINETRA_PROCESS_ID _getpid()
#else
#include <unistd.h>
#define KINETRA_PROCESS_ID getpid()
#endif

namespace kinetra_test {
namespace {

using namespace Kinetra_DataAccess;
using Kinetra_DataObjects::BvhData;

template <class T>
void appendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// How much of a failure an outcome tells: its message alone, or also its
// place, with the offset as in the text, or as in a file of given bytes
// (each CR LF pair there one LF of the text: the pairs before the
// failure's offset each one byte longer), turned back into the text's.
enum class Place { None, Text, File };

// " at C:O" for a lexing error's place; "" for the other kinds.
std::string placeOf(const BvhReadFailure& failure, Place place, std::string_view fileBytes) {
    if (place == Place::None || failure.kind() != BvhFailureKind::LexingError) return "";
    std::int64_t offset = failure.offset();
    if (place == Place::File && failure.column() > 0) {
        const std::int64_t fileOffset = offset;
        for (std::int64_t at = 0; at < fileOffset && at + 1 < static_cast<std::int64_t>(fileBytes.size()); ++at) {
            if (fileBytes[static_cast<std::size_t>(at)] == '\r' &&
                fileBytes[static_cast<std::size_t>(at + 1)] == '\n') {
                --offset;
            }
        }
    }
    return " at " + std::to_string(failure.column()) + ":" + std::to_string(offset);
}

// The place `failure` gives, checked against the text it was read from:
// its line is 1 + the LFs before its offset, and its column the bytes from
// the line's start. "" when they agree.
std::string checkPlace(std::string_view text, const BvhReadFailure& failure) {
    if (failure.kind() != BvhFailureKind::LexingError) return "";
    const auto offset = static_cast<std::size_t>(failure.offset());
    if (failure.column() < 1 || offset > text.size()) {
        return std::string(failure.what()) + " is placed at column " + std::to_string(failure.column()) + ", offset " +
               std::to_string(failure.offset()) + " of a text of " + std::to_string(text.size());
    }
    const std::string_view before = text.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t lineFeed = before.rfind('\n');
    const std::size_t column = offset - (lineFeed == std::string_view::npos ? 0 : lineFeed + 1) + 1;
    if (line != failure.line() || static_cast<std::int64_t>(column) != failure.column()) {
        return std::string(failure.what()) + " is placed at column " + std::to_string(failure.column()) + ", offset " +
               std::to_string(offset) + ", which is line " + std::to_string(line) + ", column " +
               std::to_string(column);
    }
    return "";
}

// What a read placed in the text gives besides: its outcome without the
// place, and checkPlace of its failure.
struct Unplaced {
    std::string_view text;
    std::string outcome;
    std::string misplaced;
};

// The record's outcome, or the message of the failure (and its place); then
// the report's warnings when there is a report.
std::string outcomeOf(const std::function<void(BvhData*, BvhReadReport*)>& read, bool withReport,
                      Place place = Place::None, std::string_view fileBytes = {}, Unplaced* unplaced = nullptr) {
    // readOwned's protocol without the two throws it adds to a failure (a
    // rethrow and the throw by value): under the sanitizers each costs more
    // than reading a small text, and the fuzz targets read every input
    // several ways.
    BvhData record;
    BvhReadReport report;
    std::unique_ptr<std::exception> thrown;
    try {
        read(&record, withReport ? &report : nullptr);
    } catch (std::exception* failure) {
        thrown.reset(failure);
    }
    if (thrown) {
        // The failure by value, as readOwned throws it.
        const auto* readFailure = dynamic_cast<const BvhReadFailure*>(thrown.get());
        const BvhReadFailure failure =
            readFailure != nullptr ? *readFailure : BvhReadFailure(BvhFailureKind::LexingError, thrown->what());
        const bool recordChanged = record.getMotionData() != nullptr || !record.getNodes().empty();
        const std::string changed = recordChanged ? " (and the record changed)" : "";
        if (unplaced != nullptr) {
            unplaced->outcome = std::string("failure: ") + failure.what() + changed;
            unplaced->misplaced = checkPlace(unplaced->text, failure);
        }
        return std::string("failure: ") + failure.what() + placeOf(failure, place, fileBytes) + changed;
    }
    const BvhFile file(std::move(record), std::move(report));
    std::string outcome = describeOutcome(file.record());
    for (const BvhReadWarning& warning : file.report().warnings) {
        outcome += std::string(" ") + bvhWarningKindName(warning.kind) + "@" + std::to_string(warning.line) + "x" +
                   std::to_string(warning.count);
    }
    if (unplaced != nullptr) unplaced->outcome = outcome;
    return outcome;
}

// Printable: the bytes of a record are shown as escapes, cut short.
std::string shown(const std::string& outcome) {
    std::string out;
    for (const char c : outcome.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7f) {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            out += escape;
        }
    }
    return outcome.size() > 200 ? out + "..." : out;
}

// The file the reads go through: one per process, removed when it ends.
class ScratchFile {
public:
    explicit ScratchFile(const char* stem)
        : path_(std::filesystem::temp_directory_path() /
                (std::string(stem) + std::to_string(KINETRA_PROCESS_ID) + ".bvh")) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& write(std::string_view bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path_.string());
        name_ = path_.string();
        return name_;
    }

private:
    std::filesystem::path path_;
    std::string name_;
};

struct Comparison {
    std::string disagreement;
    void expect(const char* way, const std::string& reference, const std::string& other) {
        if (disagreement.empty() && other != reference) {
            disagreement =
                std::string(way) + " disagrees:\n  reference: " + shown(reference) + "\n  " + way + ": " + shown(other);
        }
    }
};

}  // namespace

std::string describeOutcome(const BvhData& record) {
    std::string outcome = "record: ";
    for (const auto& node : record.getNodes()) {
        appendBytes(outcome, node.treeIndex);
        appendBytes(outcome, node.id);
        outcome.append(node.name, sizeof node.name);
        appendBytes(outcome, node.parentId);
        appendBytes(outcome, node.channelOffset);
        appendBytes(outcome, node.channelCount);
        appendBytes(outcome, node.offset);
    }
    appendBytes(outcome, record.getFrameTime());
    appendBytes(outcome, record.getMotionDataStride());
    appendBytes(outcome, record.getFrameCount());
    const float* motion = record.getMotionData();
    if (motion != nullptr) {
        outcome.append(reinterpret_cast<const char*>(motion),
                       static_cast<std::size_t>(record.getMotionDataSize()) * sizeof(float));
    }
    return outcome;
}

std::string readOutcome(const std::function<void(BvhData*, BvhReadReport*)>& read) { return outcomeOf(read, true); }

namespace {

// The file's bytes that text mode turns into `text`: each LF preceded by
// a CR (text mode makes each CR LF an LF and leaves every other CR).
std::string fileBytesOf(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

ScratchFile& scratchFile() {
    static ScratchFile scratch("kinetra-every-way-");
    return scratch;
}

}  // namespace

std::string compareThreadedReads(std::string_view text, std::size_t chunkStep) {
    return compareThreadedFileReads(fileBytesOf(text), chunkStep);
}

std::string compareThreadedFileReads(std::string_view fileBytes, std::size_t chunkStep) {
    const std::string& fileName = scratchFile().write(fileBytes);
    BvhMotionSplit split;
    const unsigned threads[] = {2, 3, 8};
    split.threads = threads[chunkStep % 3];
    split.blockSize = 64 * chunkStep;
    split.minRangeBytes = 16;
    Comparison check;
    for (const BvhDialect dialect : {BvhDialect::Strict, BvhDialect::Tolerant}) {
        const auto readOn = [&](const BvhMotionSplit& on) {
            return outcomeOf(
                [&](BvhData* record, BvhReadReport* report) {
                    parseTextFile(fileName, record, BvhTextSettings{dialect, report}, split.blockSize, on);
                },
                true, Place::File, fileBytes);
        };
        check.expect(dialect == BvhDialect::Strict ? "strict read on threads" : "tolerant read on threads",
                     readOn(BvhMotionSplit{}), readOn(split));
    }
    return check.disagreement;
}

namespace {

// The whole outcome of a read into a BvhFile: the record, the report's
// channel kinds and warnings, or every field of the failure.
std::string fileOutcome(const std::function<BvhFile()>& read) {
    try {
        const BvhFile file = read();
        std::string outcome = describeOutcome(file.record());
        for (const auto& kinds : file.report().channelKinds) {
            outcome += " [";
            for (const auto kind : kinds) outcome += std::string(" ") + bvhChannelKindName(kind);
            outcome += "]";
        }
        for (const BvhReadWarning& warning : file.report().warnings) {
            outcome += std::string(" ") + bvhWarningKindName(warning.kind) + "@" + std::to_string(warning.line) + "x" +
                       std::to_string(warning.count);
        }
        return outcome;
    } catch (const BvhReadFailure& failure) {
        return std::string("failure ") + bvhFailureKindName(failure.kind()) + ": " + failure.what() + " line " +
               std::to_string(failure.line()) + " column " + std::to_string(failure.column()) + " offset " +
               std::to_string(failure.offset()) + " of '" + failure.fileName() + "'";
    }
}

}  // namespace

std::string compareTextAndFileReads(std::string_view bytes) {
    static ScratchFile scratch("kinetra-text-and-file-");
    const std::string& fileName = scratch.write(bytes);
    Comparison check;
    for (const bool tolerant : {false, true}) {
        const BvhReadOptions options{tolerant};
        check.expect(tolerant ? "tolerant readBvhText" : "readBvhText",
                     fileOutcome([&] { return readBvhFile(fileName, options); }),
                     fileOutcome([&] { return readBvhText(bytes, options, fileName); }));
    }
    return check.disagreement;
}

EveryWayOutcome parseTextOutcome(std::string_view text) {
    EveryWayOutcome result;
    Comparison check;
    Unplaced strict{text, "", ""};
    result.strictPlaced =
        outcomeOf([&](BvhData* record, BvhReadReport*) { parseText(text, record); }, false, Place::Text, {}, &strict);
    result.strict = strict.outcome;
    check.expect("the place of parseText's failure", "", strict.misplaced);
    Unplaced tolerant{text, "", ""};
    result.tolerantPlaced = outcomeOf(
        [&](BvhData* record, BvhReadReport* report) {
            parseText(text, record, BvhTextSettings{BvhDialect::Tolerant, report});
        },
        true, Place::Text, {}, &tolerant);
    result.tolerant = tolerant.outcome;
    check.expect("the place of tolerant parseText's failure", "", tolerant.misplaced);
    result.disagreement = check.disagreement;
    return result;
}

EveryWayOutcome readInMemoryEveryWay(std::string_view text, std::size_t chunkStep, bool everyCut) {
    const std::string owned(text);
    const BvhTextSettings strict{BvhDialect::Strict, nullptr};
    const EveryWayOutcome parsed = parseTextOutcome(text);
    EveryWayOutcome result = parsed;
    Comparison check;

    result.strict = outcomeOf(
        [&](BvhData* record, BvhReadReport*) {
            Kinetra_DataObjects::BvhLexingData lexingData;
            lexText(owned, &lexingData);
            parseLexemes(lexingData, record);
        },
        false);
    check.expect("parseText", result.strict, parsed.strict);
    // The other ways against parseText, which places its failures in the
    // text itself; the place it gives is checked against the text.
    if (check.disagreement.empty()) check.disagreement = parsed.disagreement;
    for (const BvhChunkCut cut : {BvhChunkCut::AfterBlank, BvhChunkCut::AfterLineFeed}) {
        if (!everyCut && (cut == BvhChunkCut::AfterBlank) != (chunkStep % 2 == 1)) continue;
        check.expect(
            cut == BvhChunkCut::AfterBlank ? "parseTextChunks cut after blanks" : "parseTextChunks cut after LF",
            result.strictPlaced,
            outcomeOf(
                [&](BvhData* record, BvhReadReport*) {
                    BlankSplitChunks chunks(text, chunkStep, cut);
                    parseTextChunks(chunks, record, strict);
                },
                false, Place::Text));
    }

    check.expect("tolerant parseTextChunks", result.tolerantPlaced,
                 outcomeOf(
                     [&](BvhData* record, BvhReadReport* report) {
                         BlankSplitChunks chunks(text, chunkStep, BvhChunkCut::AfterLineFeed);
                         parseTextChunks(chunks, record, BvhTextSettings{BvhDialect::Tolerant, report});
                     },
                     true, Place::Text));
    // A strict file reads tolerant to the strict record (its warnings aside:
    // a CHANNELS count unlike the keywords listed is strict too).
    if (result.strict.compare(0, 7, "record:") == 0) {
        const BvhTextSettings tolerant{BvhDialect::Tolerant, nullptr};
        check.expect("tolerant read of a strict file", result.strict,
                     outcomeOf([&](BvhData* record, BvhReadReport*) { parseText(text, record, tolerant); }, false));
    }
    result.disagreement = check.disagreement;
    return result;
}

std::string compareFileReads(std::string_view fileBytes, const std::string& text, const EveryWayOutcome& expected,
                             std::size_t chunkStep, std::size_t smallestBlock, unsigned ways) {
    const std::string& fileName = scratchFile().write(fileBytes);
    const BvhTextSettings strict{BvhDialect::Strict, nullptr};
    Comparison check;
    if (ways & loadTextFileWay) {
        const std::string loaded = loadTextFile(fileName);
        if (loaded != text) check.expect("loadTextFile", text, loaded);
    }

    auto strictWay = [&](const char* way, const std::function<void(BvhData*)>& read) {
        check.expect(way, expected.strictPlaced,
                     outcomeOf([&](BvhData* record, BvhReadReport*) { read(record); }, false, Place::File, fileBytes));
    };
    // One block size when the two are the same.
    std::vector<std::size_t> blockSizes{chunkStep};
    if (smallestBlock != chunkStep) blockSizes.insert(blockSizes.begin(), smallestBlock);
    for (const BvhChunkCut cut : {BvhChunkCut::AfterBlank, BvhChunkCut::AfterLineFeed}) {
        if (!(ways & strictChunkReaderWay)) break;
        for (const std::size_t blockSize : blockSizes) {
            strictWay(cut == BvhChunkCut::AfterBlank ? "chunk reader cut after blanks" : "chunk reader cut after LF",
                      [&](BvhData* record) {
                          TextChunkReader reader(fileName, blockSize, cut);
                          parseTextChunks(reader, record, strict);
                      });
        }
    }
    if (ways & strictReaderWay) {
        strictWay("BvhReader::read", [&](BvhData* record) { BvhReader::read(record, fileName); });
    }

    auto tolerantWay = [&](const std::function<void(BvhData*, BvhReadReport*)>& read) {
        return outcomeOf(read, true, Place::File, fileBytes);
    };
    for (const std::size_t blockSize : blockSizes) {
        if (!(ways & tolerantParseTextFileWay)) break;
        check.expect("tolerant parseTextFile", expected.tolerantPlaced,
                     tolerantWay([&](BvhData* record, BvhReadReport* report) {
                         parseTextFile(fileName, record, BvhTextSettings{BvhDialect::Tolerant, report}, blockSize);
                     }));
    }
    if (ways & tolerantReaderWay) {
        check.expect("tolerant BvhReader::read", expected.tolerantPlaced,
                     tolerantWay([&](BvhData* record, BvhReadReport* report) {
                         BvhReader::read(record, fileName, BvhReadOptions{true}, report);
                     }));
    }
    return check.disagreement;
}

EveryWayOutcome readEveryWay(std::string_view text, std::size_t chunkStep) {
    EveryWayOutcome result = readInMemoryEveryWay(text, chunkStep);
    if (!result.disagreement.empty()) return result;
    // A text holding the end mark cannot come from a file. Blocks of one
    // byte split every CR LF pair; past 64 KB of text they cost more than
    // they find.
    const bool fromFile = text.find('\x1a') == std::string_view::npos;
    const std::string fileBytes = fromFile ? fileBytesOf(text) : std::string();
    if (fromFile) {
        const std::size_t smallestBlock = text.size() <= 65536 ? 1 : 509;
        result.disagreement = compareFileReads(fileBytes, std::string(text), result, chunkStep, smallestBlock);
    }
    // readBvhText of the file's bytes, and of the text's own bytes (its end
    // mark, CRs and NULs as they are), against readBvhFile of a file of them.
    Comparison check{result.disagreement};
    if (fromFile) check.expect("the text of the CR LF file", "", compareTextAndFileReads(fileBytes));
    check.expect("the text's own bytes", "", compareTextAndFileReads(text));
    result.disagreement = check.disagreement;
    return result;
}

}  // namespace kinetra_test
