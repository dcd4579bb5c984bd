// The keyword table: keyword and punctuation texts to their tokens. Internal.
#ifndef KINETRA_DATA_ACCESS_LEX_KEYWORD_TABLE_H
#define KINETRA_DATA_ACCESS_LEX_KEYWORD_TABLE_H

#include <functional>
#include <map>
#include <string>

#include "data_objects/bvh_token.h"
#include "lex/lexeme_view.h"

namespace Kinetra_DataAccess {

// Matched byte for byte. Filled when the library is loaded and only read
// afterwards.
using BvhKeywordTable = std::map<std::string, Kinetra_DataObjects::BvhToken, std::less<>>;
extern BvhKeywordTable keywordTable;

// Inserts the 20 keyword and punctuation entries into an empty table; a
// table that already holds entries is left as it is.
void fillKeywordTable(BvhKeywordTable& table);

// Makes a Word lexeme a Keyword with its token, or an Identifier. Kept out
// of line: words are few next to numbers.
void classifyWord(BvhLexemeView& lexeme);

// The token of a punctuation byte, from the keyword table.
int punctuationToken(unsigned char delimiter);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_LEX_KEYWORD_TABLE_H
