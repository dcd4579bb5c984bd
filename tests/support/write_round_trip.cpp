/*
 * Works out the record that rereading a written file should give, and compares it with the one
 * actually read. Renames are applied to a copy of the original nodes first, while the report's
 * indexes still fit; only then are end sites inserted and ids renumbered. The resulting nodes
 * replace those in a copy of the original record, so frame data is compared unchanged, and channel
 * kinds are compared last.
 */
#include "write_round_trip.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "test_support.h"

namespace kinetra_test {
namespace {

using Kinetra_DataObjects::BvhData;
using Kinetra_DataObjects::BvhHierarchyNode;

// The two lists run in parallel: kinds[i] belongs to nodes[i].
struct Expected {
    std::vector<BvhHierarchyNode> nodes;
    ChannelKinds kinds;
};

// The original's tree walked again, in closing order, with the end sites
// added and the ids given anew in file order.
Expected rebuild(const std::vector<BvhHierarchyNode>& nodes, const ChannelKinds& kinds,
                 const std::vector<bool>& addEndSite) {
    // Maps id - 1 to a position in the list, so the ids must be 1 to n, each used once. Nodes in
    // closing order with ids 3, 2, 5, 4, 1 give 4, 1, 0, 3, 2.
    std::vector<std::size_t> byId(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) byId[static_cast<std::size_t>(nodes[i].id - 1)] = i;
    std::vector<std::vector<std::size_t>> children(nodes.size());
    std::vector<std::size_t> roots;
    // Going by id rather than by position puts roots and children in file order.
    for (const std::size_t i : byId) {
        if (nodes[i].parentId == -1) roots.push_back(i);
        else children[byId[static_cast<std::size_t>(nodes[i].parentId - 1)]].push_back(i);
    }
    Expected out;
    int nextId = 1;
    // A node takes its id on entry, before its children, but joins the list on the way out, after
    // them. That gives ids in file order and nodes in closing order.
    const std::function<void(std::size_t, int)> visit = [&](std::size_t i, int parentId) {
        BvhHierarchyNode node = nodes[i];
        node.id = nextId++;
        node.parentId = parentId;
        for (const std::size_t child : children[i]) visit(child, node.id);
        if (addEndSite[i]) {
            BvhHierarchyNode site(node.treeIndex, node.id);
            site.id = nextId++;
            std::strncpy(site.name, "End_Site", BvhHierarchyNode::maxNameLength);
            out.nodes.push_back(site);
            // An end site has no channels; the empty entry keeps the lists parallel.
            out.kinds.emplace_back();
        }
        out.nodes.push_back(node);
        out.kinds.push_back(kinds[i]);
    };
    for (const std::size_t root : roots) visit(root, -1);
    return out;
}

}  // namespace

std::string describeRoundTripDifference(const BvhData& original, const ChannelKinds& originalKinds,
                                        const Kinetra_DataAccess::BvhWriteReport& report, const BvhData& reread,
                                        const ChannelKinds& rereadKinds) {
    std::vector<BvhHierarchyNode> nodes = original.getNodes();
    for (const auto& rename : report.renames) {
        if (rename.from != nodes[rename.node].name)
            return "rename of node " + std::to_string(rename.node) + ": wrong 'from'";
        // Clears what the old name left, because the later node comparison covers the whole array
        // and not just the string.
        std::memset(nodes[rename.node].name, 0, sizeof nodes[rename.node].name);
        std::strncpy(nodes[rename.node].name, rename.to.c_str(), BvhHierarchyNode::maxNameLength);
    }
    std::vector<bool> addEndSite(nodes.size(), false);
    for (const std::size_t node : report.addedEndSites) addEndSite[node] = true;
    // Without added end sites the nodes keep their order and ids.
    Expected expected =
        report.addedEndSites.empty() ? Expected{nodes, originalKinds} : rebuild(nodes, originalKinds, addEndSite);
    BvhData expectedRecord = original;
    expectedRecord.setNodes(expected.nodes);
    const std::string difference = describeDifference(expectedRecord, reread);
    if (!difference.empty()) return difference;
    if (expected.kinds != rereadKinds) return "channel kinds";
    return "";
}

}  // namespace kinetra_test
