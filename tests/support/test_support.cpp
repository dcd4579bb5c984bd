/*
 * Gives the tests their input: corpus files found on disk, files in temporary folders and a
 * generated BVH text; it also runs one text through the readers and compares what they give. A
 * corpus file is known by its path under its own corpus folder, and that key both decides which of
 * two equally placed files is used and sets the order of the list. The parsing helper takes a
 * direct lex and parse as its reference and holds the outcome of the other ways of reading against
 * it.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

namespace kinetra_test {

namespace fs = std::filesystem;

fs::path sourceDir() { return fs::path(KINETRA_SOURCE_DIR); }

fs::path bundledCorpusDir() { return sourceDir() / "tests" / "data" / "corpus"; }

// For a repository at /w/repo this is /w/shared/corpus, a folder beside it.
fs::path extraCorpusDir() { return sourceDir().parent_path() / "shared" / "corpus"; }

bool extraCorpusAvailable() { return fs::is_directory(extraCorpusDir()); }

namespace {

// A folder that does not exist gives an empty list; without the test the iterator would throw. The
// extension is matched with its case, so "b.BVH" is left out.
std::vector<fs::path> bvhFilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bvh") files.push_back(entry.path());
    }
    return files;
}

}  // namespace

std::string corpusKey(const fs::path& file) {
    const fs::path bundled = bundledCorpusDir();
    const auto relative = fs::relative(file, bundled);
    // A file outside the bundled folder gets a relative path that starts with "..", such as
    // ../../../../shared/corpus/bvhio/example.bvh, and is then taken relative to the extra folder.
    // Both branches give bvhio/example.bvh, with forward slashes, so keys from the two folders can
    // be compared.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return fs::relative(file, extraCorpusDir()).generic_string();
}

std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files = bvhFilesUnder(bundledCorpusDir());
    // This marks the running test as failed but does not stop it, so files of the extra set are
    // still returned.
    if (files.empty()) ADD_FAILURE() << "no corpus files under " << bundledCorpusDir();
    std::set<std::string> keys;
    for (const fs::path& file : files) keys.insert(corpusKey(file));
    for (const fs::path& file : bvhFilesUnder(extraCorpusDir())) {
        if (keys.count(corpusKey(file)) == 0) files.push_back(file);
    }
    // Directory iteration has no specified order; sorting by key makes the list repeatable.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return corpusKey(a) < corpusKey(b); });
    return files;
}

// Binary mode keeps CR LF and other bytes as they are. A file that cannot be opened gives "".
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device random;
    // The counter keeps folders of one process apart, and the random number those of test
    // processes running at the same time.
    path_ = fs::temp_directory_path() / ("kinetra-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing from the
    // destructor.
    fs::remove_all(path_, ignored);
}

// `name` may contain a subfolder, which must exist already, since opening a file for writing
// creates no folders.
fs::path TempDir::file(const std::string& name, const std::string& bytes) const {
    const fs::path path = path_ / name;
    writeBytes(path, bytes);
    return path;
}

std::string smallBvh(int frames) {
    std::string text =
        "HIERARCHY\n"
        "ROOT Hips\n"
        "{\n"
        "  OFFSET 0.0 0.0 0.0\n"
        "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
        "  JOINT Chest\n"
        "  {\n"
        "    OFFSET 0.0 5.0 0.0\n"
        "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "    End Site\n"
        "    {\n"
        "      OFFSET 0.0 1.5 0.0\n"
        "    }\n"
        "  }\n"
        "  JOINT Leg\n"
        "  {\n"
        "    OFFSET 1.0 -5.0 0.0\n"
        "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "    End Site\n"
        "    {\n"
        "      OFFSET 0.0 -4.0 0.0\n"
        "    }\n"
        "  }\n"
        "}\n"
        "MOTION\n"
        "Frames: " +
        std::to_string(frames) +
        "\n"
        "Frame Time: 0.0333333\n";
    // Each frame has 6 + 3 + 3 = 12 values, numbered on through the frames: the first runs from
    // 0.5 to 11.5, the second starts at 12.5. No value repeats, so a misplaced one shows.
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 12; ++c) text += std::to_string(f * 12 + c) + ".5" + (c == 11 ? "\n" : " ");
    }
    return text;
}

}  // namespace kinetra_test

#include "lex/lexer.h"
#include "parse/lexeme_parser.h"
#include "read_every_way.h"

namespace kinetra_test {

std::string parseBothWays(const std::string& text, OwnedRecord& record) {
    // Kept to verify that a failed parse leaves the record with the array it had.
    const float* before = record.data.getMotionData();
    const std::string reference = failureMessage([&] {
        Kinetra_DataObjects::BvhLexingData lexingData;
        Kinetra_DataAccess::lexText(text, &lexingData);
        Kinetra_DataAccess::parseLexemes(lexingData, &record.data);
    });
    if (!reference.empty()) {
        EXPECT_EQ(record.data.getMotionData(), before);
    }
    // Every other way, at a chunk size that varies with the text.
    const EveryWayOutcome everyWay = readEveryWay(text, 1 + text.size() % 29);
    // The chunk size is between 1 and 29: a text of 60 bytes is read in chunks of 1 + 60 % 29 = 3.
    EXPECT_EQ(everyWay.disagreement, "");
    // The caller's record, filled before or not, gets what a fresh one gets.
    EXPECT_EQ(everyWay.strict, reference.empty() ? describeOutcome(record.data) : "failure: " + reference)
        << "a read into a record that held data differs";
    return reference;
}

}  // namespace kinetra_test
