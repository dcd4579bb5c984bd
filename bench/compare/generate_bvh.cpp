// Writes a generated BVH text of about the given size:
//   kinetra-generate-bvh MEGABYTES OUTPUT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bvh_generator.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kinetra-generate-bvh MEGABYTES OUTPUT\n");
        return 2;
    }
    const std::string text = kinetra_bench::generateBvh(std::strtoul(argv[1], nullptr, 10) << 20);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
