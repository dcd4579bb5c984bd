// What the fuzz targets share: a finding ends the run with its description.
#ifndef KINETRA_FUZZ_FUZZ_CHECK_H
#define KINETRA_FUZZ_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kinetra_fuzz {

// Aborts, so that libFuzzer keeps the input, unless `disagreement` is "".
inline void expectAgreement(const std::string& disagreement) {
    if (disagreement.empty()) return;
    std::fprintf(stderr, "%s\n", disagreement.c_str());
    std::abort();
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The step at which a target cuts its input into chunks or blocks: from 1
// to 61 bytes, as the input's length picks.
inline std::size_t chunkStepFor(std::size_t size) { return 1 + size % 61; }

}  // namespace kinetra_fuzz

#endif  // KINETRA_FUZZ_FUZZ_CHECK_H
