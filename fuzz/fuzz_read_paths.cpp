// Any bytes, as a file would hold them: text mode's translation block by
// block against the whole translation, then the translated text through the
// reference path (lexText + parseLexemes) against the one-pass parse and the
// chunked parse, strict and tolerant.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "input/text_mode.h"
#include "read_every_way.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kinetra_fuzz::bytesOf(data, size);
    const std::size_t step = kinetra_fuzz::chunkStepFor(size);
    const std::string text = Kinetra_DataAccess::translateTextMode(bytes);

    // A CR LF pair or the end mark may fall at any block's edge.
    Kinetra_DataAccess::TextModeTranslator translator;
    std::string inBlocks;
    for (std::size_t at = 0; at < size; at += step) {
        if (!translator.translate(bytes.data() + at, std::min(step, size - at), inBlocks)) break;
    }
    translator.finish(inBlocks);
    if (inBlocks != text) kinetra_fuzz::expectAgreement("text mode in blocks of " + std::to_string(step) + " differs");

    kinetra_fuzz::expectAgreement(kinetra_test::readInMemoryEveryWay(text, step, false).disagreement);
    return 0;
}
