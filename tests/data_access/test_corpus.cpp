// Real files: every corpus file read with BvhReader::read, its outcome
// pinned, and the one-pass read checked against lexText + parseLexemes on
// the corpus, the sample and thousands of generated variants.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_access/bvh_reader.h"
#include "input/text_mode.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhReader;
using kinetra_test::failureMessage;
using kinetra_test::OwnedRecord;

namespace {

namespace fs = std::filesystem;

// The counts are compared for accepted files alone; rejected ones carry zeros that are never
// looked at. `stride` is the number of floats in a frame, which equals the sum of the nodes'
// channels.
struct CorpusOutcome {
    std::size_t nodes;
    int stride, frames;
    std::string message;  // "" when accepted
};

// Outcome of every corpus file, by path under the corpus folder. Accepted
// files match the node, channel and frame counts their MANIFEST notes give.
const std::map<std::string, CorpusOutcome> corpusOutcomes = {
    {"3dmodelfiletest/ZombieHit.bvh", {77, 279, 61, ""}},
    {"3dmodelfiletest/run.bvh", {85, 210, 14, ""}},
    {"assimp/01_01.bvh", {0, 0, 0, "Lexing error at line 187."}},                          // ".0083333"
    {"axis-neuron-fakeserver/test.bvh", {72, 180, 2156, ""}},                              // CR LF
    {"bandai-namco/dataset-1_bow_active_001.bvh", {0, 0, 0, "Lexing error at line 42."}},  // exponent
    {"bandai-namco/dataset-2_raise-up-left-hand_active_067.bvh", {0, 0, 0, "Lexing error at line 42."}},
    {"bandai-namco/dataset-2_run_normal_014.bvh", {0, 0, 0, "Lexing error at line 42."}},
    {"bvh-python/test_freebvh.bvh", {0, 0, 0, "Lexing error at line 2."}},  // "mixamorig:Hips"
    {"bvh-python/test_mocapbank.bvh", {24, 60, 455, ""}},
    {"bvh-toolbox/walk01.bvh", {0, 0, 0, "Lexing error at line 120."}},  // exponent
    {"bvh_anim/test_simple.bvh", {0, 0, 0, "Lexing error at line 6."}},  // "JOINT End"
    {"bvhio/example.bvh", {23, 57, 2, ""}},
    {"bvhio/test.bvh", {0, 0, 0, "Lexing error at line 137."}},
    {"deep-motion-editing/angry_13_000.bvh", {38, 96, 140, ""}},
    {"deep-motion-editing/example.bvh", {0, 0, 0, "Lexing error at line 187."}},
    {"deep-motion-editing/rest.bvh", {38, 96, 1, ""}},
    {"efort-retarget/crawl.bvh", {0, 0, 0, "Lexing error at line 183."}},
    {"efort-retarget/t2.bvh", {0, 0, 0, "Lexing error at line 148."}},
    {"fairmotion/pfnn_hierarchy.bvh", {38, 96, 60, ""}},
    {"fairmotion/sinusoidal.bvh", {0, 0, 0, "Lexing error at line 18."}},  // joint without children
    {"genoview/Geno_bind.bvh", {0, 0, 0, "Lexing error at line 8."}},
    {"godot-vr-mocap/test.bvh", {0, 0, 0, "Lexing error at line 2."}},  // "__0"
    {"makehuman/dance1.bvh", {91, 228, 1, ""}},
    {"makehuman/face-poseunits.bvh", {0, 0, 0, "Lexing error at line 42."}},  // "levator02.L"
    {"makehuman/tpose.bvh", {0, 0, 0, "Lexing error at line 6."}},
    {"makehuman/zombieWalk1.bvh", {91, 228, 31, ""}},
    {"mass/kick.bvh", {0, 0, 0, "Lexing error at line 32."}},
    {"mass/run.bvh", {0, 0, 0, "Lexing error at line 47."}},
    {"pybvh/bvh_test2.bvh", {28, 72, 61, ""}},
    {"pybvh/cmu_12_01_walk.bvh", {0, 0, 0, "Lexing error at line 187."}},
    {"pybvh/full_precision_frame_time.bvh", {3, 9, 3, ""}},
    {"pybvh/rotation_first_root.bvh", {6, 15, 4, ""}},
    {"pymo/AV_8Walk_Meredith_HVHA_Rep1.bvh", {30, 72, 1064, ""}},
};

using kinetra_test::corpusKey;

// Pinned outcomes of the extra set's files that are not bundled, which a
// clone without the extra set does not read.
std::vector<std::string> unreadPinnedKeys(const std::vector<fs::path>& files) {
    // The keys that were read are collected first; the pinned ones not among them are then
    // returned in the map's sorted order.
    std::set<std::string> read;
    for (const fs::path& file : files) read.insert(corpusKey(file));
    std::vector<std::string> unread;
    for (const auto& [key, outcome] : corpusOutcomes) {
        if (read.count(key) == 0) unread.push_back(key);
    }
    return unread;
}

// Without the extra set the test is skipped, and the message names the pinned files that went
// unread, so that the gap shows in the log. With the set present, a pinned file that is not found
// is a failure.
TEST(Corpus, ExtraSetBesideTheRepository) {
    const auto unread = unreadPinnedKeys(kinetra_test::corpusFiles());
    if (!kinetra_test::extraCorpusAvailable()) {
        std::string names;
        for (const auto& key : unread) names += " " + key;
        GTEST_SKIP() << "no extra corpus at " << kinetra_test::extraCorpusDir().string() << "; not read:" << names;
    }
    // gtest evaluates the streamed part only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(unread.empty()) << unread.front();
}

// The bundled files are exactly those of the bundled manifest, each under a
// licence that lets this repository carry it.
TEST(Corpus, BundledFilesAreThoseOfTheManifest) {
    std::istringstream manifest(kinetra_test::readBytes(kinetra_test::bundledCorpusDir() / "MANIFEST.tsv"));
    std::string line;
    // Takes the header off the stream, so that the loop below starts at the first file's row.
    std::getline(manifest, line);
    // The comparison stops before the "bytes" column. The first five names are pinned because the
    // rows are read by position: field 4 is the licence and field 5 the size.
    EXPECT_EQ(line.substr(0, line.find("\tbytes")), "file\trepo\tpath\tcommit\tlicense");
    // Licences are compared as exact text, so another spelling of a permitted licence fails as
    // well.
    const std::set<std::string> permitted = {"MIT", "BSD-2-Clause", "BSD-3-Clause", "Apache-2.0", "CC0-1.0"};
    std::set<std::string> listed;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // Fatal, because fields 4 and 5 are indexed right below and a shorter row would be read
        // past its end.
        ASSERT_GE(fields.size(), 6u) << line;
        EXPECT_EQ(permitted.count(fields[4]), 1u) << fields[0] << ": " << fields[4];
        // The size is compared as text, which catches a file whose bytes changed, for instance
        // through converted line ends. A listed file that is absent makes file_size throw, which
        // also fails the test.
        EXPECT_EQ(std::to_string(fs::file_size(kinetra_test::bundledCorpusDir() / fields[0])), fields[5]) << fields[0];
        listed.insert(fields[0]);
    }
    std::set<std::string> bundled;
    for (const auto& entry : fs::recursive_directory_iterator(kinetra_test::bundledCorpusDir())) {
        // The folder also holds the manifest and the notice; the extension keeps them out of the
        // comparison.
        if (entry.path().extension() == ".bvh") bundled.insert(corpusKey(entry.path()));
    }
    // Comparing whole sets works in both directions: a file that the manifest does not list fails
    // just as a listed file that is not there.
    EXPECT_EQ(bundled, listed);
    const std::string notice = kinetra_test::readBytes(kinetra_test::bundledCorpusDir() / "NOTICE");
    // The blanks and the arrow around the key make it match as a whole: "run.bvh" alone would also
    // be found inside "mass/run.bvh".
    for (const auto& key : listed) EXPECT_NE(notice.find("  " + key + "  <- "), std::string::npos) << key;
}

TEST(Corpus, EveryFileHasItsPinnedOutcome) {
    const auto files = kinetra_test::corpusFiles();
    // The totals can agree only when the extra set is there. Together with the lookup in the loop
    // this catches a pinned file that was not read as well as a new file nobody pinned.
    if (kinetra_test::extraCorpusAvailable()) {
        EXPECT_EQ(files.size(), corpusOutcomes.size());
    }
    for (const fs::path& file : files) {
        const std::string key = corpusKey(file);
        SCOPED_TRACE(key);
        const auto expected = corpusOutcomes.find(key);
        // Fatal, since the end iterator must not be dereferenced below.
        ASSERT_NE(expected, corpusOutcomes.end()) << "a corpus file without a pinned outcome";
        OwnedRecord record;
        // The message is empty when the read succeeds, which is why accepted files are pinned with
        // "". One comparison therefore covers both acceptance and the exact refusal.
        const std::string message = failureMessage([&] { BvhReader::read(&record.data, file.string()); });
        EXPECT_EQ(message, expected->second.message);
        // A refused file has no counts to compare, and the remaining checks are for accepted ones.
        if (!message.empty()) continue;
        EXPECT_EQ(record->getNodes().size(), expected->second.nodes);
        EXPECT_EQ(record->getMotionDataStride(), expected->second.stride);
        EXPECT_EQ(record->getFrameCount(), expected->second.frames);
        // Ties the hierarchy to the motion: the channels summed over all nodes must fill exactly
        // one frame. For pybvh/full_precision_frame_time.bvh that is 9 channels over 3 nodes and a
        // stride of 9.
        int channels = 0;
        for (const auto& node : record->getNodes()) channels += node.channelCount;
        EXPECT_EQ(channels, record->getMotionDataStride());
    }
}

using W = Kinetra_DataAccess::BvhWarningKind;

// Has no message, unlike CorpusOutcome, because the tolerant dialect must accept the whole corpus.
struct TolerantOutcome {
    std::size_t nodes;
    int stride, frames;
    std::vector<W> warnings;  // kinds, in order of first occurrence
};

// Every corpus file reads in the tolerant dialect, needing these tolerances.
const std::map<std::string, TolerantOutcome> tolerantOutcomes = {
    {"3dmodelfiletest/ZombieHit.bvh", {77, 279, 61, {}}},
    {"3dmodelfiletest/run.bvh", {85, 210, 14, {}}},
    {"assimp/01_01.bvh", {38, 96, 2752, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"axis-neuron-fakeserver/test.bvh", {72, 180, 2156, {}}},
    {"bandai-namco/dataset-1_bow_active_001.bvh", {27, 132, 128, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"bandai-namco/dataset-2_raise-up-left-hand_active_067.bvh", {27, 132, 45, {W::ExponentOrLeadingPoint}}},
    {"bandai-namco/dataset-2_run_normal_014.bvh", {27, 132, 75, {W::ExponentOrLeadingPoint}}},
    {"bvh-python/test_freebvh.bvh", {70, 168, 69, {W::UnusualName}}},
    {"bvh-python/test_mocapbank.bvh", {24, 60, 455, {}}},
    {"bvh-toolbox/walk01.bvh", {24, 60, 101, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"bvh_anim/test_simple.bvh", {3, 9, 2, {W::UnusualName}}},
    {"bvhio/example.bvh", {23, 57, 2, {}}},
    {"bvhio/test.bvh", {27, 69, 194, {W::ExponentOrLeadingPoint}}},
    {"deep-motion-editing/angry_13_000.bvh", {38, 96, 140, {}}},
    {"deep-motion-editing/example.bvh", {38, 96, 278, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"deep-motion-editing/rest.bvh", {38, 96, 1, {}}},
    {"efort-retarget/crawl.bvh", {37, 93, 383, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"efort-retarget/t2.bvh", {30, 138, 383, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"fairmotion/pfnn_hierarchy.bvh", {38, 96, 60, {}}},
    {"fairmotion/sinusoidal.bvh", {4, 15, 120, {W::NoChildren}}},
    {"genoview/Geno_bind.bvh", {96, 450, 2, {W::ExponentOrLeadingPoint, W::IntegerForDecimal}}},
    {"godot-vr-mocap/test.bvh", {7, 18, 100, {W::UnusualName}}},
    {"makehuman/dance1.bvh", {91, 228, 1, {}}},
    {"makehuman/face-poseunits.bvh", {212, 492, 60, {W::UnusualName}}},
    {"makehuman/tpose.bvh", {222, 951, 1, {W::UnusualName}}},
    {"makehuman/zombieWalk1.bvh", {91, 228, 31, {}}},
    {"mass/kick.bvh", {58, 114, 231, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"mass/run.bvh", {58, 114, 66, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"pybvh/bvh_test2.bvh", {28, 72, 61, {}}},
    {"pybvh/cmu_12_01_walk.bvh", {38, 96, 524, {W::IntegerForDecimal, W::ExponentOrLeadingPoint}}},
    {"pybvh/full_precision_frame_time.bvh", {3, 9, 3, {}}},
    {"pybvh/rotation_first_root.bvh", {6, 15, 4, {}}},
    {"pymo/AV_8Walk_Meredith_HVHA_Rep1.bvh", {30, 72, 1064, {}}},
};

TEST(Corpus, EveryFileReadsTolerantWithItsPinnedOutcome) {
    const auto files = kinetra_test::corpusFiles();
    if (kinetra_test::extraCorpusAvailable()) {
        EXPECT_EQ(files.size(), tolerantOutcomes.size());
    }
    for (const fs::path& file : files) {
        const std::string key = corpusKey(file);
        SCOPED_TRACE(key);
        const auto expected = tolerantOutcomes.find(key);
        ASSERT_NE(expected, tolerantOutcomes.end()) << "a corpus file without a pinned tolerant outcome";
        OwnedRecord record;
        Kinetra_DataAccess::BvhReadReport report;
        // Fatal: after a failed read neither the record nor the report is worth comparing.
        ASSERT_EQ(failureMessage([&] {
                      BvhReader::read(&record.data, file.string(), Kinetra_DataAccess::BvhReadOptions{true}, &report);
                  }),
                  "");
        EXPECT_EQ(record->getNodes().size(), expected->second.nodes);
        EXPECT_EQ(record->getMotionDataStride(), expected->second.stride);
        EXPECT_EQ(record->getFrameCount(), expected->second.frames);
        // Only the kinds are pinned, not how often each occurs. The vectors are compared in order,
        // so genoview/Geno_bind.bvh, which meets an exponent or leading point before its first
        // integer, lists the two kinds the other way round from its neighbours.
        std::vector<W> kinds;
        for (const auto& warning : report.warnings) kinds.push_back(warning.kind);
        EXPECT_EQ(kinds, expected->second.warnings);
        // One entry for each node, so that the report can be indexed alongside the nodes.
        EXPECT_EQ(report.channelKinds.size(), record->getNodes().size());
        // Where the strict format accepts the file, the record is the strict one.
        OwnedRecord strict;
        // The tolerant dialect may only add to the strict one. For a file that both accept it must
        // give the same record and warn of nothing; a file that the strict format refuses leaves
        // nothing to compare.
        if (failureMessage([&] { BvhReader::read(&strict.data, file.string()); }).empty()) {
            EXPECT_EQ(kinetra_test::describeDifference(strict.data, record.data), "");
            EXPECT_TRUE(report.warnings.empty());
        }
    }
}

// read() against lexText + parseLexemes over the same loaded text.
void expectPathsAgree(const fs::path& file) {
    // Names the file in any failure reported below, as the callers loop over many.
    SCOPED_TRACE(file.string());
    OwnedRecord direct, reference;
    const std::string directMessage = failureMessage([&] { BvhReader::read(&direct.data, file.string()); });
    const std::string text = Kinetra_DataAccess::loadTextFile(file.string());
    // The messages must match for refused files too, so both paths have to stop at the same fault
    // and the same line.
    EXPECT_EQ(kinetra_test::parseBothWays(text, reference), directMessage);
    // Not limited to successful reads: after a failure the two records are compared as well, so
    // both paths must also leave the same state behind.
    EXPECT_EQ(kinetra_test::describeDifference(direct.data, reference.data), "");
}

// The sample in the examples folder is added by hand because it is not part of the corpus.
TEST(Equivalence, CorpusAndSampleReadTheSameBothWays) {
    auto files = kinetra_test::corpusFiles();
    files.push_back(kinetra_test::sourceDir() / "examples" / "walk_sample.bvh");
    for (const fs::path& file : files) expectPathsAgree(file);
}

// Splits a text into lexeme-like words and the separators around them.
std::vector<std::string> words(const std::string& text) {
    // Cuts the text wherever it changes between separators and other characters, so words and runs
    // of separators alternate and nothing is lost. "A  1\n" becomes "A", two blanks, "1" and a
    // newline. A carriage return does not count as a separator and stays with its word.
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        const bool separator = c == ' ' || c == '\n' || c == '\t';
        // An empty `current` counts as a word here. A text that starts with a blank therefore
        // comes in at once with nothing collected, which is why the push below is guarded.
        if (separator !=
            (!current.empty() && (current.back() == ' ' || current.back() == '\n' || current.back() == '\t'))) {
            if (!current.empty()) pieces.push_back(current);
            current.clear();
        }
        current += c;
    }
    // The last piece has no change after it to push it, so it is added here.
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

// The reverse of words(): as the separators were kept as pieces, joining an unchanged list gives
// back the very same text.
std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) text += piece;
    return text;
}

TEST(Equivalence, GeneratedVariantsReadTheSameBothWays) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a variant
    // number reported by a failure leads to the same text on the next run.
    std::mt19937 random(20261222);
    const std::string sample = kinetra_test::readBytes(kinetra_test::sourceDir() / "examples" / "walk_sample.bvh");
    const std::vector<std::string> bases = {kinetra_test::smallBvh(2), kinetra_test::smallBvh(0), sample};
    // Characters the format gives a meaning to, a few digits and letters, white space, and two
    // bytes from outside printable ASCII.
    const std::string bytePool = "{}:._-+0123456789aZ \n\t\r\x01\x80";
    int accepted = 0, rejected = 0;
    for (int variant = 0; variant < 4000; ++variant) {
        const std::string& base = bases[static_cast<std::size_t>(variant) % bases.size()];
        std::vector<std::string> pieces = words(base);
        // The piece may be a word or a run of separators; deleting a run glues its neighbours
        // together. The index is drawn for every variant although three of the six changes use it:
        // drawing it only there would shift the sequence and alter all later variants.
        const std::size_t i = random() % pieces.size();
        std::string text;
        switch (variant % 6) {
        case 0:  // a word deleted
            pieces.erase(pieces.begin() + static_cast<long>(i));
            text = joined(pieces);
            break;
        case 1:  // a word doubled
            // The inserted value is an element of the same vector, which insert permits for a
            // single value. The doubled word has no blank between its copies, so "Hips" becomes
            // "HipsHips".
            pieces.insert(pieces.begin() + static_cast<long>(i), pieces[i]);
            text = joined(pieces);
            break;
        case 2:  // two words swapped
            // Words and separators alternate, so the piece two places on is of the same sort:
            // words trade places with words and the blanks between them stay. Within two pieces of
            // the end nothing is swapped.
            if (i + 2 < pieces.size()) std::swap(pieces[i], pieces[i + 2]);
            text = joined(pieces);
            break;
        case 3:  // one byte changed
            text = base;
            // The drawn byte can equal the one it replaces, which leaves the text as it was; that
            // variant is still a valid comparison.
            text[random() % text.size()] = bytePool[random() % bytePool.size()];
            break;
        case 4:  // one motion value removed
            text = base;
            text.erase(text.rfind(' '), 5);
            break;
        default:  // one motion value added
            text = base;
            text.insert(text.rfind(' ') + 1, std::to_string(random() % 100) + ".25 ");
            break;
        }
        // A fresh record for each variant, so that nothing left by an earlier one can hide a
        // difference.
        OwnedRecord record;
        (kinetra_test::parseBothWays(text, record).empty() ? accepted : rejected)++;
        // Stops at the first variant that fails and prints its text, instead of repeating the
        // failure for thousands of others.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "variant " << variant << ":\n" << text;
            return;
        }
    }
    // The two reads would agree trivially if nearly all variants were refused early, or if hardly
    // any were. These floors, far below the 4000 variants, keep both outcomes in the test.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 1000);
}

// Reads of different records on 8 threads at once give what sequential
// reads give.
TEST(Concurrency, ParallelReadsEqualSequentialReads) {
    std::vector<fs::path> files = kinetra_test::corpusFiles();
    files.push_back(kinetra_test::sourceDir() / "examples" / "walk_sample.bvh");
    // Filled completely before the first thread starts. The threads only read these results, so
    // they need no lock.
    std::vector<OwnedRecord> sequential(files.size());
    std::vector<std::string> sequentialMessages(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        sequentialMessages[i] = failureMessage([&] { BvhReader::read(&sequential[i].data, files[i].string()); });
    }
    constexpr int threadCount = 8;
    // One list per thread, sized beforehand: each thread writes to its own element, and the
    // expectations are left to the main thread.
    std::vector<std::vector<std::string>> differences(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop changes it while earlier threads are running.
        // The rest is captured by reference and outlives the threads, which are joined before the
        // test ends.
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < files.size(); ++k) {
                // Each thread goes through all the files but starts three further on than the one
                // before, wrapping at the end: thread 2 begins at file 6. Different files are thus
                // read side by side, not just the same one eight times.
                const std::size_t i = (k + static_cast<std::size_t>(t) * 3) % files.size();
                OwnedRecord record;
                const std::string message = failureMessage([&] { BvhReader::read(&record.data, files[i].string()); });
                if (message != sequentialMessages[i] ||
                    !kinetra_test::describeDifference(record.data, sequential[i].data).empty()) {
                    differences[static_cast<std::size_t>(t)].push_back(files[i].string());
                }
            }
        });
    }
    // The lists may be read only after the joins, which make the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    for (const auto& list : differences) EXPECT_TRUE(list.empty()) << list.front();
}

}  // namespace
