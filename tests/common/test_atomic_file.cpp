// The atomic output file: modes and owners, links, long names, failures,
// and the temporary files an interruption leaves.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "data_access/bvh_reader.h"
#include "data_access/bvh_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kinetra_common::AtomicFile;
using kinetra_test::readBytes;
using kinetra_test::TempDir;

// Directory iteration has no defined order, so the names are sorted to let callers compare them
// with a fixed list. Each kind of entry is listed, links and subfolders included, so a temporary
// file left behind makes an exact comparison fail.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs one full cycle of open, write and commit. The size comes from the string, so no terminating
// zero reaches the file.
void writeWhole(const fs::path& target, const std::string& text) {
    AtomicFile file(target.string());
    file.write(text.data(), text.size());
    file.commit();
}

#ifndef _WIN32
// The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits. A
// failed stat is recorded without stopping the test, and the zeroed struct then gives mode 0.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Sets the umask for a scope.
class Umask {
public:
    // The umask belongs to the whole process, and setting it returns the old value, which the
    // destructor puts back.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// A new file should get 0666 without the umask's bits: 0666 with 022 gives 0644, with 077 gives
// 0600. An existing target's mode ignores the umask, so 0755 stays 0755 even under 077.
TEST(AtomicFile, NewFileGetsTheUmasksModeAndAnExistingOneKeepsItsOwn) {
    const struct Case {
        mode_t umask;
        int existing;  // the target's mode before, or -1 for no target
        unsigned expected;
    } cases[] = {
        {022, -1, 0644}, {077, -1, 0600}, {0, -1, 0666}, {022, 0640, 0640}, {077, 0755, 0755}, {0, 0600, 0600},
    };
    for (const Case& c : cases) {
        // The trace prints modes in decimal, so umask 022 shows as 18 and mode 0640 as 416.
        SCOPED_TRACE("umask " + std::to_string(c.umask) + ", mode before " + std::to_string(c.existing));
        const TempDir dir;
        const fs::path target = dir.path() / "out.bvh";
        if (c.existing >= 0) {
            kinetra_test::writeBytes(target, "earlier");
            // Unlike file creation, chmod is not filtered by the umask, so the target starts with
            // exactly the mode in the table.
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const Umask mask(c.umask);
        writeWhole(target, "new text");
        EXPECT_EQ(readBytes(target), "new text");
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bvh"});
    }
}

TEST(AtomicFile, ExistingTargetKeepsItsOwnerAndGroup) {
    const TempDir dir;
    const fs::path target = dir.file("out.bvh", "earlier");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    // A group of the process's other than the file's, where there is one.
    gid_t groups[64];
    // On failure the count is -1 and the loop does not run. The test then goes on with the group
    // the file already has.
    const int count = ::getgroups(64, groups);
    for (int g = 0; g < count; ++g) {
        // An owner id of -1 tells chown to leave the owner alone. The loop stops at the first
        // group the system accepts.
        if (groups[g] != before.st_gid && ::chown(target.c_str(), static_cast<uid_t>(-1), groups[g]) == 0) break;
    }
    // Read again because the loop may have changed the group, and the comparison below needs the
    // state just before the write.
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    writeWhole(target, "new text");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST(AtomicFile, LinkStaysAndTheFileItNamesIsReplacedBesideIt) {
    const TempDir dir;
    fs::create_directories(dir.path() / "real");
    const fs::path named = dir.file("real/take.bvh", "earlier");
    ASSERT_EQ(::chmod(named.c_str(), 0640), 0);
    fs::create_directories(dir.path() / "links");
    const fs::path link = dir.path() / "links" / "take.bvh";
    // A relative link resolves from the folder holding it, so this one leads from links up and
    // into real, whatever the working directory is.
    fs::create_symlink(fs::path("..") / "real" / "take.bvh", link);
    writeWhole(link, "new text");
    // is_symlink looks at the link itself. Had the commit renamed over the link, a regular file
    // would stand here.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(named), "new text");
    EXPECT_EQ(modeOf(named), 0640u);
    EXPECT_EQ(namesIn(dir.path() / "real"), std::vector<std::string>{"take.bvh"});
    EXPECT_EQ(namesIn(dir.path() / "links"), std::vector<std::string>{"take.bvh"});
    // A link to a file not there yet: the file is made, the link stays.
    const fs::path dangling = dir.path() / "links" / "later.bvh";
    fs::create_symlink(fs::path("..") / "real" / "later.bvh", dangling);
    writeWhole(dangling, "later");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readBytes(dir.path() / "real" / "later.bvh"), "later");
}

// The temporary files a signal finds are removed, the process ends by the
// signal, and files already committed stay.
TEST(AtomicFile, SignalsRemoveTheTemporaryFilesAndEndTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const TempDir dir;
        const fs::path target = dir.file("out.bvh", "earlier");
        // The signal must end a process, so a child takes it and the parent stays alive to inspect
        // the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kinetra_common::removeTemporariesOnSignals();
            writeWhole(dir.path() / "done.bvh", "complete");
            // Two files are open at once, one over an existing target and one for a new name, so
            // the cleanup has to cover more than a single temporary.
            AtomicFile first(target.string()), second((dir.path() / "new.bvh").string());
            first.write("partial", 7);
            second.write("partial", 7);
            ::raise(signal);
            ::_exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that reached _exit(0) would count as exited, not signaled, and fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into separate macro arguments.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"done.bvh", "out.bvh"}));
        EXPECT_EQ(readBytes(target), "earlier");
    }
}
#endif

TEST(AtomicFile, FailuresAndUncommittedFilesLeaveTheTargetAsItWas) {
    const TempDir dir;
    const fs::path target = dir.file("out.bvh", "earlier");
    {
        // This file leaves its scope without a commit, so the destructor has to remove the
        // temporary. Its folder must be the target's, since a rename is atomic only within one
        // file system.
        AtomicFile file(target.string());
        file.write("partial", 7);
        EXPECT_EQ(fs::path(file.temporary()).parent_path(), target.parent_path());
    }
    EXPECT_EQ(readBytes(target), "earlier");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bvh"});
    {
        AtomicFile file(target.string());
        file.write("partial", 7);
        file.discard();
        // Checked while the object still exists, so the removal is the work of discard and not of
        // the destructor.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bvh"});
    }
    const struct Case {
        fs::path target;
        int error;
    } cases[] = {
        {dir.path() / "no" / "such" / "folder.bvh", ENOENT}, {dir.path(), EISDIR},  // refused before a byte is written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        try {
            AtomicFile file(c.target.string());
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& failure) {
            // Error codes are equal only if both number and category match, so the same number in
            // the system category would fail.
            EXPECT_EQ(failure.code(), std::error_code(c.error, std::generic_category()));
            EXPECT_NE(std::string(failure.what()).find(c.target.string()), std::string::npos) << failure.what();
        }
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bvh"});
}

// Names as long as a file system allows (255 bytes) are written: the
// temporary name does not grow with the target's.
TEST(AtomicFile, NamesUpToTheLongestAFolderTakesAreWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows limits a whole path to 260 characters: no 255-byte name fits in a temporary folder";
#endif
    const TempDir dir;
    kinetra_test::OwnedRecord record;
    Kinetra_DataAccess::BvhReadReport report;
    // Reading a small file supplies the record and the channel kinds that the writer needs in the
    // loop below.
    Kinetra_DataAccess::BvhReader::read(&record.data, dir.file("in.bvh", kinetra_test::smallBvh(2)).string(), {},
                                        &report);
    // Both ends are included. Adding 18 bytes to a name of 238 would already give 256, one over
    // the limit, while the short temporary name checked below stays at 32 or less at each length.
    for (std::size_t length = 238; length <= 255; ++length) {
        SCOPED_TRACE(length);
        // Four characters go to the extension: length 255 is 251 times n plus ".bvh".
        const fs::path target = dir.path() / (std::string(length - 4, 'n') + ".bvh");
        writeWhole(target, "text");
        EXPECT_EQ(readBytes(target), "text");
        // Opened only to look at the temporary's name, then discarded so that the text just
        // written stays in place for the writer to replace.
        AtomicFile file(target.string());
        EXPECT_LE(fs::path(file.temporary()).filename().string().size(), 32u) << file.temporary();
        file.discard();
        // The library's writer, through the same file.
        EXPECT_NO_THROW(Kinetra_DataAccess::BvhWriter::write(record.data, report.channelKinds, target.string()));
        // Each length starts without a target, and the final listing can expect the input file
        // alone.
        fs::remove(target);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"in.bvh"});
}

}  // namespace
