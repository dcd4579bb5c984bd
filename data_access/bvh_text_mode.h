// Loading a file's text as a Windows text-mode read delivers it. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H
#define KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace Kinetra_DataAccess {

// Translates raw bytes block by block: CR LF becomes LF, a CR not followed
// by LF stays, the first 0x1A ends the data, every other byte is kept. A CR
// LF pair split across two blocks still becomes one LF.
class TextModeTranslator {
public:
    // Appends the translation of `block` to `text`. Returns false once the
    // end mark 0x1A has been met; everything from it on is dropped.
    bool translate(const char* block, std::size_t size, std::string& text);
    // Completes the text at the end of the data (a CR held back at the end
    // of the last block is delivered).
    void finish(std::string& text);

private:
    bool pendingCarriageReturn_ = false;
    bool ended_ = false;
};

// The whole translation of `bytes`, in one block.
std::string translateTextMode(std::string_view bytes);

// The size of the blocks that loadTextFile reads.
constexpr std::size_t textModeBlockSize = std::size_t{1} << 18;

// Reads the file as text mode delivers it. A file that cannot be opened for
// reading, a directory included, throws "Failed to open file:  '<name>'.".
std::string loadTextFile(const std::string& fileName);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_TEXT_MODE_H
