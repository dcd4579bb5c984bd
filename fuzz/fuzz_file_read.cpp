// Any bytes written to a file as they are: every way of reading the file
// against parseText of what text mode makes of the bytes, strict and
// tolerant, failures in their place. Lone CRs, CR LF pairs split by a
// block's edge and the end mark 0x1A all reach the file reads here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "input/text_mode.h"
#include "read_every_way.h"

using Kinetra_DataAccess::translateTextMode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kinetra_fuzz::bytesOf(data, size);
    const std::string text = translateTextMode(bytes);
    const kinetra_test::EveryWayOutcome inMemory = kinetra_test::parseTextOutcome(text);
    kinetra_fuzz::expectAgreement(inMemory.disagreement);
    // BvhReader::read in both dialects on every input; the chunk reader,
    // the tolerant parseTextFile in small blocks and loadTextFile each on
    // one input in three, as the length picks. Blocks of one byte cost a
    // read each: on short files only, where they split every pair and every
    // lexeme all the same.
    const unsigned oneOf[] = {kinetra_test::strictChunkReaderWay, kinetra_test::tolerantParseTextFileWay,
                              kinetra_test::loadTextFileWay};
    const unsigned ways = kinetra_test::strictReaderWay | kinetra_test::tolerantReaderWay | oneOf[size / 61 % 3];
    const std::size_t step = kinetra_fuzz::chunkStepFor(size);
    kinetra_fuzz::expectAgreement(
        kinetra_test::compareFileReads(bytes, text, inMemory, step, size <= 512 ? 1 : step, ways));
    return 0;
}
