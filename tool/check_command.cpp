/*
 * Expands the given files and folders into one sorted list, reads the files on several threads and
 * prints a report. Workers claim files through a shared counter and store each result at the
 * claimed file's index; the main thread meanwhile may draw progress, and reads those results only
 * after joining the workers. An empty message stands for an accepted file. Rejections go to
 * stderr, totals to stdout.
 */
#include "check_command.h"

#if defined(_WIN32)
#include <io.h>
// Gives the Windows call and descriptor their POSIX names, so that runCheck needs no branch per
// platform.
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
#include <mutex>
#include <thread>

#include "read_file.h"

namespace kinetra_tool {

namespace fs = std::filesystem;

namespace {

// Ignores case, so walk.BVH counts too. A file named just .bvh does not, because a name that only
// starts with a dot has no extension for std::filesystem.
bool hasBvhExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".bvh";
}

// The files named and the .bvh files under the folders named, sorted.
std::vector<std::string> collectFiles(const std::vector<std::string>& paths, int& problems) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            // A folder that cannot be opened sets the error and leaves the iterator at the end. A
            // later error also ends the walk, but the files found until then stay in the list.
            fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
            for (; !error && it != end; it.increment(error)) {
                std::error_code ignored;
                if (it->is_regular_file(ignored) && hasBvhExtension(it->path())) files.push_back(it->path().string());
            }
            if (error) {
                std::cerr << "kinetra-bvh: " << path << ": " << error.message() << "\n";
                ++problems;
            }
        } else {
            files.push_back(path);  // a file, or a name that will fail to open
        }
    }
    // Makes the report independent of the order the file system lists entries in. Duplicates stay:
    // a file named twice is read and counted twice.
    std::sort(files.begin(), files.end());
    return files;
}

void drawProgress(std::size_t done, std::size_t total) {
    constexpr int width = 40;
    // Multiplies before dividing, as done / total alone would be 0 until the end: 3 of 8 files
    // give 40 * 3 / 8 = 15 marks. With no files the bar is full.
    const int filled = total ? static_cast<int>(width * done / total) : width;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done, total);
    std::fflush(stderr);
}

}  // namespace

int runCheck(const std::vector<std::string>& paths, bool tolerant) {
    int problems = 0;
    const std::vector<std::string> files = collectFiles(paths, problems);
    std::vector<std::string> messages(files.size());
    // Tolerant checks: the kinds each file needed. Strict checks: whether a
    // rejected file reads in the tolerant dialect.
    std::vector<std::vector<Kinetra_DataAccess::BvhWarningKind>> tolerated(files.size());
    // Elements are char because vector<bool> packs neighbours into shared bytes, which workers
    // must not write at the same time.
    std::vector<char> tolerantWouldAccept(files.size(), 0);
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<std::uintmax_t> bytes{0};
    const auto start = std::chrono::steady_clock::now();

    // hardware_concurrency may return 0 and the list may be empty; either way one worker starts,
    // and without files it ends at once.
    const unsigned threadCount = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                                 static_cast<unsigned>(files.size())));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threadCount; ++t) {
        workers.emplace_back([&] {
            // The atomic next++ gives each index to one worker, so the elements at i need no lock.
            for (std::size_t i; (i = next++) < files.size();) {
                LoadedRecord record;
                messages[i] = readFile(files[i], record, tolerant);
                for (const auto& warning : record.report.warnings) tolerated[i].push_back(warning.kind);
                // Only a strict rejection is worth a second read; a file that could not be opened
                // fails whatever the dialect.
                if (!tolerant && !messages[i].empty() &&
                    record.failureKind != Kinetra_DataAccess::BvhFailureKind::OpenFailure) {
                    LoadedRecord retry;
                    tolerantWouldAccept[i] = readFile(files[i], retry, true).empty();
                }
                std::error_code ignored;
                const auto size = fs::file_size(files[i], ignored);
                // Rejected files count with their full size too, and a retry adds nothing. A file
                // whose size is unknown is left out.
                if (!ignored) bytes += size;
                // Comes after the file's results are stored; the progress loop waits for this
                // count to reach the number of files.
                ++done;
            }
        });
    }
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    while (showProgress && done < files.size()) {
        drawProgress(done, files.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& worker : workers) worker.join();
    if (showProgress) {
        // The loop above may stop before it has drawn the last count, so the full bar is drawn
        // once more.
        drawProgress(done, files.size());
        std::fputc('\n', stderr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<std::string, std::size_t> rejectedByMessage;
    std::size_t rejected = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (messages[i].empty()) continue;
        std::cerr << "kinetra-bvh: " << files[i] << ": " << messages[i] << "\n";
        ++rejectedByMessage[messages[i]];
        ++rejected;
    }
    const double megabytes = static_cast<double>(bytes.load()) / 1e6;
    char rate[160];
    std::snprintf(rate, sizeof rate, "read: %zu files, %.1f MB in %.3f s (%.0f files/s, %.1f MB/s)\n", files.size(),
                  megabytes, seconds, seconds > 0 ? static_cast<double>(files.size()) / seconds : 0.0,
                  seconds > 0 ? megabytes / seconds : 0.0);
    std::cout << rate << "accepted: " << files.size() - rejected << "\n";
    if (tolerant) {
        std::map<Kinetra_DataAccess::BvhWarningKind, std::size_t> filesByKind;
        for (const auto& kinds : tolerated) {
            for (const auto kind : kinds) ++filesByKind[kind];
        }
        for (const auto& [kind, count] : filesByKind) {
            std::cout << "  tolerated " << Kinetra_DataAccess::bvhWarningKindName(kind) << ": " << count
                      << (count == 1 ? " file\n" : " files\n");
        }
    }
    std::cout << "rejected: " << rejected << "\n";
    std::vector<std::pair<std::string, std::size_t>> groups(rejectedByMessage.begin(), rejectedByMessage.end());
    // The map yields messages in alphabetical order, and the stable sort keeps that order among
    // equal counts: a:2, b:2, c:5 prints as c, a, b.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [message, count] : groups) std::cout << "  " << count << "  " << message << "\n";
    if (!tolerant && rejected > 0) {
        std::cout << "with --tolerant: " << std::count(tolerantWouldAccept.begin(), tolerantWouldAccept.end(), 1)
                  << " of the " << rejected << " rejected would be read\n";
    }
    return rejected > 0 || problems > 0 ? 1 : 0;
}

}  // namespace kinetra_tool
