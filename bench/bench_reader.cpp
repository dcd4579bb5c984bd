// Throughput of loading a file's text, of the scanner alone, of lexText, of lexText + parseLexemes and
// of the one-pass parse, on generated texts of 10 MB and 100 MB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "bvh_generator.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"
#include "input/owned_read.h"
#include "input/text_mode.h"
#include "lex/lexer.h"
#include "lex/scanner.h"
#include "parse/lexeme_parser.h"
#include "parse/parse_pipeline.h"

namespace {

using namespace Kinetra_DataAccess;
using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhLexingData;

// Each size is generated on first use and kept; an empty entry means not made yet. Map nodes do
// not move, so a returned reference stays valid when another size is added. An argument of 10 asks
// for 10 << 20 = 10,485,760 bytes.
const std::string& text(std::size_t megabytes) {
    static std::map<std::size_t, std::string> texts;
    auto& entry = texts[megabytes];
    if (entry.empty()) entry = kinetra_bench::generateBvh(megabytes << 20);
    return entry;
}

// Does next to nothing per lexeme, so that BM_Scanner measures the scanner and not its consumer.
struct CountingConsumer {
    std::size_t lexemes = 0;
    void operator()(const BvhLexemeView&) { ++lexemes; }
};

// Every benchmark here counts the size of the input text, whatever it produces from it, so their
// rates compare directly.
void setThroughput(benchmark::State& state, const std::string& input) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

void BM_Scanner(benchmark::State& state) {
    const std::string& input = text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Made anew in each iteration, so the count covers a single scan.
        CountingConsumer consumer;
        scanText(input, consumer);
        benchmark::DoNotOptimize(consumer.lexemes);
    }
    setThroughput(state, input);
}

void BM_LexText(benchmark::State& state) {
    const std::string& input = text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Constructed and destroyed inside the loop: the memory for the lexemes is part of the
        // measured cost, and none carry over to the next iteration.
        BvhLexingData lexingData;
        lexText(input, &lexingData);
        benchmark::DoNotOptimize(lexingData.getLexemes().data());
    }
    setThroughput(state, input);
}

void BM_LexTextThenParseLexemes(benchmark::State& state) {
    const std::string& input = text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        BvhLexingData lexingData;
        lexText(input, &lexingData);
        // The lambda borrows lexingData, which outlives the call, and ignores the report.
        // BM_OnePassParse goes through readOwned as well, so the two differ in how the text is
        // parsed and not in how the file is made.
        const auto file = readOwned([&](BvhData* data, BvhReadReport*) { parseLexemes(lexingData, data); });
        benchmark::DoNotOptimize(file.motion());
    }
    setThroughput(state, input);
}

void BM_OnePassParse(benchmark::State& state) {
    const std::string& input = text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto file = readOwned([&](BvhData* data, BvhReadReport*) { parseText(input, data); });
        benchmark::DoNotOptimize(file.motion());
    }
    setThroughput(state, input);
}

// Loading a file's text in text mode, with nothing parsed: what the
// one-pass read adds to the parse.
void BM_LoadTextFile(benchmark::State& state) {
    const std::string& input = text(static_cast<std::size_t>(state.range(0)));
    // The size is part of the name, so the 10 MB and 100 MB runs use separate files, both in the
    // working directory.
    const std::string path = "kinetra-bench-" + std::to_string(state.range(0)) + "MB.bvh";
    {
        // Binary mode keeps the bytes exactly as generated. The enclosing block closes the stream,
        // and so flushes it, before the first load.
        std::ofstream file(path, std::ios::binary);
        file << input;
    }
    for (auto _ : state) {
        const std::string loaded = loadTextFile(path);
        benchmark::DoNotOptimize(loaded.data());
    }
    std::remove(path.c_str());
    // Counts the bytes written to the file, not the length of the loaded string.
    setThroughput(state, input);
}

BENCHMARK(BM_LoadTextFile)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scanner)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexText)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexTextThenParseLexemes)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassParse)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
