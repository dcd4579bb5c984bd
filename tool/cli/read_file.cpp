#include "cli/read_file.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "cli/read_diagnosis.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

namespace fs = std::filesystem;

namespace {

// Standard input copied to a temporary file, since the reader reads files.
class StdinCopy {
public:
    const std::string& path() {
        if (!path_.empty()) return path_;
        std::random_device seed;
        const fs::path file = fs::temp_directory_path() / ("kinetra-bvh-stdin-" + std::to_string(seed()) + ".bvh");
        std::ofstream out(file, std::ios::binary);
        out << std::cin.rdbuf();
        path_ = file.string();
        return path_;
    }
    ~StdinCopy() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }

private:
    std::string path_;
};

StdinCopy stdinCopy;

}  // namespace

ReadFailure readFile(const std::string& fileName, BvhFile& file, bool tolerant, unsigned threads) {
    ReadFailure failure;
    try {
        Kinetra_DataAccess::BvhReadOptions options;
        options.tolerant = tolerant;
        options.threads = threads;
        file = Kinetra_DataAccess::readBvhFile(fileName, options);
    } catch (const Kinetra_DataAccess::BvhReadFailure& thrown) {
        failure.message = thrown.what();
        failure.openFailed = thrown.kind() == Kinetra_DataAccess::BvhFailureKind::OpenFailure;
        failure.line = thrown.line();
        failure.systemError = thrown.errorCode();
    } catch (const std::exception& thrown) {  // the standard library's own, such as bad_alloc
        failure.message = thrown.what();
    }
    return failure;
}

std::string pathToRead(const std::string& argument) { return argument == "-" ? stdinCopy.path() : argument; }

bool loadOrReport(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads) {
    const std::string path = pathToRead(argument);
    const ReadFailure failure = readFile(path, file, tolerant, threads);
    if (failure.message.empty()) return true;
    std::cerr << "kinetra-bvh: " << terminalText(argument) << ": " << terminalText(failure.message) << "\n";
    writeDiagnosis(std::cerr, path, failure, tolerant);
    return false;
}

}  // namespace kinetra_tool
