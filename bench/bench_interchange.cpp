// The glTF export against reading the same file, in one run: the generated
// 100 MB take (60 joints, made once under the build tree) read with
// readBvhFile and exported to a .glb with writeGltf (posing, the buffer,
// the file written through the atomic file, flushed to the disk) and into
// memory with gltfBinary, all on one thread, in
// alternating rounds (the machine is shared and its load shifts); the best
// round of each and their ratio. Then the GLB's size against the
// animation's raw float32 data: 4 floats per key of each rotation sampler,
// 3 per key of each translation sampler.
//
//   kinetra_bench_interchange [ROUNDS] [THREADS] [FOLDER]
//
// 3 rounds and 1 thread by default; the GLB is written under the build
// tree, or in FOLDER (a RAM disk shows what the flush to the disk costs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "animation/bvh_skeleton.h"
#include "bvh_generator.h"
#include "data_access/bvh_file.h"
#include "interchange/gltf_export.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The raw float32 bytes of the animation's samplers.
double rawAnimationBytes(const Kinetra_DataAccess::BvhFile& file) {
    const Kinetra_Animation::BvhSkeleton skeleton(file.record(), file.report().channelKinds);
    double floats = 0;
    for (const auto& joint : skeleton.joints()) {
        bool rotates = false, moves = false;
        const std::size_t driven = std::min(joint.channelKinds.size(), static_cast<std::size_t>(joint.columnCount));
        for (std::size_t c = 0; c < driven; ++c) {
            const int kind = static_cast<int>(joint.channelKinds[c]);
            rotates |= kind >= Kinetra_DataObjects::KwXrotation && kind <= Kinetra_DataObjects::KwZrotation;
            moves |= kind >= Kinetra_DataObjects::KwXposition && kind <= Kinetra_DataObjects::KwZposition;
        }
        floats += (rotates ? 4.0 : 0.0) + (moves ? 3.0 : 0.0);
    }
    return floats * file.frameCount() * 4.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    const fs::path folder = fs::path(KINETRA_BENCH_DIR) / "bench-interchange";
    const fs::path input = kinetra_bench::generatedBvhFile(folder, 100);
    const std::string output = ((argc > 3 ? fs::path(argv[3]) : folder) / "export.glb").string();
    Kinetra_DataAccess::BvhReadOptions readOptions;
    readOptions.threads = threads;
    Kinetra_Interchange::GltfExportOptions exportOptions;
    exportOptions.threads = threads;

    Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(input.string(), readOptions);
    double bestRead = std::numeric_limits<double>::infinity(), bestExport = bestRead, bestMemory = bestRead;
    Kinetra_Interchange::GltfExportReport report;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        file = Kinetra_DataAccess::readBvhFile(input.string(), readOptions);
        bestRead = std::min(bestRead, millisecondsSince(start));
        start = Clock::now();
        report = Kinetra_Interchange::writeGltf(file, output, exportOptions);
        bestExport = std::min(bestExport, millisecondsSince(start));
        start = Clock::now();
        const std::vector<unsigned char> bytes = Kinetra_Interchange::gltfBinary(file, exportOptions);
        bestMemory = std::min(bestMemory, millisecondsSince(start));
        if (bytes.size() != report.bytes) std::fprintf(stderr, "the GLB in memory differs in size from the file\n");
    }
    const double raw = rawAnimationBytes(file);
    std::printf("%s: %.1f MB, %d frames, %d joints, %u thread(s), best of %d rounds\n",
                input.filename().string().c_str(), static_cast<double>(fs::file_size(input)) / 1e6, file.frameCount(),
                report.jointCount, threads, rounds);
    std::printf("read                %8.1f ms\n", bestRead);
    std::printf("export to a file    %8.1f ms  (%.2fx the read; goal < 2x)\n", bestExport, bestExport / bestRead);
    std::printf("export into memory  %8.1f ms  (%.2fx the read)\n", bestMemory, bestMemory / bestRead);
    std::printf("GLB %.2f MB, raw float32 rotations and translations %.2f MB: %.4fx (goal <= 1.05x)\n",
                static_cast<double>(report.bytes) / 1e6, raw / 1e6, static_cast<double>(report.bytes) / raw);
    fs::remove(output);
    return 0;
}
