// The check every fuzz target makes: a text read by each of the library's
// paths must give one outcome.
#ifndef KINETRA_FUZZ_READ_EVERY_WAY_H
#define KINETRA_FUZZ_READ_EVERY_WAY_H

#include <cstddef>
#include <string_view>

namespace kinetra_fuzz {

// Parses `text` with lexText + parseLexemes, with the one-pass parse and
// with the one-pass parse over chunks of about `chunkStep` bytes; aborts
// with a description when their records or messages differ. Then reads it
// tolerant, whole and in chunks, which must agree with each other, and with
// the strict record when the strict format accepts the text. Frees every
// failure object and motion array.
void readEveryWay(std::string_view text, std::size_t chunkStep);

}  // namespace kinetra_fuzz

#endif  // KINETRA_FUZZ_READ_EVERY_WAY_H
