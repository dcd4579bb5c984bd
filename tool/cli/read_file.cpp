/*
 * Reads BVH input from a named file or, for "-", from standard input, and turns exceptions into a
 * ReadFailure whose empty message means success. Standard input can be consumed only once, so its
 * bytes are kept for the whole run and serve the parse, any retry and the diagnosis alike.
 * loadOrReport() adds the messages for the user on top of readFile().
 */
#include "cli/read_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/read_diagnosis.h"
#include "output/terminal_text.h"

namespace kinetra_tool {

namespace fs = std::filesystem;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `c`, a file's first byte other than a blank, may begin a BVH file
// in either dialect.
bool mayBeginAFile(char c) { return c == 'H' || c == 'h' || c == '\xEF'; }

std::string readStandardInput() {
#if defined(_WIN32)
    // In text mode Windows would turn CR LF into LF, and the offsets would no longer count the raw
    // bytes.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string bytes;
    constexpr std::size_t block = std::size_t{1} << 16;
    bool startSeen = false;
    for (;;) {
        const std::size_t old = bytes.size();
        bytes.resize(old + block);  // grows by doubling, as a string does
        const std::size_t got = std::fread(&bytes[old], 1, block, stdin);
        bytes.resize(old + got);
        if (got == 0) break;
        const char* const fresh = bytes.data() + old;
        // The text ends at the first 0x1A: nothing after it is read.
        if (const void* mark = std::memchr(fresh, '\x1a', got)) {
            // Keeps the mark itself as the last byte: a mark at index 5 leaves 6 bytes.
            bytes.resize(static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data()) + 1);
        }
        if (!startSeen) {
            const char* const end = bytes.data() + bytes.size();
            const char* first = std::find_if(fresh, end, [](char c) { return !isBlank(c); });
            if (first != end) {
                startSeen = true;
                // Judges only the first byte that is not blank, so that a long input of another
                // kind is not read to its end. That byte is kept, which leaves the parser
                // something to reject at its true place.
                if (!mayBeginAFile(*first)) {
                    bytes.resize(static_cast<std::size_t>(first - bytes.data()) + 1);
                    break;
                }
            }
        }
        if (bytes.size() < old + got) break;  // cut at the end mark
    }
    // The bytes live until the program ends, so the spare capacity from growing is given back.
    bytes.shrink_to_fit();
    return bytes;
}

}  // namespace

// The first caller reads to the end of the input while callers on other threads wait; later ones
// get the same bytes, by a reference that stays valid.
const std::string& standardInput() {
    static std::once_flag once;
    static std::string bytes;
    std::call_once(once, [] { bytes = readStandardInput(); });
    return bytes;
}

// Returns how many bytes were copied, fewer than `size` near the end: offset 8 in 10 bytes yields
// 2 at most. The result is 0 past the end or when the file cannot be opened.
std::size_t readBytesAt(const std::string& argument, std::uint64_t offset, char* into, std::size_t size) {
    if (argument == "-") {
        const std::string& bytes = standardInput();
        if (offset >= bytes.size()) return 0;
        const std::size_t count = std::min<std::size_t>(size, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    }
    std::ifstream in(argument, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(offset))) return 0;
    in.read(into, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
}

// A size that cannot be determined comes back as 0, the same as for an empty file. Asking for "-"
// reads all the standard input first.
std::uintmax_t inputSize(const std::string& argument) {
    if (argument == "-") return standardInput().size();
    std::error_code ignored;
    const std::uintmax_t size = fs::file_size(argument, ignored);
    return ignored ? 0 : size;
}

ReadFailure readFile(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads) {
    ReadFailure failure;
    try {
        Kinetra_DataAccess::BvhReadOptions options;
        options.tolerant = tolerant;
        options.threads = threads;
        // When the read throws, the assignment does not happen and `file` keeps what it held.
        file = argument == "-" ? Kinetra_DataAccess::readBvhText(standardInput(), options, argument)
                               : Kinetra_DataAccess::readBvhFile(argument, options);
    } catch (const Kinetra_DataAccess::BvhReadFailure& thrown) {
        failure.message = thrown.what();
        failure.openFailed = thrown.kind() == Kinetra_DataAccess::BvhFailureKind::OpenFailure;
        failure.line = thrown.line();
        failure.column = thrown.column();
        failure.offset = thrown.offset();
        failure.systemError = thrown.errorCode();
    } catch (const std::exception& thrown) {  // the standard library's own, such as bad_alloc
        failure.message = thrown.what();
    }
    return failure;
}

// On failure the message comes first and the diagnosis after it, which reads the input again; in
// strict mode that includes a tolerant attempt.
bool loadOrReport(const std::string& argument, BvhFile& file, bool tolerant, unsigned threads) {
    const ReadFailure failure = readFile(argument, file, tolerant, threads);
    if (failure.message.empty()) return true;
    std::cerr << "kinetra-bvh: " << terminalText(argument) << ": " << terminalText(failure.message) << "\n";
    writeDiagnosis(std::cerr, argument, failure, tolerant);
    return false;
}

}  // namespace kinetra_tool
