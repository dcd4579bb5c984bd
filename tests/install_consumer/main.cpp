// Reads the file named on the command line and prints its node count.
#include <data_access/bvh_reader.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Kinetra_DataObjects::BvhData data;
    try {
        Kinetra_DataAccess::BvhReader::read(&data, argv[1]);
    } catch (std::exception* failure) {
        std::fprintf(stderr, "%s\n", failure->what());
        delete failure;
        return 1;
    }
    std::printf("nodes %zu stride %d frames %d\n", data.getNodes().size(), data.getMotionDataStride(),
                data.getFrameCount());
    delete[] data.getMotionData();
    return 0;
}
