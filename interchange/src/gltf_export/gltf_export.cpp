// writeGltf and gltfBinary: the document of gltf_model.cpp, its JSON
// serialised by tinygltf, as a GLB (glb_container.cpp) into memory or
// through an atomic file, or as a .gltf and its .bin through atomic files.
#include "interchange/gltf_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/huge_pages.h"
#include "gltf_export/glb_container.h"
#include "gltf_export/gltf_model.h"
#include "gltf_export/json_names.h"

namespace Kinetra_Interchange {

namespace {

// A stream buffer that writes to an atomic file in blocks.
class AtomicFileBuffer : public std::streambuf {
public:
    // The put area is the whole 64 KiB block (1 << 16 = 65536 bytes). Nothing is flushed on
    // destruction, so whoever uses the buffer must flush it before letting it go.
    explicit AtomicFileBuffer(kinetra_common::AtomicFile& file) : file_(file), block_(1 << 16) {
        setp(block_.data(), block_.data() + block_.size());
    }
    // Writes what is held; the atomic file throws std::system_error.
    void flushBlock() {
        // What lies between pbase() and pptr() was put since the last flush. An empty block makes
        // no write, so flushing twice in a row does nothing the second time.
        const auto held = static_cast<std::size_t>(pptr() - pbase());
        if (held) file_.write(pbase(), held);
        // Counted after the write, so that a write that threw adds nothing to the total.
        written_ += held;
        setp(block_.data(), block_.data() + block_.size());
    }

protected:
    // Reached when the block is full: emptying it leaves room for `c`, which becomes the first
    // byte of the next block. An eof argument carries no byte, and not_eof keeps the result from
    // reading as a failure.
    int_type overflow(int_type c) override {
        flushBlock();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // A run of 65536 bytes or more skips the block, but what the block holds has to go out first
    // or the file would get its bytes out of order. Shorter runs are gathered by the base class,
    // which calls overflow as the block fills.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count >= static_cast<std::streamsize>(block_.size())) {
            flushBlock();
            file_.write(bytes, static_cast<std::size_t>(count));
            written_ += static_cast<std::size_t>(count);
            return count;
        }
        return std::streambuf::xsputn(bytes, count);
    }
    int sync() override {
        flushBlock();
        return 0;
    }

public:
    std::size_t written() const { return written_; }

private:
    std::size_t written_ = 0;
    kinetra_common::AtomicFile& file_;
    std::vector<char> block_;
};

[[noreturn]] void writeFailed(const std::string& path, const std::string& reason) {
    throw GltfError(GltfErrorKind::WriteFailed, "cannot write " + path + ": " + reason);
}

// Serialises through `write`, which gets a stream that throws on failure;
// any failure becomes GltfError WriteFailed naming `path`. Returns the
// bytes written.
template <typename Write>
std::size_t throughAtomicFile(const std::string& path, kinetra_common::AtomicFile& file, Write write) {
    // The order of the handlers matters: std::ios::failure derives from std::system_error, so the
    // stream's own failures must be caught first to be reported with their own text.
    try {
        AtomicFileBuffer block(file);
        std::ostream stream(&block);
        // With badbit in the mask the stream rethrows what its buffer threw, so the atomic file's
        // std::system_error reaches the handler below instead of turning into a silent bad state.
        stream.exceptions(std::ios::badbit | std::ios::failbit);
        if (!write(stream)) writeFailed(path, "the glTF serialiser failed");
        // Without a flush the last partly filled block would be lost. The file is written but not
        // committed here; that is left to the caller.
        stream.flush();
        block.flushBlock();
        return block.written();
    } catch (const std::ios::failure& error) {
        writeFailed(path, error.what());
    } catch (const std::system_error& error) {
        writeFailed(path, error.code().message());
    }
}

// Bytes written in steps, so that the write-back of each starts while the
// next is written.
void writeInSteps(kinetra_common::AtomicFile& file, const unsigned char* bytes, std::size_t size) {
    // Steps of 4 MiB: 10 MiB go out as 4, 4 and 2. A size of 0 makes no write, so `bytes` may then
    // be null, as the keys of a document without animation are.
    constexpr std::size_t step = std::size_t{4} << 20;
    for (std::size_t at = 0; at < size; at += step) {
        file.write(reinterpret_cast<const char*>(bytes) + at, std::min(step, size - at));
    }
}

// The extension in lower case with its dot, or "" where the last dot belongs to a folder:
// "out/Walk.GLB" gives ".glb", "take.1/walk" gives "".
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::unique_ptr<kinetra_common::AtomicFile> openAtomic(const std::string& path) {
    try {
        return std::make_unique<kinetra_common::AtomicFile>(path);
    } catch (const std::system_error& error) {
        writeFailed(path, error.code().message());
    }
}

void commit(kinetra_common::AtomicFile& file, const std::string& path) {
    try {
        file.commit();
    } catch (const std::system_error& error) {
        writeFailed(path, error.code().message());
    }
}

}  // namespace

std::vector<unsigned char> gltfBinary(const Kinetra_DataAccess::BvhFile& file, const GltfExportOptions& options,
                                      GltfExportReport* report) {
    GltfExportReport local;
    // The report is filled in any case, so a caller that passes null costs no special cases
    // further down.
    GltfExportReport& filled = report ? *report : local;
    const gltf_export::GlbParts parts = gltf_export::glbParts(gltf_export::buildDocument(file, options, filled));
    std::vector<unsigned char> bytes;
    // One allocation of the final size: the inserts below never move the bytes, and the advice on
    // huge pages is given before the memory is first written.
    bytes.reserve(parts.size());
    kinetra_common::adviseHugePages(bytes.data(), bytes.capacity());
    // The order of GlbParts: front, binary, keys, padding. The chunk lengths are already inside
    // `front`, so nothing may be added or left out here.
    bytes.insert(bytes.end(), parts.front.begin(), parts.front.end());
    bytes.insert(bytes.end(), parts.binary.begin(), parts.binary.end());
    bytes.insert(bytes.end(), parts.keys.get(), parts.keys.get() + parts.keySize);
    bytes.resize(bytes.size() + parts.padding, 0);
    filled.bytes = bytes.size();
    return bytes;
}

GltfExportReport writeGltf(const Kinetra_DataAccess::BvhFile& file, const std::string& path,
                           const GltfExportOptions& options) {
    // The name is checked before the document is built, so a wrong extension costs no work and
    // touches no file.
    const std::string extension = lowerExtension(path);
    if (extension != ".glb" && extension != ".gltf") {
        throw GltfError(GltfErrorKind::InvalidOption, path + ": the output's name must end in .glb or .gltf");
    }
    GltfExportReport report;
    gltf_export::GltfDocument document = gltf_export::buildDocument(file, options, report);
    if (extension == ".glb") {
        const gltf_export::GlbParts parts = gltf_export::glbParts(std::move(document));
        auto output = openAtomic(path);
        try {
            output->write(parts.front.data(), parts.front.size());
            writeInSteps(*output, parts.binary.data(), parts.binary.size());
            writeInSteps(*output, parts.keys.get(), parts.keySize);
            // The padding fills up to a multiple of 4, so three zeros are the most it can take.
            const char zeros[3] = {0, 0, 0};
            output->write(zeros, parts.padding);
        } catch (const std::system_error& error) {
            writeFailed(path, error.code().message());
        }
        commit(*output, path);
        report.bytes = parts.size();
        return report;
    }
    // .gltf: the buffer goes to <stem>.bin beside it, its uri the .bin's
    // name; tinygltf writes the JSON of a buffer without bytes, which gets
    // the .bin's length and uri here.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The lower-cased extension is as long as the one in the path, so its size can be cut off the
    // end: "out/Walk.glTF" gives folder "out/", stem "Walk" and "out/Walk.bin".
    const std::string stem = path.substr(folder.size(), path.size() - folder.size() - extension.size());
    const std::string binPath = folder + stem + ".bin";
    tinygltf::Model& model = document.model;
    // Taken while the bytes are still in the document; the move below empties the buffer, which
    // keeps the serialiser from embedding them in the JSON.
    const std::size_t binarySize = document.bufferSize();
    std::vector<unsigned char> binary;
    if (!model.buffers.empty()) binary = std::move(model.buffers[0].data);
    std::ostringstream json;
    tinygltf::TinyGLTF serialiser;
    if (!serialiser.WriteGltfSceneToStream(&model, json, false, false)) {
        throw GltfError(GltfErrorKind::WriteFailed, "the glTF serialiser failed");
    }
    nlohmann::json tree = nlohmann::json::parse(json.str());
    if (!model.buffers.empty()) {
        tree["buffers"][0]["byteLength"] = binarySize;
        tree["buffers"][0]["uri"] = gltf_export::uriOfFileName(stem + ".bin");
    }
    const std::string text = tree.dump(2) + "\n";

    std::unique_ptr<kinetra_common::AtomicFile> binOutput;
    if (!model.buffers.empty()) {
        binOutput = openAtomic(binPath);
        try {
            writeInSteps(*binOutput, binary.data(), binary.size());
            writeInSteps(*binOutput, document.keys.get(), document.keySize);
        } catch (const std::system_error& error) {
            writeFailed(binPath, error.code().message());
        }
    }
    auto output = openAtomic(path);
    // The lambda can return true at once, because the stream throws on a failed write.
    throughAtomicFile(path, *output, [&](std::ostream& stream) {
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        return true;
    });
    // Both files are fully written before either is committed, and the .bin goes first: if its
    // commit fails, no new .gltf appears that names it.
    if (binOutput) commit(*binOutput, binPath);
    commit(*output, path);
    report.bytes = text.size() + binarySize;
    return report;
}

}  // namespace Kinetra_Interchange
