// kinetra-bvh check: reads every .bvh file under some paths on all cores.
#include "commands/commands.h"

#include <ostream>
#include <string>
#include <vector>
#include "cli/command_line.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/read_file.h"
#include "common/worker_pool.h"
#include "output/record_output.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

struct CheckOptions {
    ReadOptions read;
    std::vector<std::string> paths;  // files and folders; "-" for standard input
    std::string output = "-";
    bool json = false;      // one JSON object per file instead of the summary
    bool quiet = false;     // no summary and no progress: the exit status and stderr only
    bool list = false;      // a line for every file, the accepted ones too
    bool noTiming = false;  // the summary without times and rates
};

// Prints each rejected file on stderr and a summary on `out`; returns the
// exit status: 1 when any file was rejected or could not be listed, 2 when
// a path does not exist or a folder holds no .bvh file. Tolerant checks
// count the files that needed each tolerance; strict ones tell how many of
// the rejected files a tolerant read would accept.
int runCheck(const CheckOptions& options, std::ostream& out);

namespace fs = std::filesystem;

namespace {

bool hasBvhExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".bvh";
}

// Adds the .bvh files under `folder` to `files`. A folder in it that cannot
// be listed (no permission, a name too long for the system, ...) is
// reported with the system's reason and counted in `problems`; the others
// are still listed. Links to folders are not followed.
void addFolder(const fs::path& folder, std::vector<std::string>& files, int& problems) {
    const auto report = [&problems](const fs::path& path, const std::error_code& error) {
        std::cerr << "kinetra-bvh: " << terminalText(path.string()) << ": " << error.message() << "\n";
        ++problems;
    };
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
            std::error_code entryError;
            const fs::file_type type = it->symlink_status(entryError).type();
            if (entryError) {
                report(it->path(), entryError);
            } else if (type == fs::file_type::directory) {
                pending.push_back(it->path());
            } else if (hasBvhExtension(it->path()) &&
                       (type == fs::file_type::regular || it->is_regular_file(entryError))) {
                files.push_back(it->path().string());
            }
        }
        if (error) report(current, error);
    }
}

// The files named and the .bvh files under the folders named, sorted. A
// path that does not exist, or a folder without .bvh files, is a usage
// error (`usageProblems`); a folder that cannot be listed, a problem.
std::vector<std::string> collectFiles(const std::vector<std::string>& paths, int& problems, int& usageProblems) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        if (path == "-") {  // standard input, read once before the workers start
            standardInput();
            files.push_back(path);
            continue;
        }
        std::error_code error;
        const auto status = fs::status(path, error);
        if (!fs::exists(status)) {
            std::cerr << "kinetra-bvh: check: " << terminalText(path) << ": "
                      << (error ? error.message() : "No such file or directory") << "\n";
            ++usageProblems;
        } else if (fs::is_directory(status)) {
            const std::size_t before = files.size();
            const int problemsBefore = problems;
            addFolder(path, files, problems);
            if (files.size() == before && problems == problemsBefore) {
                std::cerr << "kinetra-bvh: no .bvh files under " << terminalText(path) << "\n";
                ++usageProblems;
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The reader's message, with the system's reason where a file could not be
// opened.
std::string failureText(const ReadFailure& failure) {
    if (!failure.openFailed || !failure.systemError) return failure.message;
    return failure.message + " reason: " + failure.systemError.message();
}

void drawProgress(std::size_t done, std::size_t total) {
    constexpr int width = 40;
    const int filled = total ? static_cast<int>(width * done / total) : width;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done, total);
    std::fflush(stderr);
}

}  // namespace

std::string jsonWarnings(const std::vector<Kinetra_DataAccess::BvhReadWarning>& warnings) {
    std::string text = "[";
    for (const auto& warning : warnings) {
        if (text.size() > 1) text += ',';
        text += std::string("{\"kind\":\"") + Kinetra_DataAccess::bvhWarningKindName(warning.kind) +
                "\",\"line\":" + std::to_string(warning.line) + ",\"count\":" + std::to_string(warning.count) + "}";
    }
    return text + "]";
}

int runCheck(const CheckOptions& options, std::ostream& out) {
    const bool tolerant = options.read.tolerant;
    int problems = 0, usageProblems = 0;
    const std::vector<std::string> files = collectFiles(options.paths, problems, usageProblems);
    if (usageProblems > 0) return 2;
    std::vector<std::string> messages(files.size());
    // Tolerant checks: the kinds each file needed. Strict checks: whether a
    // rejected file reads in the tolerant dialect.
    std::vector<std::vector<Kinetra_DataAccess::BvhReadWarning>> tolerated(files.size());
    std::vector<char> tolerantWouldAccept(files.size(), 0);
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<std::uintmax_t> bytes{0};
    const auto start = std::chrono::steady_clock::now();

    // Files are spread over the cores; a read on several threads takes as
    // many of them.
    const unsigned cores = kinetra_common::resolveThreads(0);
    const unsigned perRead = kinetra_common::resolveThreads(options.read.threads);
    const unsigned threadCount = std::max(1u, std::min<unsigned>(cores / perRead, static_cast<unsigned>(files.size())));
    const auto readFiles = [&](std::size_t) {
        for (std::size_t i; (i = next++) < files.size();) {
            BvhFile record;
            const std::string& path = files[i];
            const ReadFailure failure = readFile(path, record, tolerant, options.read.threads);
            messages[i] = failureText(failure);
            tolerated[i] = record.report().warnings;
            if (!tolerant && !failure.message.empty() && !failure.openFailed) {
                BvhFile retry;
                tolerantWouldAccept[i] = readFile(path, retry, true).message.empty();
            }
            bytes += inputSize(path);
            ++done;
        }
    };
    kinetra_common::WorkerPool workers;
    // Without a thread to give, the calling thread reads them all.
    if (workers.start(0, threadCount, readFiles) == 0) readFiles(0);
    const bool showProgress = !options.quiet && !options.json && isatty(STDERR_FILENO) != 0;
    while (showProgress && done < files.size()) {
        drawProgress(done, files.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    workers.join();
    if (showProgress) {
        drawProgress(done, files.size());
        std::fputc('\n', stderr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<std::string, std::size_t> rejectedByMessage;
    std::size_t rejected = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (options.json) {
            out << "{\"path\":" << jsonString(files[i].c_str()) << ",\"outcome\":\""
                << (messages[i].empty() ? "accepted" : "rejected")
                << "\",\"message\":" << (messages[i].empty() ? std::string("null") : jsonString(messages[i].c_str()))
                << ",\"warnings\":" << jsonWarnings(tolerated[i]) << "}\n";
        } else if (options.list) {
            out << (messages[i].empty() ? "accepted  " : "rejected  ") << terminalText(files[i])
                << (messages[i].empty() ? "" : ": " + terminalText(messages[i])) << "\n";
        }
        if (messages[i].empty()) continue;
        if (!options.list && !options.json)
            std::cerr << "kinetra-bvh: " << terminalText(files[i]) << ": " << terminalText(messages[i]) << "\n";
        ++rejectedByMessage[messages[i]];
        ++rejected;
    }
    if (options.json || options.quiet) return rejected > 0 || problems > 0 ? 1 : 0;
    const double megabytes = static_cast<double>(bytes.load()) / 1e6;
    char rate[160];
    if (options.noTiming) {
        std::snprintf(rate, sizeof rate, "read: %zu files, %.1f MB\n", files.size(), megabytes);
    } else {
        std::snprintf(rate, sizeof rate, "read: %zu files, %.1f MB in %.3f s (%.0f files/s, %.1f MB/s)\n", files.size(),
                      megabytes, seconds, seconds > 0 ? static_cast<double>(files.size()) / seconds : 0.0,
                      seconds > 0 ? megabytes / seconds : 0.0);
    }
    out << rate << "accepted: " << files.size() - rejected << "\n";
    if (tolerant) {
        std::map<Kinetra_DataAccess::BvhWarningKind, std::size_t> filesByKind;
        for (const auto& warnings : tolerated) {
            for (const auto& warning : warnings) ++filesByKind[warning.kind];
        }
        for (const auto& [kind, count] : filesByKind) {
            out << "  tolerated " << Kinetra_DataAccess::bvhWarningKindName(kind) << ": " << count
                << (count == 1 ? " file\n" : " files\n");
        }
    }
    out << "rejected: " << rejected << "\n";
    std::vector<std::pair<std::string, std::size_t>> groups(rejectedByMessage.begin(), rejectedByMessage.end());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [message, count] : groups) out << "  " << count << "  " << terminalText(message) << "\n";
    if (!tolerant && rejected > 0) {
        out << "with --tolerant: " << std::count(tolerantWouldAccept.begin(), tolerantWouldAccept.end(), 1)
            << " of the " << rejected << " rejected would be read\n";
    }
    return rejected > 0 || problems > 0 ? 1 : 0;
}

void addCheckCommand(CLI::App& app, ToolRun& run) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand("check", "Read every .bvh file under the paths; exit 1 if any is rejected");
    command->add_option("PATH", options->paths, "Files and folders to check (- for standard input)")
        ->required()
        ->type_name("");
    addReadOptions(*command, options->read);
    addOutputOption(*command, options->output);
    command->add_flag("--json", options->json,
                      "One JSON object per file (path, outcome, message, warnings) instead of the summary");
    command->add_flag("-q,--quiet", options->quiet, "No summary and no progress: rejected files on stderr only");
    command->add_flag("--list", options->list, "A line for every file, accepted ones too");
    command->add_flag("--no-timing", options->noTiming, "The summary without times and rates");
    run.choose(command, &options->output, [options](std::ostream& out) { return runCheck(*options, out); });
}

}  // namespace kinetra_tool
