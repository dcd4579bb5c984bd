// Reads the file named on the command line both ways, the strict pointer
// protocol and the value API, and prints its node count, the height of its
// first joint in the first frame and the version; then what failures of a
// read from memory and of a write tell across the library boundary.
#include <animation/bvh_pose.h>
#include <data_access/bvh_file.h>
#include <data_access/bvh_reader.h>
#include <data_access/bvh_writer.h>
#include <kinetra/version.h>

#include <cstdio>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Kinetra_DataObjects::BvhData data;
    Kinetra_DataAccess::BvhReadReport report;
    try {
        Kinetra_DataAccess::BvhReader::read(&data, argv[1], {}, &report);
    } catch (std::exception* failure) {
        std::fprintf(stderr, "%s\n", failure->what());
        delete failure;
        return 1;
    }
    std::printf("nodes %zu stride %d frames %d\n", data.getNodes().size(), data.getMotionDataStride(),
                data.getFrameCount());
    const Kinetra_Animation::BvhSkeleton skeleton(data, report.channelKinds);
    std::printf("root height %.3f\n", Kinetra_Animation::worldPositions(skeleton, data, 0)[1]);
    delete[] data.getMotionData();
    try {
        const Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(argv[1]);
        std::printf("columns %zu version %s\n", Kinetra_DataAccess::bvhColumnNames(file).size(),
                    KINETRA_VERSION_STRING);
        Kinetra_DataAccess::readBvhFile(std::string(argv[1]) + ".missing");
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        // Caught by its type across the library boundary.
        std::printf("failure kind %d %s\n", static_cast<int>(failure.kind()),
                    Kinetra_DataAccess::bvhFailureKindName(failure.kind()));
    }
    try {
        Kinetra_DataAccess::readBvhText("HIERARCHY\r\nROOT 1x\r\n", {}, "memory");
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        std::printf("text failure %s line %d column %lld offset %lld of %s\n",
                    Kinetra_DataAccess::bvhFailureKindName(failure.kind()), failure.line(),
                    static_cast<long long>(failure.column()), static_cast<long long>(failure.offset()),
                    failure.fileName().c_str());
    }
    try {
        Kinetra_DataAccess::BvhWriteOptions options;
        options.indent = "x";
        std::ostringstream out;
        const Kinetra_DataAccess::BvhFile file = Kinetra_DataAccess::readBvhFile(argv[1]);
        Kinetra_DataAccess::BvhWriter::write(file.record(), file.report().channelKinds, out, "out", options);
    } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
        std::printf("write failure %s\n", Kinetra_DataAccess::bvhWriteFailureKindName(failure.kind()));
    }
    return 0;
}
