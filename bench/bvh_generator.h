// Generates BVH texts shaped like real motion capture, for benchmarks.
#ifndef KINETRA_BENCH_BVH_GENERATOR_H
#define KINETRA_BENCH_BVH_GENERATOR_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace kinetra_bench {

// A skeleton of `joints` nodes with channels (a 6-channel root and chains of
// 3-channel joints, each chain closed by an end site), and as many frames of
// 6-decimal values as make the text about `targetBytes` long. LF line ends.
// The same arguments always give the same text.
std::string generateBvh(std::size_t targetBytes, int joints = 60);

// "<folder>/generated-<N>MB.bvh" holding generateBvh(N MiB), written there
// (folder made) unless it is already.
std::filesystem::path generatedBvhFile(const std::filesystem::path& folder, std::size_t megabytes);

}  // namespace kinetra_bench

#endif  // KINETRA_BENCH_BVH_GENERATOR_H
