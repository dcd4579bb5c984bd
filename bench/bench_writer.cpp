// Write throughput of BvhWriter against reading the same file: the
// generated 100 MB take read with BvhReader::read, written to a file
// (through the temporary file, flushed to the disk and renamed) and written
// to a stream that discards the text (the formatting alone); each on one
// thread and on 2, 4, 8 and one per core (0).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include "bvh_generator.h"
#include "data_access/bvh_file.h"
#include "data_access/bvh_reader.h"
#include "data_access/bvh_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path folder = fs::path(KINETRA_BENCH_DIR) / "bench-writer";

// The generated file, made once under the build tree.
const fs::path& input() {
    static const fs::path path = kinetra_bench::generatedBvhFile(folder, 100);
    return path;
}

const Kinetra_DataAccess::BvhFile& record() {
    static const Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(input().string());
    return file;
}

// Counts what it is given and keeps nothing.
class DiscardingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    int_type overflow(int_type c) override {
        ++bytes;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize size) override {
        bytes += static_cast<std::size_t>(size);
        return size;
    }
};

void setBytes(benchmark::State& state, std::uintmax_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// The benchmark's argument is the thread count of the read or the write.
Kinetra_DataAccess::BvhWriteOptions withThreads(const benchmark::State& state) {
    Kinetra_DataAccess::BvhWriteOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    return options;
}

void BM_ReadFile(benchmark::State& state) {
    const std::string name = input().string();  // made before the clock runs
    Kinetra_DataAccess::BvhReadOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const auto file = Kinetra_DataAccess::readBvhFile(name, options);
        benchmark::DoNotOptimize(file.motion());
    }
    setBytes(state, fs::file_size(input()));
}

void BM_WriteFile(benchmark::State& state) {
    const fs::path output = folder / "written.bvh";
    const auto& file = record();
    const auto options = withThreads(state);
    for (auto _ : state) Kinetra_DataAccess::BvhWriter::write(file, output.string(), options);
    setBytes(state, fs::file_size(output));
    fs::remove(output);
}

void BM_WriteToDiscardingStream(benchmark::State& state) {
    const auto& file = record();
    const auto options = withThreads(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        DiscardingBuffer buffer;
        std::ostream out(&buffer);
        Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, out, "discarded", options);
        bytes = buffer.bytes;
    }
    setBytes(state, bytes);
}

}  // namespace

void threadCounts(benchmark::internal::Benchmark* benchmark) {
    for (const int threads : {1, 2, 4, 8, 0}) benchmark->Arg(threads);
    // Wall time: the calling thread waits while the others work.
    benchmark->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

BENCHMARK(BM_ReadFile)->Apply(threadCounts);
BENCHMARK(BM_WriteFile)->Apply(threadCounts);
BENCHMARK(BM_WriteToDiscardingStream)->Apply(threadCounts);

BENCHMARK_MAIN();
