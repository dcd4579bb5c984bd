// The strict format's lexical automaton: byte classes, states and the
// transition table, with the per-byte tables the scan loop reads. Internal.
//
// It includes nothing of the library, so that the scanner and the lexer
// both build on it without depending on each other.
#ifndef KINETRA_DATA_ACCESS_LEX_LEXER_AUTOMATON_H
#define KINETRA_DATA_ACCESS_LEX_LEXER_AUTOMATON_H

#include <array>
#include <cstddef>
#include <cstdint>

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

// For each state, the bytes that leave it as it is with nothing to hand on:
// those the transition table loops on, and in Start the blanks other than
// LF (a blank ends no lexeme there, and LF must reach the line count). The
// scan loop skips such runs without consulting the table byte by byte.
using BvhStateRunTable = std::array<std::array<bool, 256>, lexerStateCount>;

constexpr BvhStateRunTable makeStateRunTable() {
    BvhStateRunTable runs{};
    for (int state = 0; state < lexerStateCount; ++state) {
        for (int c = 0; c < 256; ++c) {
            const BvhCharacterClass byteClass = classOfByte(static_cast<unsigned char>(c));
            const std::int32_t entry = transitionTable[state * characterClassCount + static_cast<int>(byteClass)];
            const bool stays = state == static_cast<int>(BvhLexerState::Start)
                                   ? entry == endsLexeme && byteClass == BvhCharacterClass::WhiteSpace && c != '\n'
                                   : entry == state;
            runs[static_cast<std::size_t>(state)][static_cast<std::size_t>(c)] = stays;
        }
    }
    return runs;
}

inline constexpr BvhStateRunTable stateRunTable = makeStateRunTable();

constexpr bool runIsDigits(BvhLexerState state) {
    for (int c = 0; c < 256; ++c) {
        if (stateRunTable[static_cast<std::size_t>(state)][static_cast<std::size_t>(c)] != (c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}
// The scan loop gathers the digits of numbers as it skips their runs, and
// goes on from a sign into digits and from an integer's digits into a
// fraction's without a round through the table.
static_assert(runIsDigits(BvhLexerState::Integer) && runIsDigits(BvhLexerState::Float),
              "number states loop on digits only");
static_assert(transitionTable[static_cast<int>(BvhLexerState::Integer) * characterClassCount +
                              static_cast<int>(BvhCharacterClass::Point)] == static_cast<int>(BvhLexerState::Float),
              "a point after an integer's digits makes a Float");
static_assert(transitionTable[static_cast<int>(BvhLexerState::Signed) * characterClassCount +
                              static_cast<int>(BvhCharacterClass::Digit)] == static_cast<int>(BvhLexerState::Integer),
              "a digit after a sign makes an Integer");

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_LEX_LEXER_AUTOMATON_H
