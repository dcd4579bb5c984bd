// The table-driven scanner shared by every way of reading a text. Internal.
//
// scanText walks the text once, one table lookup per byte, and hands each
// lexeme to a consumer as a BvhLexemeView the moment it ends: the consumer
// decides whether to store it (lexText) or to parse it at once (the reader).
#ifndef KINETRA_DATA_ACCESS_BVH_SCANNER_H
#define KINETRA_DATA_ACCESS_BVH_SCANNER_H

#include <array>
#include <cstddef>
#include <string_view>

#include "data_access/bvh_failure.h"
#include "data_access/bvh_lexeme_view.h"
#include "data_access/bvh_lexer.h"
#include "data_access/bvh_number_conversion.h"

namespace Kinetra_DataAccess {

constexpr BvhCharacterClass classOfByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return BvhCharacterClass::Letter;
    if (c >= '0' && c <= '9') return BvhCharacterClass::Digit;
    if (c == '{' || c == '}' || c == ':') return BvhCharacterClass::Punctuation;
    if (c == ' ' || c == '\t' || c == '\n') return BvhCharacterClass::WhiteSpace;
    if (c == '_') return BvhCharacterClass::Underscore;
    if (c == '+' || c == '-') return BvhCharacterClass::Sign;
    if (c == '.') return BvhCharacterClass::Point;
    return BvhCharacterClass::Other;
}

constexpr std::array<unsigned char, 256> makeCharacterClassTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(classOfByte(static_cast<unsigned char>(c)));
    }
    return table;
}

// classOfByte for every byte value, so that the scan loop classifies with
// one load.
inline constexpr std::array<unsigned char, 256> characterClassTable = makeCharacterClassTable();

// Hands on the lexeme that `pending` forms in `endState`, then the
// punctuation lexeme of `delimiter` if it is one. `delimiterText` is the
// delimiter's own byte in the text.
template <class Consumer>
void emitLexemes(BvhLexerState endState, std::string_view pending, unsigned char delimiter,
                 std::string_view delimiterText, int line, Consumer& consumer) {
    using namespace Kinetra_DataObjects;
    BvhLexemeView lexeme{EndOfInput, line, 0, 0.0f, pending};
    switch (endState) {
    case BvhLexerState::Start:
        break;
    case BvhLexerState::Word: {
        const auto found = keywordTable.find(pending);
        if (found != keywordTable.end()) {
            lexeme.type = Keyword;
            lexeme.intValue = found->second;
        } else {
            lexeme.type = Identifier;
        }
        consumer(lexeme);
        break;
    }
    case BvhLexerState::Integer:
        if (!convertInteger(pending.data(), pending.size(), &lexeme.intValue)) throwLexingError(line);
        lexeme.type = Integer;
        consumer(lexeme);
        break;
    case BvhLexerState::Float:
        if (!convertFloat(pending.data(), pending.size(), &lexeme.floatValue)) throwLexingError(line);
        lexeme.type = Float;
        consumer(lexeme);
        break;
    default:  // Underscores, Signed, or no state at all
        throwLexingError(line);
    }
    if (characterClassTable[delimiter] == static_cast<unsigned char>(BvhCharacterClass::Punctuation)) {
        const char key[1] = {static_cast<char>(delimiter)};
        const auto found = keywordTable.find(std::string_view(key, 1));
        BvhLexemeView punctuation{Punctuation, line, found->second, 0.0f, delimiterText};
        consumer(punctuation);
    }
}

// Scans all of `text` and hands every lexeme to `consumer`, finishing with
// the EndOfInput lexeme. Throws the lexing error of the line at fault.
template <class Consumer>
void scanText(std::string_view text, Consumer& consumer) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::int32_t state = static_cast<std::int32_t>(BvhLexerState::Start);
    int line = 1;
    std::size_t pendingStart = 0;  // where the pending text begins
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        const std::int32_t entry = transitionTable[state * characterClassCount + characterClassTable[c]];
        if (entry == endsLexeme) {
            emitLexemes(static_cast<BvhLexerState>(state), text.substr(pendingStart, i - pendingStart), c,
                        text.substr(i, 1), line, consumer);
        } else if (static_cast<std::uint32_t>(entry) >= static_cast<std::uint32_t>(lexerStateCount)) {
            throwLexingError(line);
        } else if (state == static_cast<std::int32_t>(BvhLexerState::Start)) {
            pendingStart = i;
        }
        if (c == '\n') ++line;
        state = entry;
    }
    // The end of the text ends a pending lexeme as white space would.
    emitLexemes(static_cast<BvhLexerState>(state), text.substr(pendingStart, size - pendingStart), ' ',
                std::string_view(), line, consumer);
    BvhLexemeView end{Kinetra_DataObjects::EndOfInput, line, 0, 0.0f, text.substr(size)};
    consumer(end);
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_SCANNER_H
