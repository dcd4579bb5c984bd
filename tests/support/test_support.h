// Helpers shared by the unit tests.
#ifndef KINETRA_TEST_TEST_SUPPORT_H
#define KINETRA_TEST_TEST_SUPPORT_H

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data_objects/bvh_data.h"
#include "input/owned_read.h"

namespace kinetra_test {

// Runs `action` and returns the message of the failure it throws as a
// std::exception*, which the shared helper takes over and deletes; "" when
// nothing is thrown.
inline std::string failureMessage(const std::function<void()>& action) {
    try {
        Kinetra_DataAccess::readOwned(
            [&](Kinetra_DataObjects::BvhData*, Kinetra_DataAccess::BvhReadReport*) { action(); });
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        return failure.what();
    }
    return "";
}

// A BvhData that releases its motion array.
struct OwnedRecord {
    Kinetra_DataObjects::BvhData data;
    OwnedRecord() = default;
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
    ~OwnedRecord() { delete[] data.getMotionData(); }
    Kinetra_DataObjects::BvhData* operator->() { return &data; }
};

// Equality of every field of two nodes, all 81 bytes of the name included.
bool sameNode(const Kinetra_DataObjects::BvhHierarchyNode& a, const Kinetra_DataObjects::BvhHierarchyNode& b);

// Field-by-field equality of two records, motion values included (compared
// bit for bit). Returns a description of the first difference, or "".
std::string describeDifference(const Kinetra_DataObjects::BvhData& a, const Kinetra_DataObjects::BvhData& b);

// The repository's root folder.
std::filesystem::path sourceDir();
// The real files the repository carries (tests/data/corpus), and the extra
// set that may sit beside the repository (../shared/corpus).
std::filesystem::path bundledCorpusDir();
std::filesystem::path extraCorpusDir();
bool extraCorpusAvailable();
// The corpus files, sorted by key: every bundled file, and the extra set's
// files whose key (path under their folder) is not bundled.
std::vector<std::filesystem::path> corpusFiles();
// A corpus file's path under its corpus folder: "bvhio/example.bvh".
std::string corpusKey(const std::filesystem::path& file);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed on exit.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// A small valid BVH text: one root with 6 channels and two joints with 3
// channels each, each with an end site; `frames` frames of motion.
std::string smallBvh(int frames = 2);

}  // namespace kinetra_test

#endif  // KINETRA_TEST_TEST_SUPPORT_H

namespace kinetra_test {

// Parses `text` with lexText + parseLexemes into `record`, checks that
// every other way of reading it (readEveryWay) gives the same record or the
// same message, and returns the message ("" on success).
std::string parseBothWays(const std::string& text, OwnedRecord& record);

}  // namespace kinetra_test
