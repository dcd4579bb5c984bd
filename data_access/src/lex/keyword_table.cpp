/*
 * Holds the one table that turns keyword and punctuation texts into tokens, and the two lookups
 * made on it. A static initialiser fills the table at load, and the lookups only read it.
 */
#include "lex/keyword_table.h"

#include <string_view>

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

BvhKeywordTable keywordTable;

void fillKeywordTable(BvhKeywordTable& table) {
    // A table with entries stays untouched, so a repeated call changes nothing.
    if (!table.empty()) return;
    table = {
        {"HIERARCHY", KwHierarchy}, {"ROOT", KwRoot},           {"JOINT", KwJoint},         {"OFFSET", KwOffset},
        {"CHANNELS", KwChannels},   {"Xposition", KwXposition}, {"Yposition", KwYposition}, {"Zposition", KwZposition},
        {"Xrotation", KwXrotation}, {"Yrotation", KwYrotation}, {"Zrotation", KwZrotation}, {"End", KwEnd},
        {"Site", KwSite},           {"MOTION", KwMotion},       {"Frames", KwFrames},       {"Frame", KwFrame},
        {"Time", KwTime},           {"{", PnOpenBrace},         {"}", PnCloseBrace},        {":", PnColon},
    };
}

namespace {

// Fills keywordTable while the library loads, after the table itself has
// been constructed above.
[[maybe_unused]] const bool keywordTableFilled = (fillKeywordTable(keywordTable), true);

}  // namespace

void classifyWord(BvhLexemeView& lexeme) {
    // The table's transparent comparison lets the view be looked up without building a string.
    const auto found = keywordTable.find(lexeme.text);
    if (found != keywordTable.end()) {
        lexeme.type = Keyword;
        lexeme.intValue = found->second;
    } else {
        lexeme.type = Identifier;
    }
}

int punctuationToken(unsigned char delimiter) {
    const char key[1] = {static_cast<char>(delimiter)};
    // The byte must be one of the three punctuation entries: the result of find is dereferenced
    // unchecked.
    return keywordTable.find(std::string_view(key, 1))->second;
}

}  // namespace Kinetra_DataAccess
