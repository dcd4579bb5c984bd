/*
 * Offers reading as functions that return an owned BvhFile and throw by value, and derives a name
 * for each motion column. Both read functions pass a lambda to readOwned, which supplies the
 * record and report and hands a pointer failure to throwByValue.
 */
#include "data_access/bvh_file.h"

#include <algorithm>
#include <memory>

#include "input/owned_read.h"
#include "parse/parse_pipeline.h"

namespace Kinetra_DataAccess {

void throwByValue(std::exception* failure) {
    // Takes ownership first, so the original is deleted during unwinding, after the thrown copy is
    // made.
    const std::unique_ptr<std::exception> owned(failure);
    // The copy has the base type: a BvhUnplacedFailure loses its text pointer here.
    if (const auto* readFailure = dynamic_cast<const BvhReadFailure*>(owned.get())) throw BvhReadFailure(*readFailure);
    throw BvhReadFailure(BvhFailureKind::LexingError, owned->what());
}

BvhFile readBvhFile(const std::string& fileName, const BvhReadOptions& options) {
    return readOwned([&](Kinetra_DataObjects::BvhData* record, BvhReadReport* report) {
        BvhReader::read(record, fileName, options, report);
    });
}

BvhFile readBvhText(std::string_view text, const BvhReadOptions& options, std::string_view name) {
    try {
        return readOwned([&](Kinetra_DataObjects::BvhData* record, BvhReadReport* report) {
            parseTextBytes(text, record,
                           BvhTextSettings{options.tolerant ? BvhDialect::Tolerant : BvhDialect::Strict, report});
        });
    } catch (BvhReadFailure& failure) {
        // The failure is caught by reference, so the bare throw passes on this same object, now
        // with its name.
        failure.setFileName(std::string(name));
        throw;
    }
}

std::vector<std::string> bvhColumnNames(const Kinetra_DataObjects::BvhData& data, const BvhReadReport& report) {
    const auto& nodes = data.getNodes();
    std::size_t columnCount = 0;
    for (const auto& node : nodes) {
        // The width is the furthest end of a node's channels: offset 3 with 3 channels needs 6
        // columns. Nodes without channels or with a negative offset do not count.
        if (node.channelOffset >= 0 && node.channelCount > 0) {
            columnCount = std::max(columnCount, static_cast<std::size_t>(node.channelOffset) +
                                                    static_cast<std::size_t>(node.channelCount));
        }
    }
    std::vector<std::string> names(columnCount);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        if (node.channelOffset < 0 || node.channelCount <= 0) continue;
        // Kinds are used only when the node's list matches its channel count; otherwise its
        // columns are numbered from 0, as in "Hips.0".
        const bool named = i < report.channelKinds.size() &&
                           report.channelKinds[i].size() == static_cast<std::size_t>(node.channelCount);
        const std::string prefix = std::string(node.name) + ".";
        for (int c = 0; c < node.channelCount; ++c) {
            const auto channel = static_cast<std::size_t>(c);
            names[static_cast<std::size_t>(node.channelOffset) + channel] =
                prefix + (named ? bvhChannelKindName(report.channelKinds[i][channel]) : std::to_string(c));
        }
    }
    return names;
}

}  // namespace Kinetra_DataAccess
