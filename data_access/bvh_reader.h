// Kinetra_DataAccess: reads BVH motion-capture files into a BvhData.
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
// newly allocated object derived from std::exception, of the static type
// std::exception*: catch (std::exception*) catches it, catch
// (const std::exception&) does not. Read what() and delete the object. The
// messages are
//   "Failed to open file:  '<name>'."   the file cannot be opened for reading
//                                       (missing, refused, a directory, an
//                                       empty name); two blanks after ':'
//   "Lexing error at line <n>."         malformed text or a syntax error,
//                                       with the line of the lexeme at fault
//   "Invalid motion data size."         frames x channels is 0 or less, or
//                                       above 2147483647
// Failures of the standard library itself (std::bad_alloc, std::length_error)
// pass through by value, as it throws them.
//
// On any failure the record is left exactly as it was.
#ifndef KINETRA_DATA_ACCESS_BVH_READER_H
#define KINETRA_DATA_ACCESS_BVH_READER_H

#include <string>

#include "data_access/kinetra_data_access_export.h"
#include "data_objects/bvh_data.h"

namespace Kinetra_DataAccess {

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
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_READER_H
