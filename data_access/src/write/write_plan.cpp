/*
 * Checks a record and derives from it the plan that the text writer follows. The tree is built
 * from the parent ids first, then its order is compared with the record's, then the channels are
 * laid out and end sites recognised, then the motion is held against the channel total, and last
 * the names are chosen. Each step relies on what the earlier ones proved or stored, so their order
 * matters. The first broken rule throws, and no plan is returned then. Added end sites and changed
 * names are noted in the report on the way.
 */
#include "write/write_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "failure/raise_write_failure.h"
#include "write/strict_names.h"

namespace Kinetra_DataAccess {
namespace {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;
using Kinetra_DataObjects::BvhToken;
using K = BvhWriteFailureKind;

// Fills the name slot of an end site, so that names has one entry per node. The text writer does
// not print that slot.
const char* const endSiteName = "End_Site";

// The length is bounded by the array, so a name that fills it without a terminating zero is read
// no further than its end.
std::string nameOf(const BvhHierarchyNode& node) {
    return std::string(node.name, strnlen(node.name, sizeof node.name));
}

// The index is the node's place in the record, which is in closing order, and not its id.
std::string describe(const BvhHierarchyNode& node, std::size_t index) {
    return "'" + nameOf(node) + "' (node " + std::to_string(index) + ")";
}

// "" for a finite value, else what it is.
const char* notFinite(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return "infinite";
    return "";
}

// Whether none of the `count` values is NaN or infinite: their exponent
// bits are all ones.
bool allFinite(const float* values, std::size_t count) {
    std::uint32_t notFiniteSeen = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t bits;
        // Copying the bytes is the permitted way to see a float's bits; reading it through an
        // integer pointer would break the aliasing rules.
        std::memcpy(&bits, values + k, sizeof bits);
        // The mask drops sign and mantissa: 1.0f leaves 0x3F800000 and passes, while minus
        // infinity, 0xFF800000, leaves 0x7F800000 and is caught. The result is gathered with no
        // early exit to keep the loop free of branches.
        notFiniteSeen |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return notFiniteSeen == 0;
}

// Good for one call of plan(), which moves the finished plan out of the object.
class Planner {
public:
    Planner(const BvhData& data, const std::vector<std::vector<BvhToken>>& kinds, const BvhWriteOptions& options,
            const std::string& target)
        : data_(data), nodes_(data.getNodes()), kinds_(kinds), options_(options), target_(target) {}

    BvhWritePlan plan() {
        // The indentation is put as it stands before the lines of the hierarchy, so any other
        // character would become part of the file's content.
        for (const char c : options_.indent) {
            if (c != ' ' && c != '\t') fail(K::InvalidIndent, "the indentation may hold only spaces and tabs");
        }
        if (nodes_.empty()) fail(K::NoNodes, "the record has no nodes");
        // The later steps index kinds_ by node, so the sizes must agree before they run.
        if (kinds_.size() != nodes_.size()) {
            fail(K::ChannelKindsDoNotFit, "there are channel kinds for " + std::to_string(kinds_.size()) +
                                              " nodes, but the record has " + std::to_string(nodes_.size()));
        }
        buildTree();
        checkOrder();
        checkNodes();
        checkMotion();
        nameNodes();
        return std::move(plan_);
    }

private:
    [[noreturn]] void fail(K kind, const std::string& reason) const { throwWriteFailure(kind, target_, reason); }

    void buildTree() {
        const std::size_t n = nodes_.size();
        // Ids are 1 to n in file order, so they index the nodes directly.
        std::vector<std::size_t> byId(n + 1, n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto id = nodes_[i].id;
            // A slot still holding n is free. Since n ids must each take a different slot from 1
            // to n, none can be missing once the loop ends. With the ids 1, 2, 2 the third node
            // finds slot 2 taken and fails.
            if (id < 1 || static_cast<std::size_t>(id) > n || byId[static_cast<std::size_t>(id)] != n) {
                fail(K::InvalidNodeIds, "the node ids are not 1 to " + std::to_string(n) + " once each (" +
                                            describe(nodes_[i], i) + " has id " + std::to_string(id) + ")");
            }
            byId[static_cast<std::size_t>(id)] = i;
        }
        plan_.children.assign(n, {});
        // Going by id, not by record index, puts the roots and each list of children in id order,
        // which checkOrder then proves to be the file order.
        for (std::int32_t id = 1; static_cast<std::size_t>(id) <= n; ++id) {
            const std::size_t i = byId[static_cast<std::size_t>(id)];
            const auto parent = nodes_[i].parentId;
            if (parent == -1) {
                plan_.roots.push_back(i);
            } else if (parent >= 1 && parent < id) {
                // A parent must have a smaller id than its child. This rules out cycles and nodes
                // that are their own parent, so every node hangs below some root and the walks
                // that follow come to an end.
                plan_.children[byId[static_cast<std::size_t>(parent)]].push_back(i);
            } else {
                fail(K::InvalidParentId, describe(nodes_[i], i) + " has the parent id " + std::to_string(parent) +
                                             ", which is no node written before it");
            }
        }
    }

    // The ids must number the nodes in file order and the record must list
    // them in closing order, as a read gives them.
    void checkOrder() {
        // nextId counts nodes as they are opened, nextIndex as they are closed. For a root with
        // children A and C, and B below A, the ids must be root 1, A 2, B 3, C 4, while the record
        // must list B, A, C, root.
        std::int32_t nextId = 1;
        std::size_t nextIndex = 0;
        std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, children visited
        for (std::size_t tree = 0; tree < plan_.roots.size(); ++tree) {
            stack.push_back({plan_.roots[tree], 0});
            while (!stack.empty()) {
                // These are references into the top entry, and a push may invalidate them. That is
                // why `visited` is advanced before the push and the loop then starts afresh.
                auto& [node, visited] = stack.back();
                // `visited` is 0 only on the first look at a node, and the short circuit keeps
                // nextId from advancing on later ones, so each node uses up one id.
                if (visited == 0 && nodes_[node].id != nextId++) {
                    fail(K::IdsNotInFileOrder,
                         "the node ids do not follow the file order at " + describe(nodes_[node], node));
                }
                if (nodes_[node].treeIndex != static_cast<std::int32_t>(tree)) {
                    fail(K::TreeIndexMismatch, describe(nodes_[node], node) + " has the tree index " +
                                                   std::to_string(nodes_[node].treeIndex) + " in tree " +
                                                   std::to_string(tree));
                }
                if (visited < plan_.children[node].size()) {
                    const std::size_t child = plan_.children[node][visited++];
                    stack.push_back({child, 0});
                    continue;
                }
                // Reached once all children are closed, so the node must be the next one in the
                // record.
                if (node != nextIndex++)
                    fail(K::NotInClosingOrder, "the nodes are not listed in closing order, each after those below it");
                stack.pop_back();
            }
        }
    }

    void checkNodes() {
        const std::size_t n = nodes_.size();
        plan_.endSite.assign(n, false);
        plan_.addEndSite.assign(n, false);
        // Channels are laid out in file order: visit the nodes so.
        std::int64_t channelTotal = 0;
        // The back of the vector is taken first, so roots and children are pushed in reverse: for
        // children a and b, b goes in first and a comes out first, with everything below a before
        // b.
        std::vector<std::size_t> order(plan_.roots.rbegin(), plan_.roots.rend());
        while (!order.empty()) {
            const std::size_t i = order.back();
            order.pop_back();
            const auto& children = plan_.children[i];
            for (auto child = children.rbegin(); child != children.rend(); ++child) order.push_back(*child);
            const BvhHierarchyNode& node = nodes_[i];
            for (const float value : node.offset) {
                if (*notFinite(value))
                    fail(K::NonFiniteValue, "the offset of " + describe(node, i) + " is " + notFinite(value));
            }
            // A channel offset of -1 is what tells an end site from a childless joint. A childless
            // root, or a joint with any other offset, goes on to the channel checks below.
            if (children.empty() && !node.isRootNode() && node.channelOffset == -1) {
                plan_.endSite[i] = true;
                if (node.channelCount != 0 || !kinds_[i].empty()) {
                    fail(K::EndSiteWithChannels, "the end site " + describe(node, i) + " has channels");
                }
                // End sites take no columns, so the running total stays as it is.
                continue;
            }
            // Each node must start where the one before it stopped: after a root with 6 channels
            // the next joint starts at column 6, and if it has 3, the one after at 9. A joint
            // without channels must still carry the running total as its offset.
            if (node.channelCount < 0 || node.channelOffset != channelTotal) {
                fail(K::ChannelsOutOfPlace, "the channels of " + describe(node, i) + " (" +
                                                std::to_string(node.channelCount) + " from column " +
                                                std::to_string(node.channelOffset) + ") do not follow on column " +
                                                std::to_string(channelTotal) + " in file order");
            }
            channelTotal += node.channelCount;
            // The total is kept in 64 bits and tested after each node, so a sum beyond the 32-bit
            // range is seen here and does not wrap.
            if (channelTotal > std::numeric_limits<std::int32_t>::max())
                fail(K::TooManyChannels, "the record has too many channels");
            checkKinds(i);
            if (children.empty()) {
                if (!options_.addEndSites) {
                    fail(K::JointWithoutChildren,
                         describe(node, i) +
                             " is a root or joint without children, which the strict format cannot hold "
                             "(addEndSites gives it an end site)");
                }
                plan_.addEndSite[i] = true;
                // Added in the order of this walk, so the report lists these record indices in
                // file order.
                plan_.report.addedEndSites.push_back(i);
            }
        }
        channelTotal_ = channelTotal;
    }

    void checkKinds(std::size_t i) const {
        const auto& kinds = kinds_[i];
        // The cast to std::size_t relies on the caller having already refused a negative channel
        // count.
        if (kinds.size() != static_cast<std::size_t>(nodes_[i].channelCount)) {
            fail(K::ChannelKindsDoNotFit, describe(nodes_[i], i) + " has " + std::to_string(nodes_[i].channelCount) +
                                              " channels but " + std::to_string(kinds.size()) + " channel kinds");
        }
        for (const BvhToken kind : kinds) {
            // Every token from KwXposition to KwZrotation passes, so this test depends on the
            // order of the values in BvhToken.
            if (kind < Kinetra_DataObjects::KwXposition || kind > Kinetra_DataObjects::KwZrotation) {
                fail(K::NotAChannelKind, describe(nodes_[i], i) + " has the channel kind " + std::to_string(kind) +
                                             ", which is no channel keyword");
            }
        }
    }

    void checkMotion() {
        const int frames = data_.getFrameCount(), stride = data_.getMotionDataStride();
        // A null array is accepted only with both counts at -1. hasMotion then stays false and the
        // text gets no MOTION section.
        if (data_.getMotionData() == nullptr) {
            if (frames != -1 || stride != -1) {
                fail(K::MotionWithoutValues, "the record has no motion values but a frame count of " +
                                                 std::to_string(frames) + " and a stride of " + std::to_string(stride));
            }
            return;
        }
        plan_.hasMotion = true;
        if (stride != channelTotal_) {
            fail(K::StrideMismatch,
                 "the stride " + std::to_string(stride) + " is not the channel total " + std::to_string(channelTotal_));
        }
        if (frames < 1)
            fail(K::NoFrames,
                 "a MOTION section needs at least one frame, and the record has " + std::to_string(frames));
        if (stride < 1) fail(K::NoChannels, "a MOTION section needs at least one channel");
        // Multiplied in 64 bits: 40000000 frames of 60 channels give 2400000000, which an int
        // could not hold.
        if (static_cast<std::int64_t>(frames) * stride > std::numeric_limits<std::int32_t>::max()) {
            fail(K::MotionTooLarge, "frames x channels is above 2147483647");
        }
        if (*notFinite(data_.getFrameTime()))
            fail(K::NonFiniteValue, std::string("the frame time is ") + notFinite(data_.getFrameTime()));
        const float* values = data_.getMotionData();
        // The record carries no array length, so the caller must make sure that the array really
        // holds this many values.
        const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(stride);
        // Blocks tested without a branch per value, which the compiler turns
        // into vector code; only a block with a value that is not finite is
        // looked through for the first one.
        constexpr std::size_t block = 1024;
        // The last block may be shorter: 2500 values are tested as 1024, 1024 and 452.
        for (std::size_t first = 0; first < count; first += block) {
            const std::size_t end = std::min(count, first + block);
            if (allFinite(values + first, end - first)) continue;
            for (std::size_t k = first; k < end; ++k) {
                if (!std::isfinite(values[k])) {
                    // Both numbers count from 0: with a stride of 60, value 130 is frame 2,
                    // channel 10.
                    fail(K::NonFiniteValue, "the motion value of frame " +
                                                std::to_string(k / static_cast<std::size_t>(stride)) + ", channel " +
                                                std::to_string(k % static_cast<std::size_t>(stride)) + " is " +
                                                notFinite(values[k]));
                }
            }
        }
    }

    void nameNodes() {
        const std::size_t n = nodes_.size();
        std::vector<std::string> names(n);
        for (std::size_t i = 0; i < n; ++i) names[i] = nameOf(nodes_[i]);
        if (options_.sanitizeNames) {
            // End sites are written without a name: only the others take part.
            std::vector<std::string> jointNames;
            for (std::size_t i = 0; i < n; ++i) {
                if (!plan_.endSite[i]) jointNames.push_back(names[i]);
            }
            const std::vector<std::string> mended = sanitizedNames(jointNames);
            // j counts only the nodes that went into jointNames. If node 0 is an end site and node
            // 1 a joint, the joint takes mended[0].
            for (std::size_t i = 0, j = 0; i < n; ++i) {
                if (!plan_.endSite[i]) plan_.names.push_back(mended[j++]);
                else plan_.names.push_back(endSiteName);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                if (!plan_.endSite[i] && !isStrictIdentifier(names[i])) {
                    fail(K::NotAnIdentifier,
                         "the name of " + describe(nodes_[i], i) +
                             " is no strict identifier (letters, digits and '_', starting with a letter after any '_', "
                             "no keyword); sanitizeNames mends it");
                }
                plan_.names.push_back(plan_.endSite[i] ? endSiteName : names[i]);
            }
        }
        // Compared with the record's own names, so an end site called anything but End_Site is
        // reported as renamed too, in either mode. The entries follow the record's order.
        for (std::size_t i = 0; i < n; ++i) {
            if (plan_.names[i] != names[i]) plan_.report.renames.push_back({i, names[i], plan_.names[i]});
        }
    }

    const BvhData& data_;
    const std::vector<BvhHierarchyNode>& nodes_;
    const std::vector<std::vector<BvhToken>>& kinds_;
    const BvhWriteOptions& options_;
    const std::string& target_;
    // Set by checkNodes and read by checkMotion, which must therefore run after it.
    std::int64_t channelTotal_ = 0;
    BvhWritePlan plan_;
};

}  // namespace

BvhWritePlan planWrite(const BvhData& data, const std::vector<std::vector<BvhToken>>& channelKinds,
                       const BvhWriteOptions& options, const std::string& targetName) {
    return Planner(data, channelKinds, options, targetName).plan();
}

}  // namespace Kinetra_DataAccess
