// Real files cut short at every byte and with their first bytes changed one
// at a time: every outcome is an accepted record or one of the library's
// messages, with nothing leaked (the sanitizer builds check that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "input/text_mode.h"
#include "parse/lexeme_parser.h"
#include "parse/parse_pipeline.h"
#include "read_every_way.h"
#include "test_support.h"

namespace fs = std::filesystem;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;

namespace {

// Files up to this size are cut at every byte.
constexpr std::size_t sweptFileSize = 16 * 1024;
// Bytes changed in turn at the start of each file.
constexpr std::size_t changedPrefix = 4096;

// "", "Invalid motion data size." or "Lexing error at line <n>." with n > 0.
bool isLibraryMessage(const std::string& message) {
    if (message.empty() || message == "Invalid motion data size.") return true;
    const std::string prefix = "Lexing error at line ";
    if (message.compare(0, prefix.size(), prefix) != 0 || message.back() != '.') return false;
    const std::string number = message.substr(prefix.size(), message.size() - prefix.size() - 1);
    return !number.empty() && number[0] != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the bytes as the reader would: text mode, then the one-pass parse.
std::string outcomeOf(const std::string& bytes) {
    OwnedRecord record;
    const std::string text = Kinetra_DataAccess::translateTextMode(bytes);
    return failureMessage([&] { Kinetra_DataAccess::parseText(text, &record.data); });
}

std::vector<fs::path> sweptFiles() {
    std::vector<fs::path> files = {kinetra_test::sourceDir() / "examples" / "walk_sample.bvh"};
    for (const fs::path& file : kinetra_test::corpusFiles()) {
        if (fs::file_size(file) <= sweptFileSize) files.push_back(file);
    }
    return files;
}

class Sweep : public testing::TestWithParam<fs::path> {};

TEST_P(Sweep, EveryTruncationGivesALibraryOutcome) {
    const std::string bytes = kinetra_test::readBytes(GetParam());
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string message = outcomeOf(bytes.substr(0, length));
        ASSERT_TRUE(isLibraryMessage(message)) << "cut at " << length << ": " << message;
    }
}

TEST_P(Sweep, EveryChangedLeadingByteGivesALibraryOutcome) {
    std::string bytes = kinetra_test::readBytes(GetParam());
    const std::size_t prefix = std::min(bytes.size(), changedPrefix);
    for (std::size_t i = 0; i < prefix; ++i) {
        const char original = bytes[i];
        for (const char changed : {'\x00', '\xff', static_cast<char>(original + 1), static_cast<char>(original - 1)}) {
            bytes[i] = changed;
            const std::string message = outcomeOf(bytes);
            ASSERT_TRUE(isLibraryMessage(message)) << "byte " << i << " set to " << int(changed) << ": " << message;
        }
        bytes[i] = original;
    }
}

// From memory as from a file of the same bytes: cut short, and with bytes
// that text mode and the scanners treat apart (end mark, CR, NUL) put in.
TEST_P(Sweep, ReadBvhTextOfEveryVariantReadsAsTheFile) {
    std::string bytes = kinetra_test::readBytes(GetParam());
    for (std::size_t length = 0; length <= bytes.size(); length += 29) {
        ASSERT_EQ(kinetra_test::compareTextAndFileReads(std::string_view(bytes).substr(0, length)), "")
            << "cut at " << length;
    }
    const std::size_t prefix = std::min(bytes.size(), changedPrefix);
    for (std::size_t i = 0; i < prefix; i += 37) {
        const char original = bytes[i];
        for (const char changed : {'\x00', '\x1a', '\r'}) {
            bytes[i] = changed;
            ASSERT_EQ(kinetra_test::compareTextAndFileReads(bytes), "") << "byte " << i << " set to " << int(changed);
        }
        bytes[i] = original;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Sweep, testing::ValuesIn(sweptFiles()), [](const auto& info) {
    std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
