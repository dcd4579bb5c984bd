#include "write/text_output.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/always_inline.h"
#include "common/worker_pool.h"
#include "data_access/bvh_reader.h"
#include "input/threaded_motion.h"
#include "motion_text/motion_text.h"
#include "number/number_conversion.h"
#include "write/ordered_batches.h"

namespace Kinetra_DataAccess {
namespace {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhToken;

bool readsBackAs(const char* begin, const char* end, float value) {
    float back = 0.0f;
    return convertFloat(begin, static_cast<std::size_t>(end - begin), &back) &&
           std::memcmp(&back, &value, sizeof value) == 0;
}

// Inlined where the motion values are written: the call would cost about a
// tenth of the text's time.
KINETRA_ALWAYS_INLINE char* writeFewDecimalsQuickly(char* at, std::uint32_t bits);

// writeFloatText of *value, inlined. The value is read as bits: through a
// float register would cost a store and a load.
KINETRA_ALWAYS_INLINE char* writeFloatTextAt(char* at, const float* value) {
    std::uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    if (char* const end = writeFewDecimalsQuickly(at, bits)) return end;
    return writeFloatTextByProbing(at, *value);
}

// Text collected in a fixed buffer and handed to the sink when it fills, so
// that memory stays the same whatever the record's size.
class BufferedText {
public:
    explicit BufferedText(BvhOutputSink& sink) : sink_(sink) {}

    void append(std::string_view text) {
        while (!text.empty()) {
            if (used_ == sizeof buffer_) flush();
            const std::size_t part = std::min(text.size(), sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, text.data(), part);
            used_ += part;
            text.remove_prefix(part);
        }
    }
    void append(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void appendFloat(float value) {
        if (sizeof buffer_ - used_ < maxFloatTextLength) flush();
        used_ = static_cast<std::size_t>(writeFloatText(buffer_ + used_, value) - buffer_);
    }
    // The values separated by spaces, then the line end: the float text
    // written straight into the buffer, the room checked for a part of the
    // line at a time.
    void appendLine(const float* values, std::size_t count, std::string_view lineEnd) {
        constexpr std::size_t part = 64;
        char* at = buffer_ + used_;
        for (std::size_t i = 0; i < count; i += part) {
            const std::size_t n = std::min(part, count - i);
            if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - at) < n * motionTextRoomPerValue) {
                used_ = static_cast<std::size_t>(at - buffer_);
                flush();
                at = buffer_;
            }
            at = writeSpacedFloats(at, values + i, n);
        }
        used_ = static_cast<std::size_t>(at - buffer_) - (count != 0);  // less the last space
        append(lineEnd);
    }
    void appendInteger(long long value) {
        if (sizeof buffer_ - used_ < 24) flush();
        used_ = static_cast<std::size_t>(std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_);
    }
    void flush() {
        if (used_ != 0) sink_.put(buffer_, used_);
        used_ = 0;
    }

private:
    BvhOutputSink& sink_;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

class TextWriter {
public:
    TextWriter(const BvhData& data, const std::vector<std::vector<BvhToken>>& kinds, const BvhWritePlan& plan,
               const BvhWriteOptions& options, BvhOutputSink& sink, std::size_t motionBatchBytes)
        : data_(data),
          kinds_(kinds),
          plan_(plan),
          options_(options),
          lineEnd_(options.lineEnd == BvhLineEnd::CrLf ? "\r\n" : "\n"),
          sink_(sink),
          motionBatchBytes_(motionBatchBytes),
          out_(sink) {}

    void write() {
        line(0, "HIERARCHY");
        for (const std::size_t root : plan_.roots) writeNode(root, 0);
        if (plan_.hasMotion) writeMotion();
        out_.flush();
    }

private:
    // Indentation stops growing at 32 levels: the strict format needs none,
    // and a tab per level would make a deep chain's text grow with the
    // square of its depth.
    void indent(int depth) {
        constexpr int maxIndentDepth = 32;
        for (int i = 0; i < std::min(depth, maxIndentDepth); ++i) out_.append(options_.indent);
    }
    void line(int depth, std::string_view text) {
        indent(depth);
        out_.append(text);
        out_.append(lineEnd_);
    }
    void offsetLine(int depth, const float* offset) {
        indent(depth);
        out_.append("OFFSET");
        for (int k = 0; k < 3; ++k) {
            out_.append(' ');
            out_.appendFloat(offset[k]);
        }
        out_.append(lineEnd_);
    }
    void endSite(int depth, const float* offset) {
        line(depth, "End Site");
        line(depth, "{");
        offsetLine(depth + 1, offset);
        line(depth, "}");
    }

    // Depth-first in file order; the explicit stack keeps deep chains of
    // joints off the call stack.
    void writeNode(std::size_t root, int rootDepth) {
        struct Open {
            std::size_t node;
            std::size_t nextChild;
        };
        std::vector<Open> open{{root, 0}};
        opening(root, rootDepth, true);
        while (!open.empty()) {
            Open& top = open.back();
            const int depth = rootDepth + static_cast<int>(open.size()) - 1;
            const auto& children = plan_.children[top.node];
            if (top.nextChild < children.size()) {
                const std::size_t child = children[top.nextChild++];
                if (plan_.endSite[child]) {
                    endSite(depth + 1, data_.getNodes()[child].offset);
                    continue;
                }
                opening(child, depth + 1, false);
                open.push_back({child, 0});
                continue;
            }
            if (plan_.addEndSite[top.node]) {
                static const float origin[3] = {0.0f, 0.0f, 0.0f};
                endSite(depth + 1, origin);
            }
            line(depth, "}");
            open.pop_back();
        }
    }

    void opening(std::size_t i, int depth, bool root) {
        const auto& node = data_.getNodes()[i];
        indent(depth);
        out_.append(root ? "ROOT " : "JOINT ");
        out_.append(plan_.names[i]);
        out_.append(lineEnd_);
        line(depth, "{");
        offsetLine(depth + 1, node.offset);
        indent(depth + 1);
        out_.append("CHANNELS ");
        out_.appendInteger(node.channelCount);
        for (const BvhToken kind : kinds_[i]) {
            out_.append(' ');
            out_.append(bvhChannelKindName(kind));
        }
        out_.append(lineEnd_);
    }

    void writeMotion() {
        out_.append("MOTION");
        out_.append(lineEnd_);
        out_.append("Frames: ");
        out_.appendInteger(data_.getFrameCount());
        out_.append(lineEnd_);
        out_.append("Frame Time: ");
        out_.appendFloat(data_.getFrameTime());
        out_.append(lineEnd_);
        const std::size_t frames = static_cast<std::size_t>(data_.getFrameCount());
        const unsigned threads = kinetra_common::resolveThreads(options_.threads);
        // A guess of each frame's text, about ten bytes a value, sets how
        // many frames make a batch of about motionBatchBytes_.
        const std::size_t perBatch = std::max<std::size_t>(
            1, motionBatchBytes_ / (10 * static_cast<std::size_t>(data_.getMotionDataStride()) + 2));
        const std::size_t batches = (frames + perBatch - 1) / perBatch;
        if (threads <= 1 || batches < 2) {
            writeFrames(out_, 0, frames);
            return;
        }
        out_.flush();
        writeBatchesInOrder(
            batches, threads,
            [&](std::size_t batch, BvhOutputSink& into) {
                BufferedText text(into);
                writeFrames(text, batch * perBatch, std::min(frames, (batch + 1) * perBatch));
                text.flush();
            },
            sink_, motionBatchBytes_ + motionBatchBytes_ / 2);  // up to 15 bytes a value
    }

    // The lines of frames first .. end - 1.
    void writeFrames(BufferedText& out, std::size_t first, std::size_t end) const {
        const int stride = data_.getMotionDataStride();
        const float* value = data_.getMotionData() + first * static_cast<std::size_t>(stride);
        for (std::size_t frame = first; frame < end; ++frame, value += stride)
            out.appendLine(value, static_cast<std::size_t>(stride), lineEnd_);
    }

    const BvhData& data_;
    const std::vector<std::vector<BvhToken>>& kinds_;
    const BvhWritePlan& plan_;
    const BvhWriteOptions& options_;
    const std::string_view lineEnd_;
    BvhOutputSink& sink_;
    const std::size_t motionBatchBytes_;
    BufferedText out_;
};

constexpr std::uint64_t powersOfTen[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000};

// Whether the nearest k-digit decimal to mantissa / 2^shift lies within half
// a unit in the last place of it; 0 no, 1 yes, -1 exactly on the edge.
// All in units of 10^-k / 2^shift, so exact.
// `twiceDistance` receives twice the distance from the value to the candidate.
int nearestFits(std::uint64_t mantissa, int shift, int k, std::uint64_t* candidate, std::uint64_t* twiceDistance) {
    const std::uint64_t one = std::uint64_t{1} << shift, half = one >> 1;
    const std::uint64_t scaled = mantissa * powersOfTen[k];  // below 2^54
    const std::uint64_t rest = scaled & (one - 1);
    *candidate = (scaled >> shift) + (rest > half ? 1 : 0);
    if (shift != 0 && rest == half) return -1;
    *twiceDistance = 2 * (rest > half ? one - rest : rest);
    if (*twiceDistance == powersOfTen[k]) return -1;
    return *twiceDistance < powersOfTen[k] ? 1 : 0;
}

// Whether a candidate within half a unit in the last place of the float
// (twiceDistance < 10^k, in nearestFits' units) may still read back as the
// other float. The reader rounds the decimal to the nearest double first; the
// midpoints between floats are doubles, so that rounding keeps the decimal
// strictly between them, and so on this float, unless the decimal lies within
// half a double's unit of a midpoint: at most 2^-30 of the float's unit. The
// check takes twice that margin: (10^k - twiceDistance) / (2 x 10^k) <= 2^-29.
bool nearMidpoint(std::uint64_t twiceDistance, int k) {
    return (powersOfTen[k] - twiceDistance) << 28 <= powersOfTen[k];
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool wordsAreLittleEndian = true;
#else
constexpr bool wordsAreLittleEndian = false;
#endif

// The eight decimal digits of n < 10^8, leading zeros included, as the
// bytes of a word, the first digit in the lowest byte. The number is split
// into lanes, 4 digits in each half, then 2 in each quarter, then one in each
// byte, each split one multiplication by a scaled reciprocal that is exact
// over the lane's range (x / 100 = x * 10486 >> 20 below 10^4, x / 10 =
// x * 103 >> 10 below 100), no lane carrying into the next.
std::uint64_t eightDigits(std::uint32_t n) {
    std::uint64_t lanes = (n / 10000) | std::uint64_t{n % 10000} << 32;
    const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007Fu;
    lanes = hundreds | (lanes - hundreds * 100) << 16;
    const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000Fu;
    lanes = tens | (lanes - tens * 10) << 8;
    return lanes + 0x3030303030303030u;
}

// Writes the last `count` (1 to 8) bytes of a word of eightDigits at `at`;
// stores 8 bytes.
char* writeLastDigits(char* at, std::uint64_t digits, int count) {
    digits >>= 8 * (8 - count);
    std::memcpy(at, &digits, sizeof digits);
    return at + count;
}

// Writes whole.fraction with the fraction as exactly k digits (k <= 9; "N.0"
// when k is 0) for whole < 10^8, fraction < 10^k; returns the end. Stores up
// to 27 bytes from `at` on whatever the text's length: the caller gives
// maxFloatTextLength of room.
char* writeFixedDigits(char* at, std::uint32_t whole, std::uint32_t fraction, int k) {
    const std::uint64_t wholeDigits = eightDigits(whole);
    // The leading zeros are the low bytes still '0'; one digit at least.
    const std::uint64_t nonZeros = wholeDigits ^ 0x3030303030303030u;
    const int leadingZeros = nonZeros == 0 ? 7 : __builtin_ctzll(nonZeros) / 8;
    at = writeLastDigits(at, wholeDigits, 8 - leadingZeros);
    *at++ = '.';
    if (k == 0) {
        *at = '0';
        return at + 1;
    }
    if (k == 9) {
        *at++ = static_cast<char>('0' + fraction / 100000000);
        fraction %= 100000000;
        k = 8;
    }
    return writeLastDigits(at, eightDigits(fraction), k);
}

// Motion values mostly lie below 2^24 with a few decimals. For those the
// shortest text is the one with the fewest fraction digits k, and the
// digits are |value| x 10^k rounded to the nearest integer. Whether k
// digits suffice is decided in integers from the float's bits (and more
// digits never do worse, so k is found by bisection); the result is then
// checked once with the reader's own conversion. Returns null when the
// value is not of that kind, or on a tie, for to_chars to decide.
char* writeFewDecimals(char* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int biased = static_cast<int>((bits >> 23) & 0xff);
    if (!wordsAreLittleEndian) return nullptr;              // the digits are stored as words
    if (biased == 0 || biased >= 127 + 24) return nullptr;  // zero, subnormal, or 2^24 and above
    const std::uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
    const int shift = 23 - (biased - 127);  // |value| = mantissa / 2^shift
    if (shift > 62) return nullptr;
    // The fewest digits that can fit: a unit in the last place is 2^-shift,
    // so about shift x log10(2) digits. The first k that fits or lies on an
    // edge is looked for from one below that estimate (which must not fit)
    // over the next four, without a branch per k: which one it is follows no
    // pattern a branch predictor could learn. The loop then decides there.
    std::uint64_t candidate = 0;
    const int estimate = ((shift * 1233) >> 12) - 1;
    if (estimate > 9) return nullptr;
    int k = std::max(0, estimate - 1);
    {
        const std::uint64_t one = std::uint64_t{1} << shift, half = one >> 1;
        unsigned settled = 0;
        for (int i = 0; i < 5; ++i) {
            if (k + i > 9) break;
            const std::uint64_t rest = (mantissa * powersOfTen[k + i]) & (one - 1);
            const std::uint64_t twiceDistance = 2 * std::min(rest, one - rest);
            settled |= static_cast<unsigned>((twiceDistance <= powersOfTen[k + i]) | (shift != 0 && rest == half)) << i;
        }
        if (estimate > 0) {
            if ((settled & 1) != 0) return nullptr;  // the estimate was too high: leave it to to_chars
            settled >>= 1;
            ++k;
        }
        k += settled != 0 ? __builtin_ctz(settled) : 4;
    }
    const float magnitude = negative ? -value : value;
    for (;; ++k) {
        if (k > 9) return nullptr;
        std::uint64_t twiceDistance = 0;
        const int fits = nearestFits(mantissa, shift, k, &candidate, &twiceDistance);
        if (fits < 0) return nullptr;
        if (fits == 0) continue;
        if (candidate > maxExactMantissa) return nullptr;  // where the reader's own quotient is not exact
        if (!nearMidpoint(twiceDistance, k)) break;
        if (exactQuotient(candidate, k, false) == magnitude) break;
    }
    // The whole part from the bits, the fraction's digits what is left of
    // the candidate; rounding may have carried into the whole part.
    std::uint64_t whole = shift >= 24 ? 0 : mantissa >> shift;
    std::uint64_t fraction = candidate - whole * powersOfTen[k];
    if (fraction == powersOfTen[k]) {
        ++whole;
        fraction = 0;
    }
    if (negative) *at++ = '-';
    return writeFixedDigits(at, static_cast<std::uint32_t>(whole), static_cast<std::uint32_t>(fraction), k);
}

// What writeFewDecimalsQuickly needs to know of each binade it takes,
// |value| in [2^-6, 2^17), shifts 29 down to 7: 10^kMost, kMost =
// floor(shift x log10 2) + 1, and the digits of its whole part, which has
// `wholeDigits` digits below `moreWholeDigitsFrom` and one more from there.
struct QuickBinade {
    std::uint64_t power, halfPower;
    std::uint64_t halfUnit;  // 2^(shift - 1)
    std::uint32_t moreWholeDigitsFrom;
    std::uint32_t lowBitsOfTies;  // the mantissa's shift - 1 - kMost low bits
    int kMost;
    int wholeDigits;
};
constexpr int quickShiftMin = 7, quickShiftMax = 29;

constexpr QuickBinade quickBinade(int shift) {
    const std::uint32_t smallest = shift >= 24 ? 0 : std::uint32_t{1} << (23 - shift);  // of the whole part
    QuickBinade binade{1, 0, std::uint64_t{1} << (shift - 1), 0, 0, ((shift * 1233) >> 12) + 1, 1};
    for (int k = 0; k < binade.kMost; ++k) binade.power *= 10;
    binade.halfPower = binade.power / 2;
    binade.lowBitsOfTies = (std::uint32_t{1} << (shift - 1 - binade.kMost)) - 1;
    std::uint32_t from = 10;
    while (from <= smallest) {
        from *= 10;
        ++binade.wholeDigits;
    }
    binade.moreWholeDigitsFrom = from;  // below 2^17 x 10
    return binade;
}

struct QuickBinades {
    QuickBinade at[quickShiftMax - quickShiftMin + 1];
};
constexpr QuickBinades makeQuickBinades() {
    QuickBinades binades{};
    for (int shift = quickShiftMin; shift <= quickShiftMax; ++shift)
        binades.at[shift - quickShiftMin] = quickBinade(shift);
    return binades;
}
constexpr QuickBinades quickBinades = makeQuickBinades();

// writeFewDecimals' answer for the float of these `bits` when it is of the
// kind most files hold, |value| in [2^-6, 2^17) with at most 8 fraction
// digits, found without a branch that depends on the digits; null wherever
// that search would not stop at its first answer (a tie) or give up, for
// writeFewDecimals to decide. Its check
// of candidates near a midpoint between floats never fires here: a k-digit
// decimal lies at least 2^k / (10^k x 2^(shift + 1)) from the midpoint
// (2 x mantissa + 1) / 2^(shift + 1), that is 1 / (2 x 5^k) units of 2^-shift,
// far more than its margin of 2^-29 units for k <= 8.
//
// With a unit in the last place of 2^-shift, kMost fraction digits always
// fit, 10^-kMost being below the unit; the search takes the first of
// kMost - 2 .. kMost that fits and gives up when kMost - 3 already does. In
// units of 10^-kMost x 2^-shift the value is F = mantissa x 10^kMost and the
// decimals that read back to it lie strictly between F - 10^kMost / 2 and
// F + 10^kMost / 2 (never on an edge: that would take kMost - 1 >= shift
// factors of two). kMost - j digits fit when some multiple of 10^j x
// 2^shift lies there, that is when the multiples of 2^shift there, low + 1
// .. high, cross a multiple of 10^j. The whole part is the value's own: a
// fraction rounded up to the next whole would end in a zero, and one digit
// fewer would then fit.
KINETRA_ALWAYS_INLINE char* writeFewDecimalsQuickly(char* at, std::uint32_t bits) {
    const int shift = 150 - static_cast<int>((bits >> 23) & 0xff);  // |value| = mantissa / 2^shift
    if (!wordsAreLittleEndian || static_cast<unsigned>(shift - quickShiftMin) > quickShiftMax - quickShiftMin)
        return nullptr;
    const QuickBinade& binade = quickBinades.at[shift - quickShiftMin];
    const std::uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
    const std::uint64_t scaled = mantissa * binade.power;
    // Below 10 x 2^24, as 10^kMost < 10 x 2^shift.
    const auto low = static_cast<std::uint32_t>((scaled - binade.halfPower) >> shift);
    const auto high = static_cast<std::uint32_t>((scaled + binade.halfPower - 1) >> shift);
    const bool fitsOneFewer = low / 10 != high / 10, fitsTwoFewer = low / 100 != high / 100;
    // How many fewer, counted and picked with selects rather than by a branch,
    // whose outcome would follow no pattern (fitsTwoFewer implies
    // fitsOneFewer). With one fewer or more the multiple is the only one
    // there, the interval being narrower than 10 x 2^shift; with kMost
    // digits it is the nearest.
    const int fewer = fitsOneFewer + fitsTwoFewer;
    std::uint32_t digits = static_cast<std::uint32_t>((scaled + binade.halfUnit) >> shift);
    digits = fitsOneFewer ? high / 10 : digits;
    digits = fitsTwoFewer ? high / 100 : digits;
    const int k = binade.kMost - fewer;
    // A tie (a rest of exactly half) happens at one count of digits only,
    // where the value has that many + 1 binary fraction digits; it stops the
    // search there; only values with at least shift - 1 - kMost low zero
    // bits have one at k or below. Both rarely taken branches.
    if ((mantissa & binade.lowBitsOfTies) == 0) {
        const int tieAt = shift - __builtin_ctzll(mantissa) - 1, fewest = binade.kMost - 3;
        if (static_cast<unsigned>(tieAt - fewest) <= static_cast<unsigned>(k - fewest)) return nullptr;
    }
    if (fitsTwoFewer && low / 1000 != high / 1000) return nullptr;  // three fewer would fit: the search gives up
    if (k == 9) return nullptr;                                     // may take ten digits
    *at = '-';
    at += bits >> 31;
    // The digits, at most 9 (below 10 x 2^24, and k <= 8 leaves room for a
    // whole "0"): a ninth first, then eight in a word; the point goes after
    // the whole part.
    const int wholeDigits = binade.wholeDigits + (mantissa >> shift >= binade.moreWholeDigitsFrom);
    const int count = wholeDigits + k;
    const bool ninth = count == 9;
    const auto top = static_cast<std::uint32_t>((digits + (std::uint64_t{1} << 32) - 100000000) >> 32);  // 0 or 1
    *at = static_cast<char>('0' + top);
    at += ninth;
    const std::uint64_t word = eightDigits(digits - 100000000 * top);
    const std::uint64_t leading = word >> (8 * (8 - count + ninth));
    std::memcpy(at, &leading, sizeof leading);
    at += wholeDigits - ninth;
    *at = '.';
    return writeLastDigits(at + 1, word, k);
}

char* writeSpacedFloatsOneByOne(char* at, const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        at = writeFloatTextAt(at, values + i);
        *at++ = ' ';
    }
    return at;
}

constexpr BvhMotionTextKernel motionTextKernels[] = {
#if KINETRA_X86_KERNELS
    {"avx2", kinetra_common::cpuAvx2, writeSpacedFloatsAvx2},
#endif
    {"values", 0, writeSpacedFloatsOneByOne},
};

}  // namespace

std::size_t motionTextKernelCount() { return sizeof motionTextKernels / sizeof motionTextKernels[0]; }

const BvhMotionTextKernel& motionTextKernel(std::size_t index) { return motionTextKernels[index]; }

char* writeSpacedFloats(char* at, const float* values, std::size_t count) {
    static const BvhMotionTextWrite write = kinetra_common::chosenKernel("motion-text", motionTextKernels);
    return write(at, values, count);
}

char* writeFloatText(char* at, float value) { return writeFloatTextAt(at, &value); }

char* writeFloatTextByProbing(char* at, float value) {
    if (char* const end = writeFewDecimals(at, value)) return end;
    return writeFloatTextInGeneral(at, value);
}

char* writeFloatTextInGeneral(char* at, float value) {
    char* const limit = at + maxFloatTextLength - 2;  // room for ".0"
    char* end = std::to_chars(at, limit, value, std::chars_format::fixed).ptr;
    if (std::memchr(at, '.', static_cast<std::size_t>(end - at)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    if (readsBackAs(at, end, value)) return end;
    // The shortest digits can lie so close to the midpoint between two
    // floats that going through double first rounds the other way: more
    // digits get nearer the float's exact value, which reads back exactly.
    for (int precision = static_cast<int>(end - std::find(at, end, '.'));; ++precision) {
        end = std::to_chars(at, limit, value, std::chars_format::fixed, precision).ptr;
        if (readsBackAs(at, end, value)) return end;
    }
}

void writeBvhText(const BvhData& data, const std::vector<std::vector<BvhToken>>& channelKinds, const BvhWritePlan& plan,
                  const BvhWriteOptions& options, BvhOutputSink& sink, std::size_t motionBatchBytes) {
    TextWriter(data, channelKinds, plan, options, sink, motionBatchBytes).write();
}

}  // namespace Kinetra_DataAccess
