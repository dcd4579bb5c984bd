// Kinetra_DataAccess: reads BVH motion-capture files into a BvhData.
//
// Most programs are better served by readBvhFile (data_access/bvh_file.h),
// which returns the file as a value that owns its motion and throws
// failures by value. BvhReader::read is the strict, original interface:
//
//   Kinetra_DataObjects::BvhData data;
//   try {
//       Kinetra_DataAccess::BvhReader::read(&data, "walk.bvh");
//   } catch (std::exception* failure) {
//       std::cerr << failure->what() << '\n';
//       delete failure;                 // the caller owns the failure object
//       return;
//   }
//   ... use data.getNodes(), data.getMotionData() ...
//   delete[] data.getMotionData();      // the caller owns the motion array
//
// Failures. Every failure the library reports is thrown as a pointer to a
// newly allocated BvhReadFailure (data_access/bvh_read_failure.h), of the
// static type std::exception*: catch (std::exception*) catches it, catch
// (const std::exception&) does not. Read what() and delete the object; a
// dynamic_cast to BvhReadFailure gives its kind, line, column, raw offset,
// file name and, for open failures, the system's error code. The messages
// are
//   "Failed to open file:  '<name>'."   the file cannot be opened for reading
//                                       (missing, refused, a directory, an
//                                       empty name, a name holding a NUL,
//                                       given up to the NUL); two blanks
//                                       after ':'
//   "Lexing error at line <n>."         malformed text or a syntax error,
//                                       with the line of the lexeme at fault
//   "Invalid motion data size."         frames x channels is 0 or less, or
//                                       above 2147483647
//   "Motion data not initialized."      a motion value with no array made
// Failures of the standard library itself (std::bad_alloc, std::length_error)
// pass through by value, as it throws them.
//
// On any failure the record is left exactly as it was.
#ifndef KINETRA_DATA_ACCESS_BVH_READER_H
#define KINETRA_DATA_ACCESS_BVH_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "data_access/kinetra_data_access_export.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

// How BvhReader::read reads a file.
struct BvhReadOptions {
    // false: the strict format, as the one-argument read reads it. true: the
    // tolerant dialect, which accepts what exporters commonly write beyond
    // it (see BvhWarningKind) and reads every strict file to the same record.
    bool tolerant = false;
    // Threads that read the motion section of one file: 1 (the default) is
    // the calling thread alone, 0 one per core. Once the hierarchy and the
    // frame count are read, the rest of the file is split at line ends into
    // ranges, each read by its own thread straight into its part of the
    // motion array. The outcome is exactly the one-thread read's: the same
    // record, report, failure and line. Files smaller than a few MB, and
    // files that are not regular (pipes), are read on one thread. To read
    // many files, rather spread the files over threads, one each.
    unsigned threads = 1;
};

// What a tolerant read accepted beyond the strict format. Each kind's name,
// from bvhWarningKindName, is the one the tool prints.
enum class BvhWarningKind : std::int32_t {
    IntegerForDecimal,       // "integer-for-decimal": an integer where a decimal belongs
    ExponentOrLeadingPoint,  // "exponent-or-leading-point": 1e-05, .5
    NanOrInf,                // "nan-or-inf": nan, inf, infinity, any case, signed or not
    UnusualName,             // "unusual-name": a name the strict format would not read
    KeywordCase,             // "keyword-case": a keyword in another letter case ("End site")
    NoChildren,              // "no-children": a root or joint closed without children
    FrameCount,              // "frame-count": the frame count taken from the values found
    LoneCr,                  // "lone-cr": a CR left in the text by text mode, read as a blank
    Bom,                     // "bom": a UTF-8 byte-order mark at the start, skipped
    NameCut,                 // "name-cut": a name cut to 80 bytes
    ChannelCount             // "channel-count": a CHANNELS count unlike the keywords listed
};

// The kind's name: "integer-for-decimal", ...
KINETRA_DATA_ACCESS_API const char* bvhWarningKindName(BvhWarningKind kind);

// The keyword of a channel kind, as files spell it: "Xposition" for
// KwXposition ... "Zrotation" for KwZrotation; "" for any other token.
KINETRA_DATA_ACCESS_API const char* bvhChannelKindName(Kinetra_DataObjects::BvhToken kind);

// One kind of tolerance: the line of its first occurrence and how often it
// occurred.
struct BvhReadWarning {
    BvhWarningKind kind;
    int line;
    std::int64_t count;
};

// What a read tells beyond the record.
struct BvhReadReport {
    // For each node of the record, in record order: the channel keywords of
    // its CHANNELS line in file order (KwXposition ... KwZrotation); empty
    // for end sites. The listed keywords need not number the declared count.
    std::vector<std::vector<Kinetra_DataObjects::BvhToken>> channelKinds;
    // Tolerant reads: one entry per kind met, in the order of each kind's
    // first occurrence by position in the text (a "channel-count" stands at
    // its count). Empty for strict reads.
    std::vector<BvhReadWarning> warnings;
};

class BvhReader {
public:
    BvhReader() = delete;

    // Reads the BVH file `fileName` into `*data`, which must point to a valid
    // record. The file is read as Windows text mode delivers it on every
    // platform: CR LF counts as LF, a byte 0x1A ends the text.
    //
    // On success every field of the record is replaced and the record's
    // motion array belongs to the caller (release it with delete[]); a
    // motion array the record held before is not released. A file without a
    // MOTION section gives frame count -1, stride -1, frame time 0 and a
    // null motion array.
    //
    // The file is read in blocks and parsed as it arrives, so that memory
    // beyond the motion array stays small whatever the file's size; a
    // regular file is read up to the size it had when opened.
    //
    // Reads of different records may run on different threads at once.
    KINETRA_DATA_ACCESS_API static void read(Kinetra_DataObjects::BvhData* data, const std::string& fileName);

    // The same, in the format `options` choose, and with the channel layout
    // and (tolerant reads) the warnings in `*report` unless it is null.
    // Failures are thrown as above, with the same messages; a failed read
    // leaves the record and the report as they were.
    //
    // The tolerant dialect is the strict format plus exactly these:
    //  - numbers may have an exponent (1.5e-3, 2E5: a Float even without a
    //    point) or start with the point (.5, -.5e2);
    //  - nan, inf and infinity in any case, after an optional sign, are
    //    Float values;
    //  - after ROOT or JOINT, the rest of the line up to a "{" or the line
    //    end, blanks trimmed, is the name: any bytes but NUL;
    //  - keywords match in any letter case;
    //  - a CR that text mode leaves in the text (one not paired with the LF
    //    after it in the file, as in CR CR LF) is a blank, also at the end
    //    of a name line; a UTF-8 byte-order mark at the start is skipped;
    //  - an integer is accepted where a decimal belongs, with the value of
    //    its text (-0 is negative zero);
    //  - a root or joint may close without children;
    //  - the motion values are every number after the frame time: when
    //    their count is not frames x channels but a non-zero multiple of the
    //    channels, the frame count becomes that multiple.
    KINETRA_DATA_ACCESS_API static void read(Kinetra_DataObjects::BvhData* data, const std::string& fileName,
                                             const BvhReadOptions& options, BvhReadReport* report);
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_READER_H
