// Reads a file's bytes every way the library can, and compares the outcomes.
// Shared by the unit tests and the fuzz targets.
#ifndef KINETRA_TEST_READ_EVERY_WAY_H
#define KINETRA_TEST_READ_EVERY_WAY_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"

namespace kinetra_test {

struct EveryWayOutcome {
    // The strict and the tolerant outcome of the reference ways, as
    // describeOutcome gives it (the tolerant one followed by its warnings).
    std::string strict;
    std::string tolerant;
    // The same with a lexing error's place in the text (" at column:offset"):
    // what the reads of a file are compared against.
    std::string strictPlaced;
    std::string tolerantPlaced;
    // "" when every way agrees, else which way disagrees and how.
    std::string disagreement;
};

// `text` is what the lexer reads. The strict reference is lexText +
// parseLexemes; against it go parseText, parseTextChunks over the text cut
// every `chunkStep` bytes after a blank and after an LF, and the reads of a
// file that text mode turns into `text` (each LF written as CR LF), through
// BvhReader::read and through the chunk reader at block sizes 1 (509 for
// texts beyond 64 KB) and `chunkStep`, with both cuts. The tolerant reference is parseText in the
// tolerant dialect; against it go its chunked parse, cut after LF, and the
// file reads, warnings included. A text the strict format accepts must give
// the tolerant read the strict record. A text holding the end mark 0x1A
// cannot come from a file: it is read as text only. Failures agree in
// their place too (the file's offsets taken back to the text's), and the
// place parseText gives is checked against the text. readBvhText of the
// file's bytes and of the text's own bytes must read as readBvhFile reads
// a file of them (compareTextAndFileReads). Frees every failure object and
// motion array.
EveryWayOutcome readEveryWay(std::string_view text, std::size_t chunkStep);

// The half of readEveryWay that reads `text` from memory: the strict
// reference against parseText and parseTextChunks with both cuts, the
// tolerant one against its chunked parse, and the tolerant read of a strict
// text. Without `everyCut`, the strict chunked parse is cut one way only:
// after blanks for an odd `chunkStep`, after LF for an even one. Failures
// agree in their place too, and the place parseText gives is checked
// against the text.
EveryWayOutcome readInMemoryEveryWay(std::string_view text, std::size_t chunkStep, bool everyCut = true);

// parseText's outcomes of `text`, strict and tolerant, with and without
// places, one read each, without the other ways: what compareFileReads
// needs. The disagreement tells where a place it gives is wrong for the
// text.
EveryWayOutcome parseTextOutcome(std::string_view text);

// The ways of reading a file that compareFileReads takes, to be combined.
enum FileWay : unsigned {
    loadTextFileWay = 1,           // loadTextFile, against the text
    strictChunkReaderWay = 2,      // the chunk reader, both cuts
    strictReaderWay = 4,           // BvhReader::read
    tolerantParseTextFileWay = 8,  // parseTextFile, tolerant
    tolerantReaderWay = 16,        // BvhReader::read, tolerant
    everyFileWay = 31
};

// The other half, on a file holding `fileBytes` as they are: loadTextFile
// must give `text`, and the chunk reader (both cuts, blocks of
// `smallestBlock` and `chunkStep` bytes) and BvhReader::read the strict
// outcome of `expected`; parseTextFile at those block sizes and
// BvhReader::read in the tolerant dialect its tolerant outcome, failures
// in their place (the file's offsets taken back to the text's: one byte
// less for each CR LF pair before). Only the `ways` given are taken. ""
// when they agree, else which way differs and how.
std::string compareFileReads(std::string_view fileBytes, const std::string& text, const EveryWayOutcome& expected,
                             std::size_t chunkStep, std::size_t smallestBlock, unsigned ways = everyFileWay);

// "record: " and every field of `record` as bytes (the name's whole array,
// the motion values bit for bit).
std::string describeOutcome(const Kinetra_DataObjects::BvhData& record);

// The outcome of `read` on a fresh record and report: describeOutcome and
// the report's warnings, or "failure: " and the message.
std::string readOutcome(
    const std::function<void(Kinetra_DataObjects::BvhData*, Kinetra_DataAccess::BvhReadReport*)>& read);

// readBvhText of `bytes` against readBvhFile of a file holding them, strict
// and tolerant: the record, the report, or the failure's kind, message,
// line, column, offset and name alike. "" when they agree, else how they
// differ.
std::string compareTextAndFileReads(std::string_view bytes);

// The file that text mode turns into `text` (as readEveryWay writes it),
// read with its motion on 2, 3 or 8 threads (as `chunkStep` picks) in blocks
// of 64 x `chunkStep` bytes, against the one-thread read, strict and
// tolerant: "" when they agree, else how they differ.
std::string compareThreadedReads(std::string_view text, std::size_t chunkStep);

// The same on a file holding `fileBytes` as they are (lone CRs, the end
// mark and all).
std::string compareThreadedFileReads(std::string_view fileBytes, std::size_t chunkStep);

}  // namespace kinetra_test

#endif  // KINETRA_TEST_READ_EVERY_WAY_H
