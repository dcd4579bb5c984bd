// A BVH text built from the fuzzer's bytes, grammatical most of the time, so
// that the fuzzer reaches deep nesting, several roots, the motion section
// and its counts rather than stopping at the first lexemes. Each of its
// words may be swapped for another word or a stray byte, so the errors near
// every grammatical position are reached too. The text goes through the
// reference path against the one-pass and the chunked parse, strict and
// tolerant.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz_check.h"
#include "read_every_way.h"

namespace {

const char* const channelWords[] = {"Xposition", "Yposition", "Zposition", "Xrotation", "Yrotation", "Zrotation"};
const char* const strayWords[] = {"HIERARCHY", "ROOT",  "JOINT", "End", "Site", "OFFSET", "CHANNELS", "MOTION",
                                  "Frames",    "Frame", "Time",  "{",   "}",    ":",      "_",        "-",
                                  "1.",        "-0",    "1e5",   "\r",  "\x1a", "",       "\xc3\xa9", "a b"};

class TextBuilder {
public:
    explicit TextBuilder(FuzzedDataProvider& bytes) : bytes_(bytes) {
        // How often a word goes wrong: never for about a third of the inputs.
        const int level = bytes_.ConsumeIntegralInRange(0, 2);
        faultPerMille_ = level == 0 ? 0 : level == 1 ? 2 : 30;
    }

    std::string build() {
        word("HIERARCHY");
        const int roots = bytes_.ConsumeIntegralInRange(1, 3);
        for (int r = 0; r < roots; ++r) node("ROOT", 0);
        if (!rarely(0.1f)) motion();
        return text_;
    }

private:
    // True with probability p; false once the bytes are used up, so that a
    // short input gives the plain case.
    bool rarely(float p) { return bytes_.ConsumeProbability<float>() > 1.0f - p; }

    void word(const std::string& w) {
        if (faultPerMille_ > 0 && bytes_.ConsumeIntegralInRange(0, 999) < faultPerMille_) {
            switch (bytes_.ConsumeIntegralInRange(0, 2)) {
            case 0: return;  // dropped
            case 1:
                text_ += strayWords[bytes_.ConsumeIntegralInRange<std::size_t>(0, std::size(strayWords) - 1)];
                break;
            default: text_ += static_cast<char>(bytes_.ConsumeIntegral<std::uint8_t>()); break;
            }
        } else {
            text_ += w;
        }
        text_ += separator();
    }

    const char* separator() {
        switch (bytes_.ConsumeIntegralInRange(0, 7)) {
        case 0: return "\n";
        case 1: return "\t";
        case 2: return "  ";
        default: return " ";
        }
    }

    std::string number(bool integer) {
        std::string n;
        if (bytes_.ConsumeBool()) n += bytes_.ConsumeBool() ? "-" : "+";
        n += std::to_string(bytes_.ConsumeIntegralInRange<std::uint32_t>(0, integer ? 4000000000u : 1000));
        if (!integer) {
            n += '.';
            // Now and then more digits than a float holds.
            const int digits = bytes_.ConsumeIntegralInRange(0, rarely(0.1f) ? 30 : 8);
            for (int d = 0; d < digits; ++d) n += static_cast<char>('0' + bytes_.ConsumeIntegralInRange(0, 9));
        }
        return n;
    }

    void offset() {
        word("OFFSET");
        for (int i = 0; i < 3; ++i) word(number(false));
    }

    void node(const char* keyword, int depth) {
        word(keyword);
        word(bytes_.ConsumeBool() ? "Hips" : "j" + std::to_string(depth) + "_" + std::to_string(names_++));
        word("{");
        offset();
        word("CHANNELS");
        const int listed = bytes_.ConsumeIntegralInRange(0, 6);
        const int count = rarely(0.05f) ? bytes_.ConsumeIntegral<std::int32_t>() : listed;
        word(std::to_string(count));
        for (int c = 0; c < listed; ++c) word(channelWords[bytes_.ConsumeIntegralInRange(0, 5)]);
        channels_ += count;
        // Deep chains are cheap to ask for: one byte makes dozens of nodes,
        // each one more level of the parse stack. Two symbols stay on the
        // stack for each open node and it starts with room for 64, so 33
        // levels outgrow it; deeper chains check nothing more. They are the
        // costliest inputs (some 40 bytes of text a level, each text read
        // six ways), and kept rare.
        const bool deepChain = depth == 0 && rarely(0.02f);
        const int chainDepth = deepChain ? bytes_.ConsumeIntegralInRange(33, 48) : 0;
        if (chainDepth > 0) {
            for (int d = 0; d < chainDepth; ++d) {
                word("JOINT");
                word("c" + std::to_string(d));
                word("{");
                offset();
                word("CHANNELS");
                word("0");
            }
            endSite();
            for (int d = 0; d < chainDepth; ++d) word("}");
        } else if (depth >= 12 || !rarely(0.7f)) {
            endSite();
        } else {
            const int children = bytes_.ConsumeIntegralInRange(1, 3);
            for (int c = 0; c < children; ++c) node("JOINT", depth + 1);
        }
        word("}");
    }

    void endSite() {
        word("End");
        word("Site");
        word("{");
        offset();
        word("}");
    }

    void motion() {
        word("MOTION");
        word("Frames:");
        const int frames = bytes_.ConsumeIntegralInRange(0, 40);
        const bool hugeCount = rarely(0.05f);
        word(hugeCount ? std::to_string(bytes_.ConsumeIntegral<std::int32_t>()) : std::to_string(frames));
        word("Frame");
        word("Time:");
        word(number(false));
        // About the declared number of values, give or take a few.
        const long declared = static_cast<long>(frames) * (channels_ > 0 && channels_ < 400 ? channels_ : 3);
        const long values = std::max(0L, declared + bytes_.ConsumeIntegralInRange(-3, 3));
        for (long v = 0; v < values && bytes_.remaining_bytes() > 0; ++v) word(number(false));
    }

    FuzzedDataProvider& bytes_;
    int faultPerMille_ = 0;
    std::string text_;
    long channels_ = 0;
    int names_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    const std::size_t chunkStep = bytes.ConsumeIntegralInRange<std::size_t>(1, 300);
    TextBuilder builder(bytes);
    kinetra_fuzz::expectAgreement(kinetra_test::readInMemoryEveryWay(builder.build(), chunkStep, false).disagreement);
    return 0;
}
