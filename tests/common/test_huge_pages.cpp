// The huge-page advice: the contents stay as they are, and on Linux the
// advised block's mapping is the one the kernel may back with huge pages
// (smaps' THPeligible), a block under 4 MB left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

TEST(HugePages, AdviceKeepsTheContents) {
    // Sizes below and above the 4 MB from which the advice is given, from
    // starts that are not on a page.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20, std::size_t{9} << 20}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> block(size + 7);
        for (std::size_t b = 0; b < block.size(); ++b) block[b] = static_cast<unsigned char>(b * 131 + 7);
        const std::vector<unsigned char> before = block;
        kinetra_common::adviseHugePages(block.data() + 3, size);
        EXPECT_EQ(block, before);
    }
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

std::string hugePageMode() {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(file, line);
    const auto open = line.find('['), close = line.find(']');
    return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// smaps' THPeligible of the mapping that holds `address`; -1 where it says
// none.
int hugePageEligible(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            return std::stoi(line.substr(12));
        }
    }
    return -1;
}

struct Mapping {
    explicit Mapping(std::size_t size)
        : size(size), data(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~Mapping() {
        if (data != MAP_FAILED) munmap(data, size);
    }
    std::size_t size;
    void* data;
};

TEST(HugePages, TheAdvisedBlockIsEligibleForHugePages) {
    if (hugePageMode() != "madvise") GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
    Mapping large(std::size_t{16} << 20), small(std::size_t{3} << 20);
    ASSERT_NE(large.data, MAP_FAILED);
    ASSERT_NE(small.data, MAP_FAILED);
    if (hugePageEligible(large.data) < 0) GTEST_SKIP() << "this kernel's smaps has no THPeligible";
    EXPECT_EQ(hugePageEligible(large.data), 0);
    auto* start = static_cast<unsigned char*>(large.data) + 100;
    kinetra_common::adviseHugePages(start, large.size - 200);
    // The middle of the block; its pages at either end are only partly its.
    EXPECT_EQ(hugePageEligible(start + (std::size_t{8} << 20)), 1);
    kinetra_common::adviseHugePages(small.data, small.size);
    EXPECT_EQ(hugePageEligible(small.data), 0);
}

#endif

}  // namespace
