// Names as the strict format spells them, and the mending of those that are
// not. Internal.
#ifndef KINETRA_DATA_ACCESS_WRITE_STRICT_NAMES_H
#define KINETRA_DATA_ACCESS_WRITE_STRICT_NAMES_H

#include <string>
#include <string_view>
#include <vector>

namespace Kinetra_DataAccess {

// True when the strict lexer reads `name` as one identifier: optional '_',
// a letter, then letters, digits and '_'; and it is not a keyword.
bool isStrictIdentifier(std::string_view name);

// Names for `names` that are all strict identifiers of at most 80 bytes:
// valid names are kept, the others mended (see BvhWriteOptions::
// sanitizeNames). A mended name never equals any other name of the result.
std::vector<std::string> sanitizedNames(const std::vector<std::string>& names);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_WRITE_STRICT_NAMES_H
