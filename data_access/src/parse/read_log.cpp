/*
 * Folds each warning into a fixed table with one entry per kind, so memory does not grow with the
 * number of occurrences, and builds a sorted summary from it on request. Building the summary
 * leaves the table unchanged. The two name lookups at the end share no state with it.
 */
#include "parse/read_log.h"

#include <algorithm>

namespace Kinetra_DataAccess {

void BvhReadLog::warnAt(BvhWarningKind kind, int line, std::uint64_t position) {
    // The kind's numeric value is the index, so a kind numbered above ChannelCount would fall
    // outside the array.
    Entry& entry = entries_[static_cast<std::size_t>(kind)];
    // A kind's occurrences may be reported out of text order (a CHANNELS
    // count is judged at the end of its line): the earliest one counts.
    if (entry.count++ == 0 || position < entry.position) {
        // Reports at positions 40, 10 and 25 leave position 10 with its line, and a count of 3. On
        // an equal position the earlier report stays.
        entry.line = line;
        entry.position = position;
        entry.reported = occurrences_;
    }
    ++occurrences_;
}

std::vector<BvhReadWarning> BvhReadLog::warnings() const {
    std::vector<std::size_t> met;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (entries_[k].count > 0) met.push_back(k);
    }
    // Indices are sorted rather than entries, because an entry does not hold its kind.
    std::sort(met.begin(), met.end(), [&](std::size_t a, std::size_t b) {
        const Entry& x = entries_[a];
        const Entry& y = entries_[b];
        // No two kinds share a `reported` value, so the order is fully determined although
        // std::sort is not stable.
        return x.position != y.position ? x.position < y.position : x.reported < y.reported;
    });
    std::vector<BvhReadWarning> result;
    for (std::size_t k : met) {
        result.push_back({static_cast<BvhWarningKind>(k), entries_[k].line, entries_[k].count});
    }
    return result;
}

const char* bvhWarningKindName(BvhWarningKind kind) {
    switch (kind) {
    case BvhWarningKind::IntegerForDecimal: return "integer-for-decimal";
    case BvhWarningKind::ExponentOrLeadingPoint: return "exponent-or-leading-point";
    case BvhWarningKind::NanOrInf: return "nan-or-inf";
    case BvhWarningKind::UnusualName: return "unusual-name";
    case BvhWarningKind::KeywordCase: return "keyword-case";
    case BvhWarningKind::NoChildren: return "no-children";
    case BvhWarningKind::FrameCount: return "frame-count";
    case BvhWarningKind::LoneCr: return "lone-cr";
    case BvhWarningKind::Bom: return "bom";
    case BvhWarningKind::NameCut: return "name-cut";
    case BvhWarningKind::ChannelCount: return "channel-count";
    }
    // Reached only by a value that matches no case above.
    return "unknown";
}

const char* bvhChannelKindName(Kinetra_DataObjects::BvhToken kind) {
    using namespace Kinetra_DataObjects;
    switch (kind) {
    case KwXposition: return "Xposition";
    case KwYposition: return "Yposition";
    case KwZposition: return "Zposition";
    case KwXrotation: return "Xrotation";
    case KwYrotation: return "Yrotation";
    case KwZrotation: return "Zrotation";
    // Any other token gives an empty string, not null.
    default: return "";
    }
}

}  // namespace Kinetra_DataAccess
