// The skeleton edits against reading the same file: the generated 100 MB
// take (60 joints) read with readBvhFile on one thread, then each edit of
// bvh_skeleton_edits.h on the record read, each making a new file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "animation/bvh_skeleton_edits.h"
#include "bvh_generator.h"
#include "data_access/bvh_file.h"

namespace {

namespace fs = std::filesystem;
namespace edits = Kinetra_Animation;
using Kinetra_DataAccess::BvhFile;

// Only a path is formed here, during static initialisation; the file itself is made on the first
// call of input().
const fs::path folder = fs::path(KINETRA_BENCH_DIR) / "bench-skeleton-edits";

// The generated file, made once under the build tree.
const fs::path& input() {
    static const fs::path path = kinetra_bench::generatedBvhFile(folder, 100);
    return path;
}

// Read once and shared by all the edits. It is const, so each edit starts from the same unedited
// take, whatever ran before it.
const BvhFile& record() {
    static const BvhFile file = Kinetra_DataAccess::readBvhFile(input().string());
    return file;
}

// Counts the input's size even for edits whose result is smaller, so each rate can be set beside
// that of BM_Read.
void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(input())));
}

void BM_Read(benchmark::State& state) {
    // Asking for the name here also makes the file if need be, before the clock runs.
    const std::string name = input().string();
    for (auto _ : state) {
        const BvhFile file = Kinetra_DataAccess::readBvhFile(name);
        benchmark::DoNotOptimize(file.motion());
    }
    setBytes(state);
}

// Runs one edit per iteration on the shared record. The first call of record() reads the file, so
// it stands outside the loop; the edited file is destroyed inside it, so freeing the result is
// timed along with making it.
template <typename Edit>
void runEdit(benchmark::State& state, Edit edit) {
    const BvhFile& file = record();
    for (auto _ : state) {
        BvhFile edited = edit(file);
        benchmark::DoNotOptimize(edited.motion());
    }
    setBytes(state);
}

// The generated chains are Joint1-6, Joint7-12, ...: the first two are
// taken as a left/right pair.
std::vector<std::pair<std::string, std::string>> chainPairs() {
    // For i = 1 this pairs Joint1 with Joint7, and for i = 6 Joint6 with Joint12.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 1; i <= 6; ++i) pairs.emplace_back("Joint" + std::to_string(i), "Joint" + std::to_string(i + 6));
    return pairs;
}

// At namespace scope, so the lambdas below can use it without capturing it.
const edits::SignedAxis yUp{1, 1};

void BM_Scaled(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::scaled(f, 0.01); });
}
void BM_ToUnits(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) {
        return edits::toUnits(f, edits::LengthUnit::Metre, edits::LengthUnit::Centimetre);
    });
}
// Has its own loop because the guess yields no new file for runEdit to hold; reading one field of
// the result is enough to keep the call from being optimised away.
void BM_GuessRestPose(benchmark::State& state) {
    const BvhFile& file = record();
    for (auto _ : state) benchmark::DoNotOptimize(edits::guessRestPose(file).height);
    setBytes(state);
}
void BM_WithUpAxis(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::withUpAxis(f, {2, 1}, yUp); });
}
void BM_Mirrored(benchmark::State& state) {
    // Built once, outside the timed loop. The lambda may hold it by reference because runEdit
    // returns before it goes out of scope.
    edits::BvhMirrorOptions options;
    options.pairs = chainPairs();
    // The lambda returns by value, so the file is moved out of the temporary result before that is
    // destroyed.
    runEdit(state, [&](const BvhFile& f) { return std::move(edits::mirrored(f, options).file); });
}
// Joint5 and Joint6 end the chain Joint1-6, so no other joint of the chain hangs below them.
// BM_SubsetFold names Joint2 instead, which has the rest of its chain beneath it, and that case
// counts among the posing edits.
void BM_SubsetDropSubtree(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return std::move(edits::subset(f, {}, {"Joint5", "Joint6"}).file); });
}
void BM_SubsetFold(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return std::move(edits::subset(f, {}, {"Joint2"}).file); });
}
void BM_Renamed(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::renamed(f, {{"Hips", "Pelvis"}}, "Joint"); });
}
void BM_InPlace(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::inPlace(f, yUp); });
}
void BM_Grounded(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::grounded(f, yUp); });
}
void BM_AtOrigin(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::atOrigin(f, yUp); });
}
void BM_Rebased(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::rebased(f, 0); });
}
// The posing edits on the calling thread alone: their whole work, without
// waiting on threads that the machine's other load holds back.
void BM_SubsetFoldOneThread(benchmark::State& state) {
    // The last argument is the thread count; the rest matches BM_SubsetFold, so the gap between
    // the two shows what threads bring.
    runEdit(state, [](const BvhFile& f) { return std::move(edits::subset(f, {}, {"Joint2"}, 1).file); });
}
void BM_GroundedOneThread(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::grounded(f, yUp, 1); });
}
void BM_RebasedOneThread(benchmark::State& state) {
    runEdit(state, [](const BvhFile& f) { return edits::rebased(f, 0, 1); });
}

}  // namespace

// A macro, since BENCHMARK takes the benchmark's name from the token and declares a registration
// variable. Wall time counts the work of other threads, and each benchmark is repeated for at
// least a second.
#define KINETRA_EDIT_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)
// Registered first, so the read that the edits are measured against heads the results.
KINETRA_EDIT_BENCHMARK(BM_Read);
KINETRA_EDIT_BENCHMARK(BM_Scaled);
KINETRA_EDIT_BENCHMARK(BM_ToUnits);
KINETRA_EDIT_BENCHMARK(BM_GuessRestPose);
KINETRA_EDIT_BENCHMARK(BM_WithUpAxis);
KINETRA_EDIT_BENCHMARK(BM_Mirrored);
KINETRA_EDIT_BENCHMARK(BM_SubsetDropSubtree);
KINETRA_EDIT_BENCHMARK(BM_SubsetFold);
KINETRA_EDIT_BENCHMARK(BM_Renamed);
KINETRA_EDIT_BENCHMARK(BM_InPlace);
KINETRA_EDIT_BENCHMARK(BM_Grounded);
KINETRA_EDIT_BENCHMARK(BM_AtOrigin);
KINETRA_EDIT_BENCHMARK(BM_Rebased);
KINETRA_EDIT_BENCHMARK(BM_SubsetFoldOneThread);
KINETRA_EDIT_BENCHMARK(BM_GroundedOneThread);
KINETRA_EDIT_BENCHMARK(BM_RebasedOneThread);

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
