// The readers the comparison runs, each behind the same signature.
#ifndef KINETRA_BENCH_COMPARED_READERS_H
#define KINETRA_BENCH_COMPARED_READERS_H

#include <string>
#include <vector>

namespace kinetra_bench {

// Reads one file completely and frees what it made. Returns "" when the
// reader accepted the file, else what it said.
using ReaderFunction = std::string (*)(const std::string& path);

struct ComparedReader {
    std::string name;
    ReaderFunction read;
};

// BvhReader::read (strict, tolerant, strict on 2, 4, 8 and one thread per
// core), lexText + parseLexemes, the
// asset-import library's importer when it was found at build time, the
// floor and the read limit, in that order.
const std::vector<ComparedReader>& comparedReaders();

}  // namespace kinetra_bench

#endif  // KINETRA_BENCH_COMPARED_READERS_H
