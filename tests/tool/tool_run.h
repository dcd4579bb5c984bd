// Runs the built kinetra-bvh (KINETRA_TOOL_PATH) as a user's shell would,
// for the command tests: its exit status and what it wrote on stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace kinetra_test {

struct ToolRun {
    int status;  // the exit status, or -1 where the tool did not exit
    std::string err;
};

// `kinetra-bvh ARGUMENTS` (shell words, quoted by the caller), with no
// standard input and its standard output discarded.
inline ToolRun runTool(const std::string& arguments) {
    TempDir dir;
    const auto err = dir.path() / "err";
    const std::string command =
        std::string("'") + KINETRA_TOOL_PATH + "' " + arguments + " 2>'" + err.string() + "' </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(err)};
}

// A path as one shell word.
inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace kinetra_test
