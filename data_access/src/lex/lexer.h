// The lexer: the operations that turn a whole text into a stored lexeme
// list. Internal.
//
// This is the reference path, not the one BvhReader::read takes: lexText
// and parseLexemes are the format's stage interface (text to lexemes,
// lexemes to record) and the tests' second opinion on the one-pass read,
// which scans and parses at once with nothing stored. Both share the
// automaton (lex/lexer_automaton.h) and the scanner (lex/scanner.h).
#ifndef KINETRA_DATA_ACCESS_LEX_LEXER_H
#define KINETRA_DATA_ACCESS_LEX_LEXER_H

#include <string>

#include "data_objects/bvh_lexing_data.h"
#include "lex/keyword_table.h"
#include "lex/lexer_automaton.h"

namespace Kinetra_DataAccess {

// The class of one byte (classOfByte, out of line).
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

#endif  // KINETRA_DATA_ACCESS_LEX_LEXER_H
