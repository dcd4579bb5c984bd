/*
 * Turns a checked plan into BVH text: each root's tree is walked depth-first, then the frame lines
 * follow if the plan has motion. Text gathers in a 64 KiB buffer that empties into the sink when
 * full and once more at the end. Frames are formatted either on the calling thread into that same
 * buffer or, given several threads and at least two batches, into one buffer per batch, passed on
 * in batch order. The record is not checked again here: indices, channel counts and the stride are
 * used as planWrite accepted them.
 */
#include "write/text_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "common/worker_pool.h"
#include "data_access/bvh_reader.h"
#include "input/threaded_motion.h"
#include "motion_text/motion_text.h"
#include "number/float_text.h"
#include "write/ordered_batches.h"

namespace Kinetra_DataAccess {
namespace {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhToken;

// Text collected in a fixed buffer and handed to the sink when it fills, so
// that memory stays the same whatever the record's size.
class BufferedText {
public:
    explicit BufferedText(BvhOutputSink& sink) : sink_(sink) {}

    // Copies piece by piece, so a text longer than the whole buffer also passes. A buffer that has
    // just become full is not flushed until more text comes, and no destructor flushes it, so the
    // user must end with flush().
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
    // writeFloatText is given no end of the buffer, so room for the longest float text must be
    // there before the call.
    void appendFloat(float value) {
        if (sizeof buffer_ - used_ < maxFloatTextLength) flush();
        used_ = static_cast<std::size_t>(writeFloatText(buffer_ + used_, value) - buffer_);
    }
    // The values separated by spaces, then the line end: the float text
    // written straight into the buffer, the room checked for a part of the
    // line at a time.
    void appendLine(const float* values, std::size_t count, std::string_view lineEnd) {
        // A line of 150 values is written in parts of 64, 64 and 22, so even a line longer than
        // the buffer needs room only for its next part.
        constexpr std::size_t part = 64;
        char* at = buffer_ + used_;
        for (std::size_t i = 0; i < count; i += part) {
            const std::size_t n = std::min(part, count - i);
            if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - at) < n * motionTextRoomPerValue) {
                // `at` has run ahead of used_, so used_ must catch up before the flush or the
                // values written since would be lost.
                used_ = static_cast<std::size_t>(at - buffer_);
                flush();
                at = buffer_;
            }
            at = writeSpacedFloats(at, values + i, n);
        }
        // Each value is followed by a space, and the last one is taken back here. It is still in
        // the buffer, since a flush comes only before a part is written. With no values nothing is
        // taken back, which would otherwise cut into earlier text.
        used_ = static_cast<std::size_t>(at - buffer_) - (count != 0);  // less the last space
        append(lineEnd);
    }
    void appendInteger(long long value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so with 24 free
        // to_chars cannot run out of room.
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
    // The buffer lies inside the object, so each BufferedText or TextWriter on a stack takes 64
    // KiB of it, on the worker threads too.
    char buffer_[1 << 16];
};

// Serves one write() call and keeps references to the record, kinds, plan, options and sink, which
// must all outlive it.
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
        // The stack holds the joints whose brace is still open, so its size gives the depth: with
        // rootDepth 0 the root is at 0 and a joint pushed above it at 1.
        std::vector<Open> open{{root, 0}};
        opening(root, rootDepth, true);
        while (!open.empty()) {
            Open& top = open.back();
            const int depth = rootDepth + static_cast<int>(open.size()) - 1;
            const auto& children = plan_.children[top.node];
            if (top.nextChild < children.size()) {
                const std::size_t child = children[top.nextChild++];
                // An end site has no children, so it is written whole at once and not pushed.
                if (plan_.endSite[child]) {
                    endSite(depth + 1, data_.getNodes()[child].offset);
                    continue;
                }
                opening(child, depth + 1, false);
                // The push may move the stack's storage and leave `top` dangling. nextChild was
                // therefore advanced before it, and the next turn takes a new reference.
                open.push_back({child, 0});
                continue;
            }
            // The plan sets this only for nodes without children, so the added end site is the
            // only thing below the node.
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
        // The count and the kinds written after it agree because the plan has compared them for
        // this node.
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
        // Rounded up so that the remaining frames get a batch: 5000 frames at 1741 each make 3
        // batches, the last of 1518.
        const std::size_t batches = (frames + perBatch - 1) / perBatch;
        if (threads <= 1 || batches < 2) {
            writeFrames(out_, 0, frames);
            return;
        }
        // The batches go to sink_ past out_, so the hierarchy and the motion header still held in
        // out_ must reach the sink first.
        out_.flush();
        writeBatchesInOrder(
            batches, threads,
            [&](std::size_t batch, BvhOutputSink& into) {
                // Each batch has its own buffer, and writeFrames only reads the shared members, so
                // batches can be formatted at the same time.
                BufferedText text(into);
                writeFrames(text, batch * perBatch, std::min(frames, (batch + 1) * perBatch));
                text.flush();
            },
            sink_, motionBatchBytes_ + motionBatchBytes_ / 2);  // up to 15 bytes a value
    }

    // The lines of frames first .. end - 1.
    void writeFrames(BufferedText& out, std::size_t first, std::size_t end) const {
        const int stride = data_.getMotionDataStride();
        // The product is taken in std::size_t. At a stride of 60, frame 1741 starts at element
        // 104460.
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

}  // namespace

void writeBvhText(const BvhData& data, const std::vector<std::vector<BvhToken>>& channelKinds, const BvhWritePlan& plan,
                  const BvhWriteOptions& options, BvhOutputSink& sink, std::size_t motionBatchBytes) {
    TextWriter(data, channelKinds, plan, options, sink, motionBatchBytes).write();
}

}  // namespace Kinetra_DataAccess
