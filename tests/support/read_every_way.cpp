#include "read_every_way.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "blank_split_chunks.h"
#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"
#include "input/owned_read.h"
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

// The record's outcome, or the message of the failure; then the report's
// warnings when there is a report.
std::string outcomeOf(const std::function<void(BvhData*, BvhReadReport*)>& read, bool withReport) {
    BvhFile file;
    bool recordChanged = false;
    try {
        file = readOwned([&](BvhData* record, BvhReadReport* report) {
            try {
                read(record, withReport ? report : nullptr);
            } catch (std::exception*) {
                recordChanged = record->getMotionData() != nullptr || !record->getNodes().empty();
                throw;
            }
        });
    } catch (const BvhReadFailure& failure) {
        return std::string("failure: ") + failure.what() + (recordChanged ? " (and the record changed)" : "");
    }
    std::string outcome = describeOutcome(file.record());
    for (const BvhReadWarning& warning : file.report().warnings) {
        outcome += std::string(" ") + bvhWarningKindName(warning.kind) + "@" + std::to_string(warning.line) + "x" +
                   std::to_string(warning.count);
    }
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
    ScratchFile()
        : path_(std::filesystem::temp_directory_path() /
                ("kinetra-every-way-" + std::to_string(KINETRA_PROCESS_ID) + ".bvh")) {}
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
    static ScratchFile scratch;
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
                true);
        };
        check.expect(dialect == BvhDialect::Strict ? "strict read on threads" : "tolerant read on threads",
                     readOn(BvhMotionSplit{}), readOn(split));
    }
    return check.disagreement;
}

EveryWayOutcome readInMemoryEveryWay(std::string_view text, std::size_t chunkStep, bool everyCut) {
    const std::string owned(text);
    const BvhTextSettings strict{BvhDialect::Strict, nullptr};
    EveryWayOutcome result;
    Comparison check;

    result.strict = outcomeOf(
        [&](BvhData* record, BvhReadReport*) {
            Kinetra_DataObjects::BvhLexingData lexingData;
            lexText(owned, &lexingData);
            parseLexemes(lexingData, record);
        },
        false);
    auto strictWay = [&](const char* way, const std::function<void(BvhData*)>& read) {
        check.expect(way, result.strict, outcomeOf([&](BvhData* record, BvhReadReport*) { read(record); }, false));
    };
    strictWay("parseText", [&](BvhData* record) { parseText(text, record); });
    for (const BvhChunkCut cut : {BvhChunkCut::AfterBlank, BvhChunkCut::AfterLineFeed}) {
        if (!everyCut && (cut == BvhChunkCut::AfterBlank) != (chunkStep % 2 == 1)) continue;
        strictWay(cut == BvhChunkCut::AfterBlank ? "parseTextChunks cut after blanks" : "parseTextChunks cut after LF",
                  [&](BvhData* record) {
                      BlankSplitChunks chunks(text, chunkStep, cut);
                      parseTextChunks(chunks, record, strict);
                  });
    }

    const BvhTextSettings tolerant{BvhDialect::Tolerant, nullptr};
    result.tolerant = outcomeOf(
        [&](BvhData* record, BvhReadReport* report) {
            parseText(text, record, BvhTextSettings{BvhDialect::Tolerant, report});
        },
        true);
    check.expect("tolerant parseTextChunks", result.tolerant,
                 outcomeOf(
                     [&](BvhData* record, BvhReadReport* report) {
                         BlankSplitChunks chunks(text, chunkStep, BvhChunkCut::AfterLineFeed);
                         parseTextChunks(chunks, record, BvhTextSettings{BvhDialect::Tolerant, report});
                     },
                     true));
    // A strict file reads tolerant to the strict record (its warnings aside:
    // a CHANNELS count unlike the keywords listed is strict too).
    if (result.strict.compare(0, 7, "record:") == 0) {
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
        check.expect(way, expected.strict, outcomeOf([&](BvhData* record, BvhReadReport*) { read(record); }, false));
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

    auto tolerantWay = [&](const std::function<void(BvhData*, BvhReadReport*)>& read) { return outcomeOf(read, true); };
    for (const std::size_t blockSize : blockSizes) {
        if (!(ways & tolerantParseTextFileWay)) break;
        check.expect("tolerant parseTextFile", expected.tolerant,
                     tolerantWay([&](BvhData* record, BvhReadReport* report) {
                         parseTextFile(fileName, record, BvhTextSettings{BvhDialect::Tolerant, report}, blockSize);
                     }));
    }
    if (ways & tolerantReaderWay) {
        check.expect("tolerant BvhReader::read", expected.tolerant,
                     tolerantWay([&](BvhData* record, BvhReadReport* report) {
                         BvhReader::read(record, fileName, BvhReadOptions{true}, report);
                     }));
    }
    return check.disagreement;
}

EveryWayOutcome readEveryWay(std::string_view text, std::size_t chunkStep) {
    EveryWayOutcome result = readInMemoryEveryWay(text, chunkStep);
    // A text holding the end mark cannot come from a file. Blocks of one
    // byte split every CR LF pair; past 64 KB of text they cost more than
    // they find.
    if (result.disagreement.empty() && text.find('\x1a') == std::string_view::npos) {
        const std::size_t smallestBlock = text.size() <= 65536 ? 1 : 509;
        result.disagreement = compareFileReads(fileBytesOf(text), std::string(text), result, chunkStep, smallestBlock);
    }
    return result;
}

}  // namespace kinetra_test
