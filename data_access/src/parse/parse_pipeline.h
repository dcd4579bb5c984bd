// The one-pass read: the dialect's scanner hands each lexeme to the parse
// driver the moment it ends, over a text given whole or chunk by chunk, with
// no lexeme stored. This is the path BvhReader::read takes. Internal.
#ifndef KINETRA_DATA_ACCESS_PARSE_PARSE_PIPELINE_H
#define KINETRA_DATA_ACCESS_PARSE_PARSE_PIPELINE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"
#include "input/text_mode.h"
#include "input/threaded_motion.h"
#include "parse/dialect.h"

namespace Kinetra_DataAccess {

// How a text is read: its dialect, and whether a report is filled.
struct BvhTextSettings {
    BvhDialect dialect = BvhDialect::Strict;
    BvhReadReport* report = nullptr;  // filled on success when not null
};

// Lexes and parses `text` in the strict format and fills `data` exactly as
// lexText followed by parseLexemes would, failures included: a lexing error
// anywhere in the text wins over an earlier syntax error.
void parseText(std::string_view text, Kinetra_DataObjects::BvhData* data);

// parseText in the dialect `settings` choose. On failure `data` and the
// report are unchanged.
void parseText(std::string_view text, Kinetra_DataObjects::BvhData* data, const BvhTextSettings& settings);

// parseText over a text delivered chunk by chunk, so that only one chunk of
// it is held at a time. The result is that of parseText on the whole text.
// Chunks cut where the dialect's scanner could not resume (tolerant text cut
// after a blank that is not LF) are refused with std::invalid_argument,
// thrown by value before anything is read.
void parseTextChunks(BvhTextChunks& chunks, Kinetra_DataObjects::BvhData* data, const BvhTextSettings& settings = {});

// Reads `bytes`, the raw bytes of a file, as parseTextFile reads a regular
// file holding them on one thread: text mode, chunks and outcome alike.
void parseTextBytes(std::string_view bytes, Kinetra_DataObjects::BvhData* data, const BvhTextSettings& settings = {},
                    std::size_t blockSize = parseBlockSize);

// Reads the file `fileName` as text mode delivers it, in chunks of about
// `blockSize` bytes cut as the dialect needs, and parses it as it arrives.
// Throws "Failed to open file:  '<name>'." when it cannot be opened.
// With split.threads other than 1, the motion section of a regular file is
// read on up to that many threads (threadsFor, readMotionThreaded), to the
// same outcome.
void parseTextFile(const std::string& fileName, Kinetra_DataObjects::BvhData* data,
                   const BvhTextSettings& settings = {}, std::size_t blockSize = parseBlockSize,
                   const BvhMotionSplit& split = {});

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_PARSE_PIPELINE_H
