// Every finite float through the writer's float text and back.
//
// For each 32-bit pattern that is no NaN or infinity (the writer refuses
// those), writeFloatText's text must
// - have the form the strict reader takes: an optional '-' exactly when the
//   sign bit is set, digits without a leading zero (a lone "0" aside), a
//   point, one or more digits, nothing else, within maxFloatTextLength;
// - read back to the same bits through the reader's conversion of motion
//   values (convertFloat), -0 to -0;
// - read back to the same bits through the C library's strtof, which rounds
//   the decimal to the nearest float directly: the independent check that
//   the text lies within the float's rounding interval.
// On a sample of the patterns (--shortness-every N: one in N, spread by a
// hash; 1 for all) the text must also be the shortest: no text of the same
// form with fewer characters reads back to the same float both ways. Such a
// text would have one fraction digit fewer, and then be one of the two
// neighbours of the text's digits cut by one (the decimals that read back
// lie in one interval around the float), or one whole digit fewer, and then
// read back no nearer than the largest such text, 9..9.9..9. Two kinds of
// shorter text are counted and shown, not failed:
// - those that read back through strtof but not through the reader: the
//   reader rounds to double first, and a decimal that close to the midpoint
//   between two floats goes to the midpoint and on to the even float, so
//   the writer rightly writes more digits;
// - 9..9.9 where the float's value has as many whole digits as the text
//   ("9999999.9" for 10^7, written "10000000.0"): the text with one fraction
//   digit keeps the value's own whole part, and the fewest digits that tell
//   the float.
//
// Usage: kinetra_float_text_exhaustive [--stride N] [--threads N]
//                                      [--shortness-every N]
// --stride N checks every Nth pattern and, whatever N, the first and last
// 4096 patterns of every binade of both signs; the default, 1, checks all.
// The threads default to std::thread::hardware_concurrency(). Prints the
// counts, the first mismatches (bit pattern, text, read-back) and the
// elapsed time; exits 1 on any mismatch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "number/float_text.h"
#include "number/number_conversion.h"

namespace {

using Kinetra_DataAccess::maxFloatTextLength;

constexpr std::uint64_t patternCount = std::uint64_t{1} << 32;
constexpr std::uint64_t chunkPatterns = std::uint64_t{1} << 20;  // a binade holds 8
constexpr std::uint32_t binadeEdge = 4096;                       // patterns checked at each end of a binade
constexpr std::size_t mismatchesShown = 10;

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Mismatch {
    std::uint32_t bits;
    std::string what;  // which check, the text, what it read back as
};

struct Outcome {
    std::uint64_t checked = 0;
    std::uint64_t shortnessChecked = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t longerForTheReader = 0;  // shorter texts strtof takes and the reader does not
    std::uint64_t belowAPowerOfTen = 0;    // shorter texts of one whole digit fewer than the value has
    std::vector<Mismatch> shownMismatches;
    std::vector<Mismatch> shownLonger;
    std::vector<Mismatch> shownBelowAPowerOfTen;

    void add(Outcome&& other) {
        checked += other.checked;
        shortnessChecked += other.shortnessChecked;
        mismatches += other.mismatches;
        longerForTheReader += other.longerForTheReader;
        belowAPowerOfTen += other.belowAPowerOfTen;
        for (auto& m : other.shownMismatches) shownMismatches.push_back(std::move(m));
        for (auto& m : other.shownLonger) shownLonger.push_back(std::move(m));
        for (auto& m : other.shownBelowAPowerOfTen) shownBelowAPowerOfTen.push_back(std::move(m));
    }
};

std::string hex(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, bits);
    return text;
}

// A float with digits enough to tell it from its neighbours, and its bits.
std::string shown(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (%s)", static_cast<double>(value), hex(bitsOf(value)).c_str());
    return text;
}

// Whether the `length` bytes of `text` are [-]digits.digits+ with no
// leading zero but a lone one, the '-' there exactly when `negative`.
bool hasTheStrictForm(const char* text, std::size_t length, bool negative) {
    std::size_t i = 0;
    if (negative != (length != 0 && text[0] == '-')) return false;
    if (negative) i = 1;
    const std::size_t wholeBegin = i;
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t wholeDigits = i - wholeBegin;
    if (wholeDigits == 0 || (wholeDigits > 1 && text[wholeBegin] == '0')) return false;
    if (i == length || text[i] != '.') return false;
    const std::size_t fractionBegin = ++i;
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    return i == length && i > fractionBegin;
}

bool readerGives(const char* text, std::size_t length, std::uint32_t bits, float* back) {
    return Kinetra_DataAccess::convertFloat(text, length, back) && bitsOf(*back) == bits;
}

// `text` ends with a NUL after its `length` bytes.
bool strtofGives(const char* text, std::size_t length, std::uint32_t bits, float* back) {
    char* end = nullptr;
    *back = std::strtof(text, &end);
    return end == text + length && bitsOf(*back) == bits;
}

// The decimal text one unit in its last digit further from zero, "9.9" to
// "10.0".
std::string awayFromZero(std::string text) {
    std::size_t i = text.size();
    while (i > 0) {
        --i;
        if (text[i] == '.') continue;
        if (text[i] == '-') break;
        if (text[i] != '9') {
            ++text[i];
            return text;
        }
        text[i] = '0';
    }
    text.insert(text[0] == '-' ? 1 : 0, "1");
    return text;
}

class Checker {
public:
    Checker(std::uint32_t stride, std::uint32_t shortnessEvery) : stride_(stride), shortnessEvery_(shortnessEvery) {}

    // Checks the chosen patterns of the `chunkPatterns` from `first` (a
    // multiple of chunkPatterns, so that a chunk lies within one binade).
    void checkChunk(std::uint64_t first, Outcome* outcome) const {
        const std::uint64_t end = first + chunkPatterns;
        if (stride_ == 1) {
            for (std::uint64_t pattern = first; pattern < end; ++pattern) checkFinite(pattern, outcome);
            return;
        }
        const std::uint64_t mantissa = first & 0x7fffffu;
        const std::uint64_t lowEnd = mantissa == 0 ? first + binadeEdge : first;
        const std::uint64_t highEnd = mantissa + chunkPatterns == 0x800000u ? end - binadeEdge : end;
        for (std::uint64_t pattern = first; pattern < lowEnd; ++pattern) checkFinite(pattern, outcome);
        for (std::uint64_t pattern = (lowEnd + stride_ - 1) / stride_ * stride_; pattern < highEnd; pattern += stride_)
            checkFinite(pattern, outcome);
        for (std::uint64_t pattern = highEnd; pattern < end; ++pattern) checkFinite(pattern, outcome);
    }

    void checkFinite(std::uint64_t pattern, Outcome* outcome) const {
        const auto bits = static_cast<std::uint32_t>(pattern);
        if ((bits & 0x7f800000u) != 0x7f800000u) check(bits, outcome);  // else NaN or infinity
    }

    void check(std::uint32_t bits, Outcome* outcome) const {
        const float value = floatOf(bits);
        char text[maxFloatTextLength + 1];  // and a NUL for strtof
        char* const end = Kinetra_DataAccess::writeFloatText(text, value);
        const auto length = static_cast<std::size_t>(end - text);
        ++outcome->checked;
        const bool negative = (bits >> 31) != 0;
        float back = 0.0f;
        if (length > maxFloatTextLength || !hasTheStrictForm(text, length, negative)) {
            fail(outcome, bits, "form: '" + std::string(text, length) + "'");
            return;
        }
        *end = '\0';
        if (!readerGives(text, length, bits, &back)) {
            fail(outcome, bits, "reader: '" + std::string(text) + "' read back as " + shown(back));
            return;
        }
        if (!strtofGives(text, length, bits, &back)) {
            fail(outcome, bits, "strtof: '" + std::string(text) + "' read back as " + shown(back));
            return;
        }
        if (shortnessEvery_ != 0 && (shortnessEvery_ == 1 || spread(bits) % shortnessEvery_ == 0)) {
            ++outcome->shortnessChecked;
            checkShortest(bits, text, outcome);
        }
    }

private:
    // A multiplicative hash, so that the sample takes every binade and
    // every kind of mantissa.
    static std::uint32_t spread(std::uint32_t bits) { return (bits * 0x9E3779B1u) >> 7; }

    static void fail(Outcome* outcome, std::uint32_t bits, std::string what) {
        ++outcome->mismatches;
        if (outcome->shownMismatches.size() < mismatchesShown)
            outcome->shownMismatches.push_back({bits, std::move(what)});
    }

    static void checkShortest(std::uint32_t bits, const std::string& text, Outcome* outcome) {
        const std::size_t point = text.find('.');
        const std::size_t sign = text[0] == '-' ? 1 : 0;
        const std::size_t wholeDigits = point - sign, fractionDigits = text.size() - point - 1;
        if (fractionDigits >= 2) {
            const std::string cut = text.substr(0, text.size() - 1);
            for (const std::string& candidate : {cut, awayFromZero(cut)}) {
                if (candidate.size() < text.size()) checkShorter(bits, text, candidate, false, outcome);
            }
        }
        if (wholeDigits >= 2) {
            // The exact whole part of the value, from the C library.
            char exact[64];
            const int exactDigits = std::snprintf(exact, sizeof exact, "%.0f", std::floor(std::fabs(floatOf(bits))));
            const std::string nines =
                text.substr(0, sign) + std::string(wholeDigits - 1, '9') + "." + std::string(fractionDigits, '9');
            checkShorter(bits, text, nines, static_cast<std::size_t>(exactDigits) == wholeDigits, outcome);
        }
    }

    // `candidate`, shorter than the written `text`, must not read back to
    // the float both ways, unless it lies below a power of ten that the
    // value itself reaches (`belowTheValuesPower`).
    static void checkShorter(std::uint32_t bits, const std::string& text, const std::string& candidate,
                             bool belowTheValuesPower, Outcome* outcome) {
        float byStrtof = 0.0f, byReader = 0.0f;
        const bool strtofTakes = strtofGives(candidate.c_str(), candidate.size(), bits, &byStrtof);
        const bool readerTakes = readerGives(candidate.data(), candidate.size(), bits, &byReader);
        if (strtofTakes && readerTakes && belowTheValuesPower) {
            note(&outcome->belowAPowerOfTen, &outcome->shownBelowAPowerOfTen, bits,
                 "'" + text + "' written; '" + candidate + "' reads back too");
        } else if (strtofTakes && readerTakes) {
            fail(outcome, bits, "shortest: '" + text + "' written where '" + candidate + "' reads back too");
        } else if (strtofTakes) {
            note(&outcome->longerForTheReader, &outcome->shownLonger, bits,
                 "'" + text + "' written; strtof reads '" + candidate + "' back, the reader as " + shown(byReader));
        }
    }

    static void note(std::uint64_t* count, std::vector<Mismatch>* shown, std::uint32_t bits, std::string what) {
        ++*count;
        if (shown->size() < mismatchesShown) shown->push_back({bits, std::move(what)});
    }

    std::uint32_t stride_;
    std::uint32_t shortnessEvery_;
};

bool parseCount(const char* text, std::uint32_t* value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || parsed > 0xffffffffu) return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

void printShown(const char* title, std::vector<Mismatch> shown) {
    std::sort(shown.begin(), shown.end(), [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
    if (shown.size() > mismatchesShown) shown.resize(mismatchesShown);
    if (!shown.empty()) std::printf("%s:\n", title);
    for (const Mismatch& m : shown) std::printf("  %s %s\n", hex(m.bits).c_str(), m.what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t stride = 1, threads = std::max(1u, std::thread::hardware_concurrency()), shortnessEvery = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::uint32_t* target = option == "--stride"            ? &stride
                                : option == "--threads"         ? &threads
                                : option == "--shortness-every" ? &shortnessEvery
                                                                : nullptr;
        if (target == nullptr || i + 1 == argc || !parseCount(argv[++i], target) ||
            (target != &shortnessEvery && *target == 0)) {
            std::fprintf(stderr,
                         "usage: %s [--stride N] [--threads N] [--shortness-every N]\n"
                         "  --stride N: every Nth bit pattern and the ends of every binade (default 1: all)\n"
                         "  --threads N: default std::thread::hardware_concurrency()\n"
                         "  --shortness-every N: the shortness check on one pattern in N (1: all, 0: none; "
                         "default 1024)\n",
                         argv[0]);
            return 2;
        }
    }

    const Checker checker(stride, shortnessEvery);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> nextChunk{0};
    std::mutex merging;
    Outcome total;
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            Outcome outcome;
            for (;;) {
                const std::uint64_t first = nextChunk.fetch_add(chunkPatterns);
                if (first >= patternCount) break;
                checker.checkChunk(first, &outcome);
            }
            const std::lock_guard<std::mutex> lock(merging);
            total.add(std::move(outcome));
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    char minusZero[maxFloatTextLength];
    const std::string minusZeroText(minusZero, Kinetra_DataAccess::writeFloatText(minusZero, -0.0f));
    float minusZeroBack = 1.0f;
    Kinetra_DataAccess::convertFloat(minusZeroText.data(), minusZeroText.size(), &minusZeroBack);

    std::printf("float text, every finite float%s: %" PRIu64 " patterns checked on %" PRIu32 " threads in %.1f s\n",
                stride == 1
                    ? ""
                    : (" (one bit pattern in " + std::to_string(stride) + " and the ends of every binade)").c_str(),
                total.checked, threads, seconds);
    std::printf("  -0 is written '%s' and read back as %s\n", minusZeroText.c_str(), shown(minusZeroBack).c_str());
    std::printf("  shortness checked on %" PRIu64 " patterns\n", total.shortnessChecked);
    std::printf("  shorter texts that strtof reads back but the reader does not (the writer rightly longer): %" PRIu64
                "\n",
                total.longerForTheReader);
    printShown("  the first of them", total.shownLonger);
    std::printf(
        "  powers of ten written with their own whole digits where one digit fewer and nines read back: %" PRIu64 "\n",
        total.belowAPowerOfTen);
    printShown("  the first of them", total.shownBelowAPowerOfTen);
    std::printf("  mismatches: %" PRIu64 "\n", total.mismatches);
    printShown("  the first mismatches", total.shownMismatches);
    return total.mismatches == 0 ? 0 : 1;
}
