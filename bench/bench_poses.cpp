// Posing every frame: world positions on the generated 100 MB file and on
// the corpus, by the vector path (the default), the scalar path and all
// cores, with the read of the same text beside them. items_per_second is
// joint-frames per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animation/bvh_pose.h"
#include "animation/bvh_skeleton.h"
#include "bvh_generator.h"
#include "data_access/bvh_file.h"
#include "parse/parse_pipeline.h"

namespace {

using Kinetra_Animation::BvhPoseOptions;
using Kinetra_Animation::BvhSkeleton;

// A read file with its skeleton.
struct Posable {
    // Declared before the skeleton, so it is constructed first and destroyed last; the skeleton is
    // built from its record.
    Kinetra_DataAccess::BvhFile file;
    std::unique_ptr<BvhSkeleton> skeleton;
    // The body uses the member file and not the parameter, which has already been moved from.
    explicit Posable(Kinetra_DataAccess::BvhFile read) : file(std::move(read)) {
        skeleton = std::make_unique<BvhSkeleton>(file.record(), file.report().channelKinds);
    }
    // Widening the frame count first makes the product 64-bit: 50,000,000 frames of 60 joints give
    // 3,000,000,000, past a 32-bit int.
    std::int64_t jointFrames() const { return std::int64_t{file.frameCount()} * skeleton->jointCount(); }
};

const std::string& generatedText() {
    static const std::string text = kinetra_bench::generateBvh(std::size_t{100} << 20);
    return text;
}

// Parses from memory, so BM_ReadGenerated times no disk access. parseText fills data and report
// through pointers, and the file is built from them afterwards.
Kinetra_DataAccess::BvhFile parseGenerated() {
    Kinetra_DataObjects::BvhData data;
    Kinetra_DataAccess::BvhReadReport report;
    Kinetra_DataAccess::parseText(generatedText(), &data, Kinetra_DataAccess::BvhTextSettings{{}, &report});
    return Kinetra_DataAccess::BvhFile(data, std::move(report));
}

// Both sets are loaded on the first call, whichever one is asked for, and then live until the
// program ends. BM_WorldPositions fetches them ahead of its timed loop for that reason.
const std::vector<std::unique_ptr<Posable>>& files(bool corpus) {
    static const auto load = [](bool fromCorpus) {
        std::vector<std::unique_ptr<Posable>> loaded;
        if (!fromCorpus) {
            loaded.push_back(std::make_unique<Posable>(parseGenerated()));
            return loaded;
        }
        const std::filesystem::path folder = std::filesystem::path(KINETRA_SOURCE_DIR) / ".." / "shared" / "corpus";
        // Without the folder the list stays empty, which BM_WorldPositions turns into a skipped
        // run.
        if (!std::filesystem::is_directory(folder)) return loaded;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".bvh") continue;
            try {
                auto file =
                    Kinetra_DataAccess::readBvhFile(entry.path().string(), Kinetra_DataAccess::BvhReadOptions{true});
                // A file without motion has no values to hand to poseFrames, so it never enters
                // the list.
                if (file.motion() != nullptr) loaded.push_back(std::make_unique<Posable>(std::move(file)));
            } catch (const std::exception&) {  // files the tolerant read rejects are not posed
            }
        }
        return loaded;
    };
    static const auto generated = load(false);
    static const auto corpusFiles = load(true);
    return corpus ? corpusFiles : generated;
}

// state.range(0): 0 the generated file, 1 the corpus; range(1): 0 vector,
// 1 scalar, 2 all cores.
void BM_WorldPositions(benchmark::State& state) {
    const auto& posables = files(state.range(0) == 1);
    if (posables.empty()) {
        // This only marks the run as failed; the function goes on unless it returns here.
        state.SkipWithError("no corpus");
        return;
    }
    BvhPoseOptions options;
    // Path 0 gives vectorized with 1 thread, path 1 scalar with 1 thread, path 2 vectorized with
    // 0, meaning all cores. Each alternative thus differs from path 0 in one setting.
    options.vectorized = state.range(1) != 1;
    options.threads = state.range(1) == 2 ? 0 : 1;
    std::vector<std::vector<double>> outputs;
    std::int64_t jointFrames = 0;
    for (const auto& posable : posables) {
        // One buffer per file, allocated outside the timed loop, with x, y and z for each
        // joint-frame: 1,000 frames of 60 joints take 180,000 doubles.
        outputs.emplace_back(static_cast<std::size_t>(posable->jointFrames()) * 3);
        jointFrames += posable->jointFrames();
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < posables.size(); ++i) {
            Kinetra_Animation::BvhPoseOutputs<double> out;
            out.worldPositions = outputs[i].data();
            Kinetra_Animation::poseFrames(*posables[i]->skeleton, posables[i]->file.motion(),
                                          posables[i]->file.frameCount(), out, options);
            benchmark::DoNotOptimize(outputs[i].data());
        }
    }
    // One iteration poses the whole set, so the sum over its files is what an iteration counts
    // for.
    state.SetItemsProcessed(state.iterations() * jointFrames);
}
// Wall time, because on path 2 other threads share the work and the calling thread's CPU time
// would miss their part.
BENCHMARK(BM_WorldPositions)
    ->ArgNames({"corpus", "path"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading the generated text, for comparison with posing all of its frames.
void BM_ReadGenerated(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseGenerated().motion());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(generatedText().size()));
}
BENCHMARK(BM_ReadGenerated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
