// The writer's text of a float: the shortest fixed-notation decimal with a
// point that the reader converts back to the same float. Internal.
#ifndef KINETRA_DATA_ACCESS_NUMBER_FLOAT_TEXT_H
#define KINETRA_DATA_ACCESS_NUMBER_FLOAT_TEXT_H

#include <cstddef>

namespace Kinetra_DataAccess {

// Room that writeFloatText may use.
inline constexpr std::size_t maxFloatTextLength = 160;

// Writes the finite `value` at `at` as the shortest fixed-notation text with
// a point that the reader converts back to the same float ("1.0", "-0.0",
// "0.033333"); returns the end of the text.
char* writeFloatText(char* at, float value);

// The same text, from the digit search that writeFloatText skips for the
// common values (one fraction digit count tried after another).
char* writeFloatTextByProbing(char* at, float value);

// The same text for any finite value, from std::to_chars and a read-back
// check, without writeFloatText's integer path for values with few decimals.
char* writeFloatTextInGeneral(char* at, float value);

// Writes the `count` finite values from `values` at `at`, each as
// writeFloatText writes it and followed by a space, a value at a time with
// writeFloatText's common path inlined; returns the end. Stores within
// count x (maxFloatTextLength + 1) bytes from `at`.
char* writeSpacedFloatsOneByOne(char* at, const float* values, std::size_t count);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_NUMBER_FLOAT_TEXT_H
