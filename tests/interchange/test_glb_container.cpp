// The GLB container laid out by the export, against tinygltf's own GLB
// writer (WriteGltfSceneToStream with writeBinary) on the same model: the
// same bytes, for the export's documents and for small models made to give
// every padding of the JSON and of the binary chunk.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data_access/bvh_file.h"
#include "export_figures.h"
#include "gltf_export/glb_container.h"
#include "gltf_export/gltf_model.h"
#include "interchange/gltf_export.h"
#include "test_support.h"

using Kinetra_DataAccess::BvhFile;
using Kinetra_Interchange::GltfExportOptions;
using Kinetra_Interchange::GltfExportReport;
using kinetra_test::tolerantText;

namespace {

std::string tinygltfGlb(const tinygltf::Model& model) {
    std::ostringstream stream;
    tinygltf::TinyGLTF serialiser;
    EXPECT_TRUE(serialiser.WriteGltfSceneToStream(&model, stream, false, true));
    return stream.str();
}

std::string joined(const Kinetra_Interchange::gltf_export::GlbParts& parts) {
    const auto* keys = reinterpret_cast<const char*>(parts.keys.get());
    return parts.front + std::string(parts.binary.begin(), parts.binary.end()) +
           std::string(keys, keys + parts.keySize) + std::string(parts.padding, '\0');
}

struct DocumentCase {
    const char* name;
    BvhFile file;
    bool skeletonOnly;
};

std::vector<DocumentCase> documentCases() {
    const auto source = kinetra_test::sourceDir();
    const std::string small = kinetra_test::smallBvh(4);
    std::vector<DocumentCase> cases;
    cases.push_back(
        {"LongWalk", Kinetra_DataAccess::readBvhFile((source / "tests/data/long_walk.bvh").string()), false});
    cases.push_back(
        {"WalkSample", Kinetra_DataAccess::readBvhFile((source / "examples/walk_sample.bvh").string()), false});
    cases.push_back({"SkeletonOnly", tolerantText(small), true});
    cases.push_back({"TwoRoots", tolerantText(kinetra_test::twoRoots), false});
    // Joints of one, two and no rotation channels (the poser's quaternions).
    cases.push_back({"ZUpFigure", tolerantText(kinetra_test::zUpFigure), false});
    // No frames and no mesh: a document without a buffer.
    cases.push_back({"HierarchyOnlySkeleton", tolerantText(small.substr(0, small.find("MOTION"))), true});
    cases.push_back({"HierarchyOnlyMesh", tolerantText(small.substr(0, small.find("MOTION"))), false});
    return cases;
}

}  // namespace

TEST(GlbContainer, ExportsAreTheBytesOfTinygltfsWriter) {
    for (const DocumentCase& test : documentCases()) {
        SCOPED_TRACE(test.name);
        GltfExportOptions options;
        options.skeletonOnly = test.skeletonOnly;
        GltfExportReport report;
        const std::string expected =
            tinygltfGlb(Kinetra_Interchange::gltf_export::buildModel(test.file, options, report));
        EXPECT_EQ(joined(Kinetra_Interchange::gltf_export::glbParts(
                      Kinetra_Interchange::gltf_export::buildDocument(test.file, options, report))),
                  expected);
        const auto bytes = Kinetra_Interchange::gltfBinary(test.file, options);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        kinetra_test::TempDir folder;
        const auto path = folder.path() / "out.glb";
        EXPECT_EQ(Kinetra_Interchange::writeGltf(test.file, path.string(), options).bytes, expected.size());
        EXPECT_EQ(kinetra_test::readBytes(path), expected);
    }
}

TEST(GlbContainer, EveryPaddingIsTinygltfs) {
    // Buffers of 0 to 5 bytes (none at all for 0) and names of 0 to 3 bytes
    // give every remainder of the binary's and the JSON's length by 4.
    for (std::size_t size = 0; size <= 5; ++size) {
        for (std::size_t name = 0; name <= 3; ++name) {
            SCOPED_TRACE("buffer of " + std::to_string(size) + " bytes, name of " + std::to_string(name));
            tinygltf::Model model;
            model.asset.version = "2.0";
            tinygltf::Node node;
            node.name = std::string(name, 'n');
            model.nodes.push_back(node);
            if (size) {
                tinygltf::Buffer buffer;
                for (std::size_t b = 0; b < size; ++b) buffer.data.push_back(static_cast<unsigned char>(0xA0 + b));
                model.buffers.push_back(buffer);
            }
            const std::string expected = tinygltfGlb(model);
            Kinetra_Interchange::gltf_export::GltfDocument document;
            document.model = model;
            EXPECT_EQ(joined(Kinetra_Interchange::gltf_export::glbParts(std::move(document))), expected);
        }
    }
}
