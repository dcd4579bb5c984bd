/*
 * Builds a BVH text in memory from a fixed random seed and can store it in a file for reuse. The
 * hierarchy comes first and the frames are collected separately, because the motion header between
 * them needs the final frame count. Offsets and angles share one random stream, so an added or
 * reordered draw changes the values after it.
 */
#include "bvh_generator.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace kinetra_bench {

namespace {

constexpr int chainLength = 6;  // joints per limb chain below the root

void indent(std::string& text, int depth) { text.append(static_cast<std::size_t>(depth) * 2, ' '); }

}  // namespace

std::string generateBvh(std::size_t targetBytes, int joints) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::uniform_real_distribution<double> length(1.0, 40.0);
    char number[64];
    auto offsetLine = [&](std::string& text, int depth) {
        indent(text, depth);
        std::snprintf(number, sizeof number, "OFFSET %.6f %.6f %.6f\n", length(random), length(random), 0.0);
        text += number;
    };

    std::string text = "HIERARCHY\nROOT Hips\n{\n";
    offsetLine(text, 1);
    text += "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n";
    int made = 1;
    while (made < joints) {
        // With 60 joints the root leaves 59, which makes nine chains of 6 and a last one of 5.
        const int chain = std::min(chainLength, joints - made);
        for (int i = 0; i < chain; ++i) {
            const int depth = i + 1;
            indent(text, depth);
            text += "JOINT Joint" + std::to_string(made++) + "\n";
            indent(text, depth);
            text += "{\n";
            offsetLine(text, depth + 1);
            indent(text, depth + 1);
            text += "CHANNELS 3 Zrotation Xrotation Yrotation\n";
        }
        indent(text, chain + 1);
        text += "End Site\n";
        indent(text, chain + 1);
        text += "{\n";
        offsetLine(text, chain + 2);
        indent(text, chain + 1);
        text += "}\n";
        for (int i = chain; i >= 1; --i) {
            indent(text, i);
            text += "}\n";
        }
    }
    text += "}\n";

    // Must match the channels declared above: 60 joints give 6 + 3 * 59 = 183 values per frame.
    const int stride = 6 + 3 * (joints - 1);
    std::string frame;
    std::string motion;
    const std::size_t hierarchyBytes = text.size();
    int frames = 0;
    // At least one frame is made even when the hierarchy alone reaches the target. Frames are
    // added whole, so the text can end somewhat past it.
    while (hierarchyBytes + motion.size() < targetBytes || frames == 0) {
        frame.clear();
        for (int c = 0; c < stride; ++c) {
            std::snprintf(number, sizeof number, c + 1 < stride ? "%.6f " : "%.6f\n", angle(random));
            frame += number;
        }
        motion += frame;
        ++frames;
    }
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.008333\n";
    text += motion;
    return text;
}

std::filesystem::path generatedBvhFile(const std::filesystem::path& folder, std::size_t megabytes) {
    const std::filesystem::path file = folder / ("generated-" + std::to_string(megabytes) + "MB.bvh");
    // An existing file is matched by name alone, so after a change to generateBvh the old files
    // must be deleted to get the new text.
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(folder);
        const std::string text = generateBvh(megabytes << 20);
        std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return file;
}

}  // namespace kinetra_bench
