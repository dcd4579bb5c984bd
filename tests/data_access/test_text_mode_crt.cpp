// Our text-mode loader against the C runtime's own text mode. Built for
// Windows, the test reads each byte pattern with fopen(name, "r") and checks
// that loadTextFile gives the same text byte for byte, and that it is the
// text recorded here (as length and FNV-1a hash). Natively, where "r" is not
// a text mode, the loader is checked against the recorded texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/text_mode.h"
#include "test_support.h"

namespace {

using Kinetra_DataAccess::textModeBlockSize;

struct Pattern {
    const char* name;
    std::string bytes;
    // The text mode's text, as recorded from the Windows C runtime.
    std::size_t length;
    std::uint64_t hash;
};

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string allHighBytes() {
    std::string bytes;
    for (int c = 0x80; c <= 0xff; ++c) bytes += static_cast<char>(c);
    return bytes;
}

// Four of our loader's blocks, with `pair` placed to straddle each boundary:
// its first byte the last of one block, the rest the first of the next.
std::string straddling(const std::string& pair) {
    std::string bytes(4 * textModeBlockSize + 100, 'x');
    for (std::size_t k = 1; k <= 4; ++k) bytes.replace(k * textModeBlockSize - 1, pair.size(), pair);
    return bytes;
}

// CR LF every `step` bytes over about 1 MB, so that pairs fall across every
// offset of any buffer of a power-of-two size.
std::string crLfEvery(std::size_t step) {
    std::string bytes;
    while (bytes.size() < (1u << 20)) bytes += std::string(step - 2, 'y') + "\r\n";
    return bytes;
}

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> table = {
        {"CrLf", "a\r\nb\r\n", 4, 0x78ed6781f136a14eull},
        {"LoneCr", "a\rb", 3, 0xe5adb319040776a3ull},
        {"CrAtTheEnd", "abc\r", 4, 0xfc17b683ee074bf2ull},
        {"CrCrLf", "a\r\r\nb", 4, 0x4d4c4481d869115bull},
        {"EndMarkAtTheStart",
         "\x1a"
         "abc\r\n",
         0, 0xcbf29ce484222325ull},
        {"EndMarkInTheMiddle",
         "ab\x1a"
         "cd\r\n",
         2, 0x89c4407b545986aull},
        {"EndMarkAfterCr",
         "ab\r\x1a"
         "cd",
         3, 0xe72000190541f705ull},
        {"NulBytes", std::string("a\0b\0\r\n\0", 7), 6, 0xd0245815523a87dcull},
        {"HighBytes", allHighBytes() + "\r\n", 129, 0xb5a132a2a718955dull},
        {"CrLfAcrossEveryBlockBoundary", straddling("\r\n"), 1048672, 0x10cc3b5ac61cce55ull},
        {"LoneCrAtEveryBlockBoundary", straddling("\rz"), 1048676, 0xb4fe292c1498654dull},
        {"CrCrLfAcrossEveryBlockBoundary", straddling("\r\r\n"), 1048672, 0x19ff32246fc050e9ull},
        {"CrLfEvery4093Bytes", crLfEvery(4093), 1051644, 0x50281e6a77fd6148ull},
        {"CrLfEvery511Bytes", crLfEvery(511), 1047030, 0xb9c0bcdb5478bc4eull},
    };
    return table;
}

#if defined(_WIN32)
std::string readWithTheRuntime(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return "<cannot open>";
    std::string text;
    char buffer[1000];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

TEST(TextModeRuntime, LoaderGivesWhatTheRuntimeGives) {
    kinetra_test::TempDir dir;
    for (const Pattern& pattern : patterns()) {
        SCOPED_TRACE(pattern.name);
        const std::string path = dir.file("pattern.bin", pattern.bytes).string();
        const std::string runtime = readWithTheRuntime(path);
        const std::string ours = Kinetra_DataAccess::loadTextFile(path);
        EXPECT_TRUE(ours == runtime) << "lengths " << ours.size() << " and " << runtime.size();
        // Printed so that the recorded table can be renewed from a Windows run.
        std::printf("  {\"%s\", ..., %zu, 0x%llxull},\n", pattern.name, runtime.size(),
                    static_cast<unsigned long long>(fnv1a(runtime)));
        EXPECT_EQ(runtime.size(), pattern.length);
        EXPECT_EQ(fnv1a(runtime), pattern.hash);
    }
}
#endif

TEST(TextModeRuntime, LoaderGivesTheRecordedTexts) {
    kinetra_test::TempDir dir;
    for (const Pattern& pattern : patterns()) {
        SCOPED_TRACE(pattern.name);
        const std::string ours = Kinetra_DataAccess::loadTextFile(dir.file("pattern.bin", pattern.bytes).string());
        EXPECT_EQ(ours.size(), pattern.length);
        EXPECT_EQ(fnv1a(ours), pattern.hash);
    }
}

}  // namespace
