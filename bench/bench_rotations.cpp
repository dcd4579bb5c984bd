// Rotation conversions and resampling: Euler angles to quaternions and
// quaternions to continuous Euler angles on one core (items_per_second is
// rotations per second), and resampling the generated 100 MB file to twice
// its rate beside reading it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "animation/bvh_rotations.h"
#include "bvh_generator.h"
#include "data_access/bvh_file.h"

namespace {

using Kinetra_Animation::EulerOrder;
using Kinetra_Animation::RotationForm;
using Kinetra_Animation::RotationKind;

constexpr long long rotationCount = 1 << 20;

template <typename Real>
const std::vector<Real>& eulerAngles() {
    static const std::vector<Real> angles = [] {
        std::mt19937 random(1);
        std::uniform_real_distribution<double> angle(-180.0, 180.0);
        std::vector<Real> values(static_cast<std::size_t>(rotationCount) * 3);
        for (Real& value : values) value = static_cast<Real>(angle(random));
        return values;
    }();
    return angles;
}

// A smooth motion's quaternions: a joint turning on all three axes.
template <typename Real>
const std::vector<Real>& smoothQuaternions() {
    static const std::vector<Real> quaternions = [] {
        std::vector<Real> angles(static_cast<std::size_t>(rotationCount) * 3);
        for (long long r = 0; r < rotationCount; ++r) {
            angles[3 * r] = static_cast<Real>(0.7 * r);
            angles[3 * r + 1] = static_cast<Real>(0.3 * r);
            angles[3 * r + 2] = static_cast<Real>(-0.5 * r);
        }
        std::vector<Real> q(static_cast<std::size_t>(rotationCount) * 4);
        Kinetra_Animation::convertRotations(angles.data(), RotationForm(RotationKind::Euler, EulerOrder::ZXY), q.data(),
                                            RotationForm(RotationKind::Quaternion), rotationCount);
        return q;
    }();
    return quaternions;
}

template <typename Real>
void BM_EulerToQuaternion(benchmark::State& state) {
    const std::vector<Real>& angles = eulerAngles<Real>();
    std::vector<Real> q(static_cast<std::size_t>(rotationCount) * 4);
    for (auto _ : state) {
        Kinetra_Animation::convertRotations(angles.data(), RotationForm(RotationKind::Euler, EulerOrder::ZXY), q.data(),
                                            RotationForm(RotationKind::Quaternion), rotationCount);
        benchmark::DoNotOptimize(q.data());
    }
    state.SetItemsProcessed(state.iterations() * rotationCount);
}
BENCHMARK_TEMPLATE(BM_EulerToQuaternion, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_EulerToQuaternion, float)->Unit(benchmark::kMillisecond);

template <typename Real>
void BM_QuaternionToContinuousEuler(benchmark::State& state) {
    const std::vector<Real>& q = smoothQuaternions<Real>();
    std::vector<Real> angles(static_cast<std::size_t>(rotationCount) * 3);
    for (auto _ : state) {
        Kinetra_Animation::continuousEuler(q.data(), RotationForm(RotationKind::Quaternion), angles.data(),
                                           EulerOrder::ZXY, rotationCount);
        benchmark::DoNotOptimize(angles.data());
    }
    state.SetItemsProcessed(state.iterations() * rotationCount);
}
// The principal angles, without continuity.
void BM_QuaternionToEuler(benchmark::State& state) {
    const std::vector<double>& q = smoothQuaternions<double>();
    std::vector<double> angles(static_cast<std::size_t>(rotationCount) * 3);
    for (auto _ : state) {
        Kinetra_Animation::convertRotations(q.data(), RotationForm(RotationKind::Quaternion), angles.data(),
                                            RotationForm(RotationKind::Euler, EulerOrder::ZXY), rotationCount);
        benchmark::DoNotOptimize(angles.data());
    }
    state.SetItemsProcessed(state.iterations() * rotationCount);
}
BENCHMARK(BM_QuaternionToEuler)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_QuaternionToContinuousEuler, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_QuaternionToContinuousEuler, float)->Unit(benchmark::kMillisecond);

// Rotations with no order, each far from the one before: every block of
// four weighs the choice of triple and the whole turns (in a smooth motion
// nearly every block steps by too little for that).
void BM_RandomQuaternionsToContinuousEuler(benchmark::State& state) {
    static const std::vector<double> q = [] {
        std::mt19937 random(2);
        std::normal_distribution<double> normal;
        std::vector<double> values(static_cast<std::size_t>(rotationCount) * 4);
        for (double& value : values) value = normal(random);
        return values;
    }();
    std::vector<double> angles(static_cast<std::size_t>(rotationCount) * 3);
    for (auto _ : state) {
        Kinetra_Animation::continuousEuler(q.data(), RotationForm(RotationKind::Quaternion), angles.data(),
                                           EulerOrder::ZXY, rotationCount);
        benchmark::DoNotOptimize(angles.data());
    }
    state.SetItemsProcessed(state.iterations() * rotationCount);
}
BENCHMARK(BM_RandomQuaternionsToContinuousEuler)->Unit(benchmark::kMillisecond);

// The generated file, written once under the build tree and read as a
// user reads it.
std::string generatedFile() {
    static const std::string path =
        (std::filesystem::path(KINETRA_BENCH_DIR) / "generated-100MB-rotations.bvh").string();
    if (!std::filesystem::exists(path)) {
        std::ofstream(path, std::ios::binary) << kinetra_bench::generateBvh(std::size_t{100} << 20);
    }
    return path;
}

// The read that resampling is measured against.
void BM_ReadGenerated(benchmark::State& state) {
    const std::string path = generatedFile();  // made before the clock runs
    for (auto _ : state) {
        Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(path);
        benchmark::DoNotOptimize(file.motion());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(generatedFile())));
}
BENCHMARK(BM_ReadGenerated)->Unit(benchmark::kMillisecond)->UseRealTime();

// On one thread (the argument 1) and on one per core (0).
void BM_ResampleGeneratedToTwiceItsRate(benchmark::State& state) {
    static const Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(generatedFile());
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        Kinetra_DataAccess::BvhFile resampled = Kinetra_Animation::resample(file, file.frameTime() / 2.0, threads);
        benchmark::DoNotOptimize(resampled.motion());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(generatedFile())));
}
BENCHMARK(BM_ResampleGeneratedToTwiceItsRate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
