/*
 * Creates, writes, closes and renames in that order; a failure after the creation removes the
 * temporary file before its message is returned.
 */
#include "output_file.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace kinetra_tool {

std::string writeWholeFile(const std::string& path, const std::string& content) {
    namespace fs = std::filesystem;
    // A random suffix, so that two runs writing the same output don't share a temporary file.
    std::random_device random;
    const fs::path target(path);
    // Kept in the target's own directory, because a rename cannot cross file systems.
    const fs::path temporary = fs::path(path + ".partial-" + std::to_string(random()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot create '" + temporary.string() + "'";
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closed before the test below, since buffered bytes may reach the disk only now and a
        // full disk would otherwise go unnoticed.
        out.close();
        if (!out) {
            // The error-code overload doesn't throw, so a failed clean-up cannot replace the error
            // being reported.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return "cannot write '" + temporary.string() + "'";
        }
    }
    std::error_code failure;
    fs::rename(temporary, target, failure);
    if (failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot rename '" + temporary.string() + "' to '" + target.string() + "': " + failure.message();
    }
    return "";
}

}  // namespace kinetra_tool
