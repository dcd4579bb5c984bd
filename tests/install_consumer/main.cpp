// Reads the file named on the command line both ways, the strict pointer
// protocol and the value API, and prints its node count, the height of its
// first joint in the first frame and the version.
#include <animation/bvh_pose.h>
#include <data_access/bvh_file.h>
#include <data_access/bvh_reader.h>
#include <kinetra/version.h>

#include <cstdio>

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
        std::printf("failure kind %d\n", static_cast<int>(failure.kind()));
    }
    return 0;
}
