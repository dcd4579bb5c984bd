/*
 * Runs one text through a tolerant parse, a strict write and a strict reparse, and aborts the
 * process at the first broken expectation. A text the tolerant parse rejects ends the check
 * quietly. The channel kinds travel beside each record in its read report, so the writer, the
 * predicate for unwritable records and the final comparison all take both.
 */
#include "write_back.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "data_access/bvh_writer.h"
#include "parse/parse_pipeline.h"
#include "test_support.h"
#include "write_round_trip.h"

namespace kinetra_fuzz {
namespace {

using Kinetra_DataAccess::BvhDialect;
using Kinetra_DataAccess::BvhReadReport;
using Kinetra_DataAccess::BvhTextSettings;
using Kinetra_DataObjects::BvhData;

// Aborting, rather than throwing, makes the failure a crash of the process; the detail is cut to
// 400 bytes because it can be a whole written file.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "write back: %s: %.400s\n", what, detail.c_str());
    std::abort();
}

// True for a record that no strict file can hold as it is.
bool unwritable(const BvhData& data, const BvhReadReport& report) {
    for (std::size_t i = 0; i < data.getNodes().size(); ++i) {
        const auto& node = data.getNodes()[i];
        // The negative test comes first, so the cast never turns -1 into a huge size. A count of 3
        // with two kinds is unwritable.
        if (node.channelCount < 0 || report.channelKinds[i].size() != static_cast<std::size_t>(node.channelCount)) {
            return true;
        }
        for (const float value : node.offset) {
            if (!std::isfinite(value)) return true;
        }
    }
    // Without motion values the frame time is not judged, so a non-finite one does not make the
    // record unwritable.
    if (data.getMotionData() == nullptr) return false;
    if (!std::isfinite(data.getFrameTime())) return true;
    for (int i = 0; i < data.getMotionDataSize(); ++i) {
        if (!std::isfinite(data.getMotionData()[i])) return true;
    }
    return false;
}

// Reads `text` into `record`; false when it is rejected.
bool parse(std::string_view text, kinetra_test::OwnedRecord& record, BvhDialect dialect, BvhReadReport& report) {
    try {
        Kinetra_DataAccess::parseText(text, &record.data, BvhTextSettings{dialect, &report});
    } catch (std::exception* failure) {
        // The parser throws a pointer to a heap object, which the catcher owns; without the delete
        // each rejected input would leak.
        delete failure;
        return false;
    }
    return true;
}

}  // namespace

void checkWriteBack(std::string_view text) {
    kinetra_test::OwnedRecord original;
    BvhReadReport originalReport;
    if (!parse(text, original, BvhDialect::Tolerant, originalReport)) return;

    Kinetra_DataAccess::BvhWriteOptions options;
    options.sanitizeNames = true;
    options.addEndSites = true;
    Kinetra_DataAccess::BvhWriteReport writeReport;
    std::ostringstream out;
    try {
        Kinetra_DataAccess::BvhWriter::write(original.data, originalReport.channelKinds, out, "-", options,
                                             &writeReport);
    } catch (const Kinetra_DataAccess::BvhWriteFailure& failure) {
        // The predicate is checked in both directions: a refusal needs an unwritable record, and a
        // successful write, below, needs a writable one.
        if (!unwritable(original.data, originalReport)) fail("refused a writable record", failure.what());
        return;
    }
    if (unwritable(original.data, originalReport)) fail("wrote an unwritable record", out.str());

    kinetra_test::OwnedRecord reread;
    BvhReadReport rereadReport;
    const std::string written = out.str();
    if (!parse(written, reread, BvhDialect::Strict, rereadReport)) fail("the strict read rejects", written);
    // The write report goes in too, since mended names and added end sites are expected
    // differences from the original.
    const std::string difference = kinetra_test::describeRoundTripDifference(
        original.data, originalReport.channelKinds, writeReport, reread.data, rereadReport.channelKinds);
    if (!difference.empty()) fail(difference.c_str(), written);
}

}  // namespace kinetra_fuzz
