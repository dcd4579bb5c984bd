// The GLB container: a 12-byte header ("glTF", version 2, the whole
// length), a JSON chunk and a BIN chunk, each an 8-byte header (its length,
// its type) and its bytes padded to a multiple of 4 (the JSON with spaces,
// the binary with zeros); every number little-endian.
#include "gltf_export/glb_container.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "interchange/gltf_failure.h"

namespace Kinetra_Interchange {
namespace gltf_export {

namespace {

constexpr std::uint32_t jsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t binChunk = 0x004E4942;   // "BIN\0"

void appendWord(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::size_t paddingTo4(std::size_t size) { return (4 - size % 4) % 4; }

[[noreturn]] void serialiserFailed() { throw GltfError(GltfErrorKind::WriteFailed, "the glTF serialiser failed"); }

// tinygltf's JSON of the model as its GLB writer makes it, the first
// buffer's byteLength that of `binarySize`.
std::string glbJson(const tinygltf::Model& model, std::size_t binarySize, bool hasBinary) {
    // tinygltf writes a GLB of the model without the buffer's bytes: its
    // JSON chunk is the JSON, with a byteLength of 0 for the buffer.
    std::ostringstream glb;
    tinygltf::TinyGLTF serialiser;
    if (!serialiser.WriteGltfSceneToStream(&model, glb, false, true)) serialiserFailed();
    const std::string written = glb.str();
    if (written.size() < 20) serialiserFailed();
    std::size_t length = 0;
    for (int b = 3; b >= 0; --b) length = length * 256 + static_cast<unsigned char>(written[12 + b]);
    if (20 + length > written.size()) serialiserFailed();
    std::string json = written.substr(20, length);
    while (!json.empty() && json.back() == ' ') json.pop_back();
    if (!hasBinary) return json;
    // nlohmann-json writes what it reads back the same (its objects keep
    // their keys sorted, its numbers the shortest text that reads back),
    // as tinygltf's own dump of the same document.
    nlohmann::json document = nlohmann::json::parse(json);
    document["buffers"][0]["byteLength"] = binarySize;
    return document.dump();
}

}  // namespace

GlbParts glbParts(GltfDocument&& document) {
    GlbParts parts;
    tinygltf::Model& model = document.model;
    const bool hasBinary = !model.buffers.empty() && model.buffers[0].uri.empty();
    if (hasBinary) {
        parts.binary = std::move(model.buffers[0].data);
        parts.keys = std::move(document.keys);
        parts.keySize = document.keySize;
    }
    const std::size_t binarySize = parts.binary.size() + parts.keySize;
    const std::string json = glbJson(model, binarySize, hasBinary && binarySize);
    const std::size_t jsonPadding = paddingTo4(json.size());
    parts.padding = paddingTo4(binarySize);
    const std::size_t binChunkSize = binarySize ? 8 + binarySize + parts.padding : 0;
    const std::uint64_t total = 12 + 8 + json.size() + jsonPadding + binChunkSize;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw GltfError(GltfErrorKind::WriteFailed,
                        "the GLB would be " + std::to_string(total) + " bytes, past the 4 GB a GLB can hold");
    }
    parts.front.reserve(28 + json.size() + jsonPadding);
    parts.front += "glTF";
    appendWord(parts.front, 2);
    appendWord(parts.front, total);
    appendWord(parts.front, json.size() + jsonPadding);
    appendWord(parts.front, jsonChunk);
    parts.front += json;
    parts.front.append(jsonPadding, ' ');
    if (binarySize) {
        appendWord(parts.front, binarySize + parts.padding);
        appendWord(parts.front, binChunk);
    }
    return parts;
}

}  // namespace gltf_export
}  // namespace Kinetra_Interchange
