/*
 * Reads one text five ways and aborts at the first difference. Each read is flattened by outcomeOf
 * into one string, either the record's bytes or the failure message, so two reads are compared as
 * two strings. The lexText and parseLexemes read comes first because the strict one-pass and
 * chunked reads are measured against it. The tolerant reads are then compared with each other and,
 * when the strict format accepts the text, with that reference too.
 */
#include "read_every_way.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "blank_split_chunks.h"
#include "data_access/bvh_lexer.h"
#include "data_access/bvh_owned_read.h"
#include "data_access/bvh_parse_pipeline.h"
#include "data_access/bvh_parser.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"

namespace kinetra_fuzz {
namespace {

using Kinetra_DataObjects::BvhData;

// T keeps its array type, so node.offset goes in as all 12 bytes and not as a pointer.
template <class T>
void appendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Aborts when a read that fails has changed the record it was given.
struct UnchangedOnFailure {
    const BvhData& record;
    // Runs while the exception leaves the callback, before readOwned gets it; a read that succeeds
    // has no exception in flight and may fill the record freely.
    ~UnchangedOnFailure() {
        if (std::uncaught_exceptions() > 0 && (record.getMotionData() != nullptr || !record.getNodes().empty())) {
            std::abort();
        }
    }
};

// Every field of the record as bytes (the name's whole array, the motion
// values bit for bit), or the message of the failure.
template <class Read>
std::string outcomeOf(Read read) {
    Kinetra_DataAccess::BvhFile file;
    try {
        file = Kinetra_DataAccess::readOwned([&](BvhData* record, Kinetra_DataAccess::BvhReadReport*) {
            const UnchangedOnFailure check{*record};
            read(record);
        });
    } catch (const Kinetra_DataAccess::BvhReadFailure& failure) {
        // The message is part of the outcome, so two failing reads agree only if they fail with
        // the same words.
        return std::string("failure: ") + failure.what();
    }
    const BvhData& record = file.record();
    std::string outcome = "record: ";
    // Fields are added one by one because padding bytes could differ between equal nodes. Each
    // node gives 113 bytes: five integers of 4, the name's 81 and the offset's 12.
    for (const auto& node : record.getNodes()) {
        appendBytes(outcome, node.treeIndex);
        appendBytes(outcome, node.id);
        outcome.append(node.name, sizeof node.name);
        appendBytes(outcome, node.parentId);
        appendBytes(outcome, node.channelOffset);
        appendBytes(outcome, node.channelCount);
        appendBytes(outcome, node.offset);
    }
    appendBytes(outcome, record.getFrameTime());
    appendBytes(outcome, record.getMotionDataStride());
    appendBytes(outcome, record.getFrameCount());
    const float* motion = record.getMotionData();
    // Comparing bits tells 0 from -0 and lets identical NaNs match; a null array adds nothing.
    if (motion != nullptr) {
        outcome.append(reinterpret_cast<const char*>(motion),
                       static_cast<std::size_t>(record.getMotionDataSize()) * sizeof(float));
    }
    return outcome;
}

[[noreturn]] void disagree(const char* path, const std::string& reference, const std::string& other) {
    std::fprintf(stderr, "%s disagrees with lexText + parseLexemes:\n  reference: %.200s\n  %s: %.200s\n", path,
                 reference.c_str(), path, other.c_str());
    std::abort();
}

}  // namespace

void readEveryWay(std::string_view text, std::size_t chunkStep) {
    const std::string owned(text);
    const std::string reference = outcomeOf([&](BvhData* record) {
        Kinetra_DataObjects::BvhLexingData lexingData;
        Kinetra_DataAccess::lexText(owned, &lexingData);
        Kinetra_DataAccess::parseLexemes(lexingData, record);
    });
    const std::string onePass = outcomeOf([&](BvhData* record) { Kinetra_DataAccess::parseText(text, record); });
    if (onePass != reference) disagree("parseText", reference, onePass);
    const std::string chunked = outcomeOf([&](BvhData* record) {
        kinetra_test::BlankSplitChunks chunks(text, chunkStep);
        Kinetra_DataAccess::parseTextChunks(chunks, record);
    });
    if (chunked != reference) disagree("parseTextChunks", reference, chunked);

    // The tolerant dialect: whole and in chunks that end after LF, the same;
    // and a text the strict format accepts gives the strict record.
    Kinetra_DataAccess::BvhReadReport report, chunkedReport;
    const std::string tolerant = outcomeOf([&](BvhData* record) {
        Kinetra_DataAccess::parseText(text, record, Kinetra_DataAccess::BvhTextSettings{Kinetra_DataAccess::BvhDialect::Tolerant, &report});
    });
    const std::string tolerantChunked = outcomeOf([&](BvhData* record) {
        kinetra_test::BlankSplitChunks chunks(text, chunkStep, Kinetra_DataAccess::BvhChunkCut::AfterLineFeed);
        Kinetra_DataAccess::parseTextChunks(chunks, record, Kinetra_DataAccess::BvhTextSettings{Kinetra_DataAccess::BvhDialect::Tolerant, &chunkedReport});
    });
    if (tolerantChunked != tolerant) disagree("tolerant parseTextChunks (against tolerant parseText)", tolerant,
                                              tolerantChunked);
    // Warnings are not in the outcome strings, so they need a check of their own; it compares
    // their number, not their content.
    if (report.warnings.size() != chunkedReport.warnings.size()) std::abort();
    // The first 7 characters tell a record from a failure. A text the strict format rejects is
    // skipped here, since the tolerant dialect may accept it.
    if (reference.compare(0, 7, "record:") == 0 && tolerant != reference) {
        disagree("tolerant parseText (on a strict file)", reference, tolerant);
    }
}

}  // namespace kinetra_fuzz
