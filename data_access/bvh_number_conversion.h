// Conversion of the lexer's number texts. Internal.
//
// The results equal those of atoi and of atof narrowed to float for every
// text the lexer accepts, but they do not depend on the C locale (atof reads
// the locale's decimal point) and cost far less.
#ifndef KINETRA_DATA_ACCESS_BVH_NUMBER_CONVERSION_H
#define KINETRA_DATA_ACCESS_BVH_NUMBER_CONVERSION_H

#include <cstddef>

namespace Kinetra_DataAccess {

// `text` is an optional sign and one or more decimal digits. Stores its value
// and returns true; returns false when the value lies outside the 32-bit
// signed range.
bool convertInteger(const char* text, std::size_t length, int* value);

// `text` is an optional sign, one or more digits, a point and zero or more
// digits. Stores the float nearest to the double nearest to the text and
// returns true; returns false when that float would be infinite.
bool convertFloat(const char* text, std::size_t length, float* value);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_NUMBER_CONVERSION_H
