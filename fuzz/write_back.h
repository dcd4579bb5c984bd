// The writer's property on fuzz inputs: whatever the tolerant dialect reads
// is written strict and reads back the same.
#ifndef KINETRA_FUZZ_WRITE_BACK_H
#define KINETRA_FUZZ_WRITE_BACK_H

#include <string_view>

namespace kinetra_fuzz {

// Reads `text` tolerant; when it reads, writes it with names mended and end
// sites added, reads the output strict and aborts with a description unless
// that gives the record back bit for bit, as the write's report says. The
// write may refuse only a record the strict format cannot hold: a NaN or
// infinite value, or a node whose channel keywords do not number its
// channels.
void checkWriteBack(std::string_view text);

}  // namespace kinetra_fuzz

#endif  // KINETRA_FUZZ_WRITE_BACK_H
