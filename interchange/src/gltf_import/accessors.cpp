/*
 * Turns one accessor of a parsed glTF model into a flat list of doubles, or throws a GltfError
 * whose message says what was being read. The path goes from accessor to buffer view to buffer,
 * with each index checked before it is followed. All elements are shown to lie inside the view
 * before the result is sized or a byte is read. The order of the checks matters, since later ones
 * subtract and divide by values that earlier ones have bounded. Nothing is kept between calls.
 */
#include "gltf_import/accessors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Kinetra_Interchange {
namespace gltf_import {

void fail(GltfErrorKind kind, const std::string& message) { throw GltfError(kind, message); }

namespace {

int componentsOf(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// Serves the error message alone, so it names the types an AccessorShape asks for and lumps the
// rest together.
const char* typeName(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return "SCALAR";
    case TINYGLTF_TYPE_VEC3: return "VEC3";
    case TINYGLTF_TYPE_VEC4: return "VEC4";
    default: return "another type";
    }
}

// A size of 0 marks a component type that is not read; readAccessor refuses it before the size
// enters any arithmetic.
int componentBytes(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// One component at `at`, normalized where it is an integer.
double component(const unsigned char* at, int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        std::int8_t v;
        std::memcpy(&v, at, 1);
        // The signed range has one more negative value than positive ones: -128 / 127 is about
        // -1.008, so it is clamped and both -128 and -127 mean -1. The bytes are copied with
        // memcpy because they need not be aligned for the type.
        return std::fmax(v / 127.0, -1.0);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *at / 255.0;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return std::fmax(v / 32767.0, -1.0);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v / 65535.0;
    }
    // Only floats get here, as readAccessor has refused the types without a size in
    // componentBytes.
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

const tinygltf::Accessor& accessorAt(const tinygltf::Model& model, int index, const char* what) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
        fail(GltfErrorKind::AccessorOutOfRange, std::string(what) + ": accessor " + std::to_string(index) +
                                                    " is not in the file (" + std::to_string(model.accessors.size()) +
                                                    " accessors)");
    return model.accessors[static_cast<std::size_t>(index)];
}

}  // namespace

// Checks the index alone; the accessor's view and buffer may still be refused when it is read.
std::size_t accessorCount(const tinygltf::Model& model, int index, const char* what) {
    return accessorAt(model, index, what).count;
}

std::vector<double> readAccessor(const tinygltf::Model& model, int index, const AccessorShape& shape) {
    const tinygltf::Accessor& accessor = accessorAt(model, index, shape.what);
    const std::string name = std::string(shape.what) + " (accessor " + std::to_string(index) + ")";
    if (accessor.type != shape.type)
        fail(GltfErrorKind::BadAccessor, name + " is " + typeName(accessor.type) + ", not " + typeName(shape.type));
    const int bytes = componentBytes(accessor.componentType);
    const bool isFloat = accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    // An integer accessor needs both the caller's permission and its own normalized flag. Plain
    // integers are refused even where normalized ones are welcome.
    if (bytes == 0 || (!isFloat && !(shape.normalizedIntegers && accessor.normalized)))
        fail(GltfErrorKind::BadAccessor,
             name + " has components of type " + std::to_string(accessor.componentType) +
                 (shape.normalizedIntegers ? ", not floats or normalized integers" : ", not floats"));
    if (accessor.sparse.isSparse) fail(GltfErrorKind::Unsupported, name + " is sparse, which is not read");
    const int components = componentsOf(accessor.type);
    const std::size_t count = accessor.count;
    // The largest element componentsOf and componentBytes allow is 16 components of 4 bytes, 64
    // bytes, so below this limit the products of count and element size cannot wrap around.
    if (count > std::numeric_limits<std::size_t>::max() / 64)
        fail(GltfErrorKind::AccessorOutOfRange, name + " has a count of " + std::to_string(count));
    std::vector<double> values;
    // Without a view an accessor is all zeros (or sparse): no keyframes.
    if (accessor.bufferView < 0) fail(GltfErrorKind::Unsupported, name + " has no buffer view, which is not read");
    if (static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size())
        fail(GltfErrorKind::AccessorOutOfRange,
             name + ": buffer view " + std::to_string(accessor.bufferView) + " is not in the file");
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        fail(GltfErrorKind::BrokenBuffer, name + ": buffer " + std::to_string(view.buffer) + " of buffer view " +
                                              std::to_string(accessor.bufferView) + " is not in the file");
    const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    // The length is compared with what remains after the offset, since the sum of the two could
    // wrap around. The offset is tested first so that the subtraction cannot go below zero.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        fail(GltfErrorKind::BrokenBuffer, "buffer view " + std::to_string(accessor.bufferView) + " (bytes " +
                                              std::to_string(view.byteOffset) + " to " +
                                              std::to_string(view.byteOffset + view.byteLength) +
                                              ") lies outside its buffer of " + std::to_string(data.size()) + " bytes");
    const std::size_t element = static_cast<std::size_t>(components) * static_cast<std::size_t>(bytes);
    // A stride of 0 means tightly packed elements: 12 bytes apart for a VEC3 of floats.
    const std::size_t stride = view.byteStride == 0 ? element : view.byteStride;
    if (stride < element)
        fail(GltfErrorKind::BadAccessor, name + ": buffer view " + std::to_string(accessor.bufferView) +
                                             " has a stride of " + std::to_string(stride) +
                                             " bytes, less than an element's " + std::to_string(element));
    if (count > 0) {
        const std::size_t length = view.byteLength;
        // The last element needs its own bytes but not a full stride after it. With a view of 40
        // bytes, an offset of 4, and elements and stride of 12, (40 - 4 - 12) / 12 is 2, so up to
        // 3 elements fit. Each subtraction is covered by the test before it.
        const bool fits = accessor.byteOffset <= length && element <= length - accessor.byteOffset &&
                          (count - 1) <= (length - accessor.byteOffset - element) / stride;
        if (!fits)
            fail(GltfErrorKind::AccessorOutOfRange,
                 name + ": " + std::to_string(count) + " elements from byte " + std::to_string(accessor.byteOffset) +
                     " do not fit in buffer view " + std::to_string(accessor.bufferView) + " of " +
                     std::to_string(length) + " bytes");
    }
    // By now the count is bounded by the view's length, so a huge count in the file cannot ask for
    // memory its buffer does not back.
    values.resize(count * static_cast<std::size_t>(components));
    const unsigned char* base = data.data() + view.byteOffset + accessor.byteOffset;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* at = base + i * stride;
        for (int c = 0; c < components; ++c) {
            const double v = component(at + c * bytes, accessor.componentType);
            // Integers are finite by nature, so this concerns floats.
            if (!std::isfinite(v))
                fail(GltfErrorKind::NonFinite,
                     name + ": element " + std::to_string(i) + " holds a NaN or infinite number");
            // Elements lie one after the other without the stride's gaps: the y of element 2 of a
            // VEC3 is values[7].
            values[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] = v;
        }
    }
    return values;
}

}  // namespace gltf_import
}  // namespace Kinetra_Interchange
