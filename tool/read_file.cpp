#include "read_file.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "read_diagnosis.h"

namespace kinetra_tool {

namespace fs = std::filesystem;

namespace {

// Standard input copied to a temporary file, since the reader reads files.
class StdinCopy {
public:
    const std::string& path() {
        if (!path_.empty()) return path_;
        std::random_device seed;
        const fs::path file =
            fs::temp_directory_path() / ("kinetra-bvh-stdin-" + std::to_string(seed()) + ".bvh");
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

int lineOf(const std::string& message) {
    static const std::string prefix = "Lexing error at line ";
    if (message.rfind(prefix, 0) != 0) return 0;
    return std::atoi(message.c_str() + prefix.size());
}

}  // namespace

ReadFailure readFile(const std::string& fileName, LoadedRecord& record, bool tolerant) {
    ReadFailure failure;
    try {
        Kinetra_DataAccess::BvhReader::read(&record.data, fileName, Kinetra_DataAccess::BvhReadOptions{tolerant},
                                            &record.report);
        return failure;
    } catch (std::exception* thrown) {
        const std::unique_ptr<std::exception> owned(thrown);
        failure.message = owned->what();
    } catch (const std::exception& thrown) {  // the standard library's own, such as bad_alloc
        failure.message = thrown.what();
    }
    failure.openFailed = failure.message.rfind("Failed to open file:", 0) == 0;
    failure.line = lineOf(failure.message);
    return failure;
}

std::string pathToRead(const std::string& argument) { return argument == "-" ? stdinCopy.path() : argument; }

bool loadOrReport(const std::string& argument, LoadedRecord& record, bool tolerant) {
    const std::string path = pathToRead(argument);
    const ReadFailure failure = readFile(path, record, tolerant);
    if (failure.message.empty()) return true;
    std::cerr << "kinetra-bvh: " << argument << ": " << failure.message << "\n";
    writeDiagnosis(std::cerr, path, failure, tolerant);
    return false;
}

}  // namespace kinetra_tool
