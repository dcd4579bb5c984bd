/*
 * Wraps several ways of reading a BVH file as plain functions that take a path and return an error
 * text, empty on success, and lists them in one table. The Kinetra readers share a helper that
 * supplies the record and turns a read failure into its message. Two hand-written loops give
 * reference points: one converts the numbers without building anything, the other only touches the
 * bytes.
 */
#include "compared_readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"
#include "input/owned_read.h"
#include "input/text_mode.h"
#include "lex/lexer.h"
#include "parse/lexeme_parser.h"

#ifdef KINETRA_COMPARE_WITH_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace kinetra_bench {
namespace {

using Kinetra_DataObjects::BvhData;

// Runs `body` on a fresh record, which a BvhFile then owns and releases;
// returns the failure's message, "" on success.
template <class Body>
std::string withRecord(Body body) {
    try {
        // The lambda drops the report argument, and the result of readOwned is discarded at once,
        // so releasing the record is part of the time measured. Exceptions other than
        // BvhReadFailure pass through to the caller.
        Kinetra_DataAccess::readOwned([&](BvhData* record, Kinetra_DataAccess::BvhReadReport*) { body(record); });
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        return failure.what();
    }
    return "";
}

std::string readOnePass(const std::string& path) {
    return withRecord([&](BvhData* record) { Kinetra_DataAccess::BvhReader::read(record, path); });
}

std::string readTolerant(const std::string& path) {
    return withRecord([&](BvhData* record) {
        // The option is set by position here, not by name as options.threads is below, so it
        // depends on the order within BvhReadOptions.
        Kinetra_DataAccess::BvhReader::read(record, path, Kinetra_DataAccess::BvhReadOptions{true}, nullptr);
    });
}

// The thread count is a template parameter because ReaderFunction is a plain function pointer and
// cannot carry a captured value; each count becomes a function of its own.
template <unsigned threads>
std::string readOnThreads(const std::string& path) {
    return withRecord([&](BvhData* record) {
        Kinetra_DataAccess::BvhReadOptions options;
        options.threads = threads;
        Kinetra_DataAccess::BvhReader::read(record, path, options, nullptr);
    });
}

std::string readThroughLexemes(const std::string& path) {
    return withRecord([&](BvhData* record) {
        const std::string text = Kinetra_DataAccess::loadTextFile(path);
        Kinetra_DataObjects::BvhLexingData lexingData;
        Kinetra_DataAccess::lexText(text, &lexingData);
        Kinetra_DataAccess::parseLexemes(lexingData, record);
    });
}

#ifdef KINETRA_COMPARE_WITH_ASSIMP
std::string readWithAssimp(const std::string& path) {
    // Flags of 0 ask for no post-processing steps, so only the import itself is timed.
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    if (scene == nullptr) return aiGetErrorString();
    aiReleaseImport(scene);
    return "";
}
#endif

// The practical limit: the file's bytes read in one go and every number in
// them converted, nothing else.
std::string readFloor(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open";
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Plain new[] leaves the buffer uninitialised; std::make_unique would zero it first and add a
    // pass over memory to the floor.
    const std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size)]);
    const std::size_t got = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    const char* p = bytes.get();
    const char* const end = p + got;
    float sum = 0.0f;
    while (p < end) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || c == '-') {
            double number = 0.0;
            const std::from_chars_result result = std::from_chars(p, end, number);
            // from_chars leaves ptr at p when nothing converts, as for a lone '-', and the scan
            // then steps one character on. For "-180.000000 " it moves p 11 characters, to the
            // space.
            if (result.ptr != p) {
                sum += static_cast<float>(number);
                p = result.ptr;
                continue;
            }
        }
        ++p;
    }
    volatile float keep = sum;  // the conversions must not be optimised away
    (void)keep;
    return "";
}

// What getting the bytes costs: the file read in 1 MiB blocks and its bytes
// summed, in a loop the compiler vectorises; nothing else.
std::string readLimit(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0) return "cannot open";
    constexpr std::size_t blockSize = std::size_t{1} << 20;
    const std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
    std::uint64_t sum = 0;
    ssize_t got = 0;
    // A read may return fewer bytes than asked, so only got bytes are summed. The loop ends on 0
    // at the end of the file or on a negative error, which the return below tells apart.
    while ((got = ::read(file, block.get(), blockSize)) > 0) {
        // The largest block sum is 255 * 1048576 = 267386880, well within 32 bits; the total over
        // the blocks is kept in 64.
        std::uint32_t blockSum = 0;  // a narrow sum vectorises best; a block cannot overflow it
        for (ssize_t i = 0; i < got; ++i) blockSum += block[static_cast<std::size_t>(i)];
        sum += blockSum;
    }
    ::close(file);
    volatile std::uint64_t keep = sum;  // the sum must not be optimised away
    (void)keep;
    return got < 0 ? "read failed" : "";
}

}  // namespace

// The table is built on the first call and keeps its order afterwards. kinetra_compare passes a
// reader to its child process by index, uses entry 0 to decide which corpus files are accepted,
// and finds "assimp", "floor" and "read limit" by name, so changes here must keep those in step.
const std::vector<ComparedReader>& comparedReaders() {
    static const std::vector<ComparedReader> readers = {
        {"kinetra read", readOnePass},
        {"kinetra read, tolerant", readTolerant},
        {"kinetra read, threads = 2", readOnThreads<2>},
        {"kinetra read, threads = 4", readOnThreads<4>},
        {"kinetra read, threads = 8", readOnThreads<8>},
        {"kinetra read, threads = 0", readOnThreads<0>},
        {"lexText+parseLexemes", readThroughLexemes},
#ifdef KINETRA_COMPARE_WITH_ASSIMP
        {"assimp", readWithAssimp},
#endif
        {"floor", readFloor},
        {"read limit", readLimit},
    };
    return readers;
}

}  // namespace kinetra_bench
