// Compares BvhReader::read with lexText + parseLexemes, the asset-import
// library's importer, a floor (read the bytes, convert the numbers) and the
// read limit (read the bytes, sum them).
//
//   kinetra-compare [--runs N] [--corpus DIR] [FILE ...]
//
// Every measurement runs in a fresh process (this program started again in
// its measuring mode), so that one reader's heap never colours another's
// peak memory; the readers alternate within each run. The report gives the
// median throughput, the ratios to the asset-import importer and to the
// floor and to the read limit, and the peak resident memory the read added,
// per MB of file.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compared_readers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kinetra_bench::comparedReaders;

constexpr double megabyte = 1024.0 * 1024.0;
// Small groups are read again within one process until this many bytes have
// passed, so that the clock sees more than start-up noise.
constexpr std::uintmax_t minimumBytesPerMeasurement = 32u << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"). getrusage's
// ru_maxrss would do on a fresh process, but Linux carries it over exec from
// the parent, whose peak would hide the child's.
long statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
    }
    std::fclose(status);
    return value;
}

// Measuring mode: reads the files `repeats` times with one reader and prints
// "seconds bytes baselineKiB peakKiB failures".
int measure(std::size_t readerIndex, int repeats, const std::vector<std::string>& files) {
    const auto& reader = comparedReaders().at(readerIndex);
    std::uintmax_t bytes = 0;
    for (const auto& file : files) bytes += fs::file_size(file);
    const long baseline = statusKiB("VmRSS");
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
        for (const auto& file : files) failures += reader.read(file).empty() ? 0 : 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.9f %ju %ld %ld %d\n", elapsed.count(), bytes * static_cast<std::uintmax_t>(repeats), baseline,
                statusKiB("VmHWM"), failures / repeats);
    return 0;
}

struct Sample {
    double seconds = 0;
    double bytes = 0;
    long baselineKiB = 0, peakKiB = 0;
    int failures = 0;
};

// Runs this program in measuring mode and reads back its one line.
Sample runMeasurement(const std::string& self, std::size_t readerIndex, int repeats,
                      const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {self, "--measure", std::to_string(readerIndex), std::to_string(repeats)};
    arguments.insert(arguments.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", self.c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Sample sample;
    std::istringstream line(output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !(line >> sample.seconds >> sample.bytes >> sample.baselineKiB >> sample.peakKiB >> sample.failures)) {
        std::fprintf(stderr, "measurement of %s failed\n", comparedReaders()[readerIndex].name.c_str());
        std::exit(1);
    }
    return sample;
}

struct Group {
    std::string name;
    std::vector<std::string> files;
    std::uintmax_t bytes = 0, largest = 0;
};

Group makeGroup(std::string name, std::vector<std::string> files) {
    Group group{std::move(name), std::move(files)};
    for (const auto& file : group.files) {
        const auto size = fs::file_size(file);
        group.bytes += size;
        group.largest = std::max(group.largest, size);
    }
    return group;
}

// The corpus files BvhReader::read accepts, as one group, then its three
// largest on their own, then every corpus file (where the strict reader
// rejects most, and the tolerant reader's figure is the one to read).
std::vector<Group> corpusGroups(const std::string& folder) {
    std::vector<std::string> all, accepted;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bvh") continue;
        all.push_back(entry.path().string());
        if (comparedReaders()[0].read(entry.path().string()).empty()) accepted.push_back(entry.path().string());
    }
    std::sort(all.begin(), all.end());
    std::sort(accepted.begin(), accepted.end());
    if (accepted.empty()) return {};
    std::vector<Group> groups = {makeGroup("corpus (" + std::to_string(accepted.size()) + " files)", accepted)};
    const Group whole = makeGroup("whole corpus (" + std::to_string(all.size()) + " files)", all);
    std::sort(accepted.begin(), accepted.end(),
              [](const std::string& a, const std::string& b) { return fs::file_size(a) > fs::file_size(b); });
    for (std::size_t i = 0; i < std::min<std::size_t>(3, accepted.size()); ++i) {
        groups.push_back(makeGroup(fs::relative(accepted[i], folder).generic_string(), {accepted[i]}));
    }
    groups.push_back(whole);
    return groups;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr, "usage: kinetra-compare [--runs N] [--corpus DIR] [FILE ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 3 && arguments[0] == "--measure") {
        return measure(std::stoul(arguments[1]), std::stoi(arguments[2]),
                       std::vector<std::string>(arguments.begin() + 3, arguments.end()));
    }
    int runs = 5;
    std::string corpus;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--runs" && i + 1 < arguments.size()) {
            runs = std::max(1, std::atoi(arguments[++i].c_str()));
        } else if (arguments[i] == "--corpus" && i + 1 < arguments.size()) {
            corpus = arguments[++i];
        } else if (!arguments[i].empty() && arguments[i][0] == '-') {
            return usage();
        } else {
            files.push_back(arguments[i]);
        }
    }
    std::vector<Group> groups;
    if (!corpus.empty()) groups = corpusGroups(corpus);
    for (const auto& file : files) groups.push_back(makeGroup(fs::path(file).filename().string(), {file}));
    if (groups.empty()) return usage();

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto& readers = comparedReaders();
    // throughput[group][reader] over the runs; memory as the largest seen.
    std::vector<std::vector<std::vector<double>>> throughput(groups.size(),
                                                             std::vector<std::vector<double>>(readers.size()));
    std::vector<std::vector<Sample>> memory(groups.size(), std::vector<Sample>(readers.size()));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const int repeats =
                static_cast<int>(std::max<std::uintmax_t>(1, minimumBytesPerMeasurement / groups[g].bytes));
            for (std::size_t k = 0; k < readers.size(); ++k) {
                const std::size_t r = (k + static_cast<std::size_t>(run)) % readers.size();  // alternate who goes first
                const Sample sample = runMeasurement(self, r, repeats, groups[g].files);
                throughput[g][r].push_back(sample.bytes / megabyte / sample.seconds);
                Sample& kept = memory[g][r];
                if (sample.peakKiB - sample.baselineKiB > kept.peakKiB - kept.baselineKiB) kept = sample;
                kept.failures = sample.failures;
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }

    std::size_t assimp = readers.size(), floor = readers.size(), limit = readers.size();
    for (std::size_t r = 0; r < readers.size(); ++r) {
        if (readers[r].name == "assimp") assimp = r;
        if (readers[r].name == "floor") floor = r;
        if (readers[r].name == "read limit") limit = r;
    }
    std::printf("Median of %d runs; peak RSS is what the read added to the process, per MB of the largest file.\n\n",
                runs);
    std::printf("| files | MB | reader | MB/s | x assimp | x floor | x read limit | peak RSS / MB | rejected |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<double> medians;
        for (std::size_t r = 0; r < readers.size(); ++r) medians.push_back(median(throughput[g][r]));
        for (std::size_t r = 0; r < readers.size(); ++r) {
            const Sample& m = memory[g][r];
            const double addedMB = static_cast<double>(m.peakKiB - m.baselineKiB) / 1024.0;
            char versusAssimp[32] = "-", versusFloor[32] = "-";
            if (assimp < readers.size())
                std::snprintf(versusAssimp, sizeof versusAssimp, "%.2f", medians[r] / medians[assimp]);
            std::snprintf(versusFloor, sizeof versusFloor, "%.2f", medians[r] / medians[floor]);
            const double versusLimit = medians[r] / medians[limit];
            std::printf("| %s | %.2f | %s | %.0f | %s | %s | %.2f | %.2f | %d |\n", groups[g].name.c_str(),
                        static_cast<double>(groups[g].bytes) / megabyte, readers[r].name.c_str(), medians[r],
                        versusAssimp, versusFloor, versusLimit,
                        addedMB / (static_cast<double>(groups[g].largest) / megabyte), m.failures);
        }
    }
    return 0;
}
