// A lexeme with its value inline, as the scanner hands it on. Internal.
#ifndef KINETRA_DATA_ACCESS_LEX_LEXEME_VIEW_H
#define KINETRA_DATA_ACCESS_LEX_LEXEME_VIEW_H

#include <string_view>

#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

struct BvhLexemeView {
    Kinetra_DataObjects::BvhLexemeType type;
    int line;
    // Keyword and Punctuation: the token; Integer: the number.
    int intValue;
    // Float: the number.
    float floatValue;
    // Identifier: the word. From the scanner, every lexeme's own bytes of the
    // text (empty at the end of input), valid only during the hand-over.
    std::string_view text;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_LEX_LEXEME_VIEW_H
