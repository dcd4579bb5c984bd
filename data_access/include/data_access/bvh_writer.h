// Kinetra_DataAccess: writes a BvhData back to a BVH file.
//
//   auto file = Kinetra_DataAccess::readBvhFile("take.bvh", {true});   // tolerant
//   Kinetra_DataAccess::BvhWriteOptions options;
//   options.sanitizeNames = true;
//   Kinetra_DataAccess::BvhWriteReport written;                        // what was renamed
//   Kinetra_DataAccess::BvhWriter::write(file, "clean.bvh", options, &written);
//
// The output is always the strict format that BvhReader::read reads without
// options: every name an identifier (letters, digits and '_', starting with
// a letter after any '_', no keyword), every number with a point and no
// exponent, one frame per line, end sites spelled "End Site". Floats are
// written as the shortest fixed-notation text that reads back to the same
// float, so a strict read of the output gives bit-identical offsets, frame
// time and motion values.
//
// Failures are thrown by value as BvhWriteFailure (a std::exception). Every
// message starts with "Cannot write '<file>': " and tells the reason: a NaN
// or infinite value, a name that is no identifier (unless sanitizeNames),
// channel kinds or a layout that do not fit the record, or the system's
// reason for a failed create, write, flush or rename.
#ifndef KINETRA_DATA_ACCESS_BVH_WRITER_H
#define KINETRA_DATA_ACCESS_BVH_WRITER_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "data_access/bvh_file.h"
#include "data_access/bvh_write_failure.h"
#include "data_access/kinetra_data_access_export.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

enum class BvhLineEnd { Lf, CrLf };

// How BvhWriter::write lays the text out and what it may mend.
struct BvhWriteOptions {
    BvhLineEnd lineEnd = BvhLineEnd::Lf;
    // One level of nesting; spaces and tabs only. Nodes deeper than 32
    // levels are indented as the 32nd level is.
    std::string indent = "\t";
    // Mend names that are no identifiers instead of failing: bytes other
    // than letters, digits and '_' become '_', a name whose first byte after
    // any '_' is no letter gets the prefix "N_", a keyword gets the suffix
    // "_", and a name made equal to another this way gets "_2", "_3", ...
    // Every name stays within 80 bytes. Each change is reported.
    bool sanitizeNames = false;
    // A root or joint without children (which tolerant reads accept) gets
    // an end site at offset 0 0 0 instead of failing: the strict format
    // needs at least one child. Each such node is reported.
    bool addEndSites = false;
    // Threads that format the motion lines: 1 (the default) is the calling
    // thread alone, 0 one per core. With more, the frames are formatted in
    // batches of about 1 MiB of text, each by a worker thread into a buffer
    // of its own, while the calling thread hands the batches to the file or
    // stream strictly in order: the bytes are exactly those of one thread,
    // and at most two batches per thread are held at once. Records of fewer
    // frames than two batches hold are written on the calling thread.
    unsigned threads = 1;
};

// A node written under another name than the record's.
struct BvhRename {
    std::size_t node;  // index in the record's node list
    std::string from, to;
};

// What a write changed on the way.
struct BvhWriteReport {
    // Sanitized names, in record order. End sites are always written as
    // "End Site" and are listed only when the record named them otherwise
    // than "End_Site" (a strict read names every end site so).
    std::vector<BvhRename> renames;
    // Record indices of the roots and joints that were given an end site.
    std::vector<std::size_t> addedEndSites;
};

class BvhWriter {
public:
    BvhWriter() = delete;

    // Writes `data` with its channel kinds (one list per node in record
    // order, as BvhReadReport::channelKinds gives them: for each root and
    // joint exactly as many channel keywords as it has channels, none for end
    // sites) to the file `fileName`, replacing it.
    //
    // The record must be one a read can give: nodes in closing order with
    // ids in file order, channels laid out in file order, and a stride equal
    // to the channel total. With a null motion array nothing after the
    // hierarchy is written; otherwise the frame count must be at least 1.
    //
    // The write is atomic: the text goes through a buffer into a temporary
    // file in the target's folder, which is flushed to the disk and renamed
    // over the target only when all went well. On any failure the target is
    // as it was and the temporary file is gone. `*report`, unless null,
    // receives what was mended, and is left as it was on failure.
    KINETRA_DATA_ACCESS_API static void write(
        const Kinetra_DataObjects::BvhData& data,
        const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds, const std::string& fileName,
        const BvhWriteOptions& options = {}, BvhWriteReport* report = nullptr);

    // The same into `out` (standard output's buffer, a string buffer). The
    // record is checked before the first byte is written; a buffer that
    // refuses bytes or a flush is reported as "Cannot write '<streamName>': "
    // with the system's reason, and what was written stays written.
    KINETRA_DATA_ACCESS_API static void write(
        const Kinetra_DataObjects::BvhData& data,
        const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds, std::streambuf& out,
        const std::string& streamName, const BvhWriteOptions& options = {}, BvhWriteReport* report = nullptr);

    // The same into a stream's buffer; a failure also sets the stream's badbit.
    static void write(const Kinetra_DataObjects::BvhData& data,
                      const std::vector<std::vector<Kinetra_DataObjects::BvhToken>>& channelKinds, std::ostream& out,
                      const std::string& streamName, const BvhWriteOptions& options = {},
                      BvhWriteReport* report = nullptr) {
        if (out.rdbuf() == nullptr)
            throw BvhWriteFailure(BvhWriteFailureKind::NoStreamBuffer,
                                  "Cannot write '" + streamName + "': the stream has no buffer.", streamName);
        try {
            write(data, channelKinds, *out.rdbuf(), streamName, options, report);
        } catch (const BvhWriteFailure&) {
            out.setstate(std::ios::badbit);
            throw;
        }
    }

    // A read file, with the channel kinds of its report.
    static void write(const BvhFile& file, const std::string& fileName, const BvhWriteOptions& options = {},
                      BvhWriteReport* report = nullptr) {
        write(file.record(), file.report().channelKinds, fileName, options, report);
    }
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_WRITER_H
