#include "cli/read_diagnosis.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "output/terminal_text.h"

namespace kinetra_tool {

namespace fs = std::filesystem;

namespace {

// The text as the reader sees it: up to the first byte 0x1A.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.find('\x1a');
    if (end != std::string::npos) text.erase(end);
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A scratch file for reading a cut copy of the text, removed with the object.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& text) {
        std::random_device seed;
        path_ = (fs::temp_directory_path() / ("kinetra-bvh-probe-" + std::to_string(seed()) + ".bvh")).string();
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~ScratchFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Span {
    std::size_t begin, end;
};

// The lexeme at fault on the failing line. The text cut after the j-th word
// of that line still fails on it when the fault lies in words 0..j, and
// fails later (at the end of input, on the next line) or not at all when it
// lies further on: the first word whose cut fails on the line is the one.
Span faultyWord(const std::string& text, const std::vector<Span>& words, int line, bool tolerant) {
    std::size_t low = 0, high = words.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const ScratchFile cut(text.substr(0, words[middle].end) + "\n");
        BvhFile record;
        if (readFile(cut.path(), record, tolerant).line == line) high = middle;
        else low = middle + 1;
    }
    return words[low];
}

void writeFaultyLine(std::ostream& err, const std::string& text, int line, bool tolerant) {
    std::size_t begin = 0;
    for (int l = 1; l < line; ++l) {
        begin = text.find('\n', begin);
        if (begin == std::string::npos) return;
        ++begin;
    }
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::vector<Span> words;
    for (std::size_t i = begin; i < end;) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && !isBlank(text[j])) ++j;
        words.push_back({i, j});
        i = j;
    }
    if (words.empty()) return;
    const Span word = faultyWord(text, words, line, tolerant);
    std::string shown = text.substr(begin, end - begin);
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ' || shown.back() == '\t')) shown.pop_back();
    // Tabs become blanks so that the caret lines up whatever the tab width.
    for (char& c : shown) {
        if (c == '\t' || c == '\r') c = ' ';
    }
    const std::string number = std::to_string(line);
    const std::size_t column = terminalText(shown.substr(0, word.begin - begin)).size();
    err << "  " << number << " | " << terminalText(shown) << "\n"
        << "  " << std::string(number.size(), ' ') << " | " << std::string(column, ' ') << '^'
        << std::string(terminalText(shown.substr(word.begin - begin, word.end - word.begin)).size() - 1, '~') << "\n";
}

bool startsWithHierarchy(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.compare(i, 9, "HIERARCHY") == 0;
}

}  // namespace

void writeDiagnosis(std::ostream& err, const std::string& path, const ReadFailure& failure, bool tolerant) {
    if (failure.openFailed) {
        if (failure.systemError == std::errc::is_a_directory) {
            err << "reason: Is a directory (use check for folders)\n";
        } else if (failure.systemError) {
            err << "reason: " << failure.systemError.message() << "\n";
        }
        return;
    }
    if (failure.line <= 0) return;
    const std::string text = readText(path);
    writeFaultyLine(err, text, failure.line, tolerant);
    if (!tolerant) {
        BvhFile retry;
        if (readFile(path, retry, true).message.empty()) {
            std::string kinds;
            for (const auto& warning : retry.report().warnings) {
                if (!kinds.empty()) kinds += ", ";
                kinds += Kinetra_DataAccess::bvhWarningKindName(warning.kind);
            }
            err << "hint: this file reads with --tolerant (" << kinds << ")\n";
            return;
        }
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        err << "hint: the file is empty\n";
    } else if (!startsWithHierarchy(text)) {
        err << "hint: a BVH file starts with HIERARCHY\n";
    }
}

}  // namespace kinetra_tool
