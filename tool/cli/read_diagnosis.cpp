#include "cli/read_diagnosis.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "output/terminal_text.h"

namespace kinetra_tool {

namespace {

// The widest part of a line shown, and how much of it at most stands
// before the column.
constexpr std::size_t windowWidth = 100;
constexpr std::size_t beforeColumn = 40;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The failing line around the failure's place, read from the raw bytes:
// the line starts column - 1 bytes before the offset (text mode drops CRs
// only before an LF, never within a line).
void writeFaultyLine(std::ostream& err, const std::string& argument, const ReadFailure& failure) {
    if (failure.line <= 0 || failure.column <= 0 || failure.offset < failure.column - 1) return;
    const auto column = static_cast<std::uint64_t>(failure.column - 1);  // 0-based, in the line
    const std::uint64_t lineStart = static_cast<std::uint64_t>(failure.offset) - column;
    // What is read: up to two windows before the column and after it.
    const std::uint64_t from = column > 2 * windowWidth ? column - 2 * windowWidth : 0;
    std::vector<char> bytes(4 * windowWidth + 1);
    bytes.resize(readBytesAt(argument, lineStart + from, bytes.data(), bytes.size()));
    // The line ends at its LF, or with the text at a byte 0x1A; the bytes
    // read may end before either.
    std::size_t end = bytes.size();
    bool lineEnds = bytes.size() < 4 * windowWidth + 1;
    for (std::size_t i = static_cast<std::size_t>(column - from); i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\x1a') {
            end = i;
            lineEnds = true;
            break;
        }
    }
    if (lineEnds) {
        while (end > 0 && (bytes[end - 1] == '\r' || bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) --end;
    }
    const std::string_view line(bytes.data(), end);  // the line from `from` on
    // The column may lie past the bytes shown (the end of the text after
    // trailing blanks): the caret then stands just after them.
    const std::size_t at = std::min(static_cast<std::size_t>(column - from), line.size());
    if (std::all_of(line.begin(), line.end(), isBlank)) return;
    // The window: up to beforeColumn bytes before the column, more where the
    // line ends within the width.
    std::size_t windowEnd = std::min(line.size(), at + windowWidth - beforeColumn);
    std::size_t windowBegin = at > beforeColumn ? at - beforeColumn : 0;
    if (windowEnd - windowBegin < windowWidth) windowBegin = windowEnd > windowWidth ? windowEnd - windowWidth : 0;
    windowEnd = std::min(line.size(), windowBegin + windowWidth);
    const bool cutBefore = from + windowBegin > 0;
    const bool cutAfter = windowEnd < line.size() || !lineEnds;
    std::string shown(line.substr(windowBegin, windowEnd - windowBegin));
    // Tabs become blanks so that the caret lines up whatever the tab width.
    for (char& c : shown) {
        if (c == '\t' || c == '\r') c = ' ';
    }
    std::size_t wordEnd = at;
    while (wordEnd < windowEnd && !isBlank(line[wordEnd])) ++wordEnd;
    // The caret and the marks under the word count the bytes as printed:
    // control bytes and bytes that are no UTF-8 are escaped for the terminal.
    const std::size_t caretAt = (cutBefore ? 3 : 0) + terminalText(shown.substr(0, at - windowBegin)).size();
    const std::size_t wordWidth = terminalText(std::string(line.substr(at, wordEnd - at))).size();
    const std::string number = std::to_string(failure.line);
    err << "  " << number << " | " << (cutBefore ? "..." : "") << terminalText(shown) << (cutAfter ? "..." : "") << "\n"
        << "  " << std::string(number.size(), ' ') << " | " << std::string(caretAt, ' ') << '^'
        << std::string(wordWidth > 0 ? wordWidth - 1 : 0, '~') << "\n";
}

// How the text starts: whether it holds anything but blanks, and whether
// its first word is HIERARCHY. Read from the start only as far as that.
struct TextStart {
    bool empty = true;
    bool hierarchy = false;
};

TextStart textStart(const std::string& argument) {
    TextStart start;
    char block[4096];
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t got = readBytesAt(argument, offset, block, sizeof block);
        if (got == 0) return start;
        for (std::size_t i = 0; i < got; ++i) {
            if (block[i] == '\x1a') return start;  // the end of the text
            if (isBlank(block[i])) continue;
            start.empty = false;
            char word[9];
            start.hierarchy = readBytesAt(argument, offset + i, word, sizeof word) == sizeof word &&
                              std::memcmp(word, "HIERARCHY", sizeof word) == 0;
            return start;
        }
        offset += got;
    }
}

}  // namespace

void writeDiagnosis(std::ostream& err, const std::string& argument, const ReadFailure& failure, bool tolerant) {
    if (failure.openFailed) {
        if (failure.systemError == std::errc::is_a_directory) {
            err << "reason: Is a directory (use check for folders)\n";
        } else if (failure.systemError) {
            err << "reason: " << failure.systemError.message() << "\n";
        }
        return;
    }
    if (failure.line <= 0) return;
    writeFaultyLine(err, argument, failure);
    if (!tolerant) {
        BvhFile retry;
        if (readFile(argument, retry, true).message.empty()) {
            std::string kinds;
            for (const auto& warning : retry.report().warnings) {
                if (!kinds.empty()) kinds += ", ";
                kinds += Kinetra_DataAccess::bvhWarningKindName(warning.kind);
            }
            err << "hint: this file reads with --tolerant (" << kinds << ")\n";
            return;
        }
    }
    const TextStart start = textStart(argument);
    if (start.empty) {
        err << "hint: the file is empty\n";
    } else if (!start.hierarchy) {
        err << "hint: a BVH file starts with HIERARCHY\n";
    }
}

}  // namespace kinetra_tool
