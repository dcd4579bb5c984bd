// The lexer: character classes, the transition table, the keyword table and
// the operations that turn a text into lexemes. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_LEXER_H
#define KINETRA_DATA_ACCESS_BVH_LEXER_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "data_objects/bvh_lexing_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

// The column of the transition table that a byte selects.
enum class BvhCharacterClass : std::int32_t {
    Letter = 0,       // A-Z, a-z
    Digit = 1,        // 0-9
    Punctuation = 2,  // { } :
    WhiteSpace = 3,   // space, TAB, LF
    Underscore = 4,   // _
    Sign = 5,         // + -
    Point = 6,        // .
    Other = 7         // everything else: CR, NUL, bytes from 0x80, ...
};

// The row of the transition table: what the pending text holds.
enum class BvhLexerState : std::int32_t {
    Start = 0,        // nothing pending
    Underscores = 1,  // one or more underscores
    Word = 2,         // [_*] letter [letter | digit | _]*
    Signed = 3,       // a single sign
    Integer = 4,      // [sign] digit+
    Float = 5         // [sign] digit+ . digit*
};

constexpr int characterClassCount = 8;
constexpr int lexerStateCount = 6;

// Entry codes of the transition table.
constexpr std::int32_t endsLexeme = 0;     // the byte ends the pending lexeme
constexpr std::int32_t lexingFailure = 6;  // the byte is a lexing error
// Entries 1 to 5 append the byte to the pending text and name the next state.

// Row-major, 6 states by 8 classes: entry (state, class) is at
// state * 8 + class.
// clang-format off
inline constexpr std::int32_t transitionTable[lexerStateCount * characterClassCount] = {
    // Letter Digit Punct White Under Sign Point Other
       2,     4,    0,    0,    1,    3,   6,    6,   // Start
       2,     6,    6,    6,    1,    6,   6,    6,   // Underscores
       2,     2,    0,    0,    2,    6,   6,    6,   // Word
       6,     4,    6,    6,    6,    6,   6,    6,   // Signed
       6,     4,    0,    0,    6,    6,   5,    6,   // Integer
       6,     5,    0,    0,    6,    6,   6,    6,   // Float
};
// clang-format on

// Keyword and punctuation texts to their tokens; matched byte for byte.
// Filled when the library is loaded and only read afterwards.
using BvhKeywordTable = std::map<std::string, Kinetra_DataObjects::BvhToken, std::less<>>;
extern BvhKeywordTable keywordTable;

// Inserts the 20 keyword and punctuation entries into an empty table; a
// table that already holds entries is left as it is.
void fillKeywordTable(BvhKeywordTable& table);

// The class of one byte.
BvhCharacterClass classifyCharacter(char c);

// Appends to `lexingData` the lexeme that `text` forms when it ends in
// `endState` (none in Start), then a Punctuation lexeme when `delimiter` is
// "{", "}" or ":", all on `line`. Throws the lexing error of `line` when
// `endState` cannot end a lexeme (Underscores, Signed, or no state), when an
// Integer lies outside the 32-bit range, or when a Float is infinite as a
// float.
void emitLexeme(BvhLexerState endState, const std::string& text, char delimiter, int line,
                Kinetra_DataObjects::BvhLexingData* lexingData);

// Appends every lexeme of `text` to `lexingData`, each value in a heap
// object of its own, and finally the EndOfInput lexeme on line 1 + the
// number of LF bytes. On the first lexing error throws it; the lexemes
// before it stay appended and no EndOfInput follows.
void lexText(const std::string& text, Kinetra_DataObjects::BvhLexingData* lexingData);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_LEXER_H
