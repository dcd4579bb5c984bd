// The table-driven scanner shared by every way of reading a text. Internal.
//
// scanText walks the text once, one table lookup per byte (or per run of
// bytes the table keeps in one state), and hands each lexeme to a consumer
// as a BvhLexemeView the moment it ends: the consumer decides whether to
// store it (lexText) or to parse it at once (the reader).
#ifndef KINETRA_DATA_ACCESS_LEX_SCANNER_H
#define KINETRA_DATA_ACCESS_LEX_SCANNER_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/raise_read_failure.h"
#include "lex/keyword_table.h"
#include "lex/lexeme_view.h"
#include "lex/lexer_automaton.h"
#include "motion_run/motion_run.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {

// Hands on the lexeme that `pending` forms in `endState`, then the
// punctuation lexeme of `delimiter` if it is one. `delimiterText` is the
// delimiter's own byte in the text. `digits` are those of a pending number
// as the scan gathered them, or null to convert from the text alone.
template <class Consumer>
void emitLexemes(BvhLexerState endState, std::string_view pending, const BvhNumberDigits* digits,
                 unsigned char delimiter, std::string_view delimiterText, int line, Consumer& consumer) {
    using namespace Kinetra_DataObjects;
    BvhLexemeView lexeme{EndOfInput, line, 0, 0.0f, pending};
    switch (endState) {
    case BvhLexerState::Start: break;
    case BvhLexerState::Word:
        classifyWord(lexeme);
        consumer(lexeme);
        break;
    case BvhLexerState::Integer:
        if (!(digits && convertIntegerDigits(*digits, pending[0] == '-', &lexeme.intValue)) &&
            !convertInteger(pending.data(), pending.size(), &lexeme.intValue)) {
            throwLexingError(line, pending.data());
        }
        lexeme.type = Integer;
        consumer(lexeme);
        break;
    case BvhLexerState::Float:
        if (!(digits && convertFloatDigits(*digits, pending[0] == '-', &lexeme.floatValue)) &&
            !convertFloat(pending.data(), pending.size(), &lexeme.floatValue)) {
            throwLexingError(line, pending.data());
        }
        lexeme.type = Float;
        consumer(lexeme);
        break;
    default:  // Underscores, Signed, or no state at all
        throwLexingError(line, pending.empty() ? delimiterText.data() : pending.data());
    }
    if (characterClassTable[delimiter] == static_cast<unsigned char>(BvhCharacterClass::Punctuation)) {
        BvhLexemeView punctuation{Punctuation, line, punctuationToken(delimiter), 0.0f, delimiterText};
        consumer(punctuation);
    }
}

// Scans all of `text`, whose first byte is on `line`, and hands every lexeme
// in it to `consumer`; the end of the text ends a pending lexeme. Returns the
// line of the text's end. Throws the lexing error of the line at fault.
// Scanning a text in pieces gives the same lexemes as scanning it whole
// when every piece but the last ends in a blank, after which nothing is
// pending.
template <class Consumer>
int scanLexemes(std::string_view text, int line, Consumer& consumer) {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::int32_t state = static_cast<std::int32_t>(BvhLexerState::Start);
    std::size_t pendingStart = 0;  // where the pending text begins
    // The digits of a pending number, as one integer, and where its point is.
    std::uint64_t mantissa = 0;
    std::size_t pointAt = 0;
    // What emitLexemes needs to convert the pending number without its text.
    auto gathered = [&](std::size_t end) {
        BvhNumberDigits digits;
        if (state != static_cast<std::int32_t>(BvhLexerState::Integer) &&
            state != static_cast<std::int32_t>(BvhLexerState::Float)) {
            return digits;
        }
        const bool signed_ = bytes[pendingStart] == '+' || bytes[pendingStart] == '-';
        const std::size_t digitsBegin = pendingStart + (signed_ ? 1 : 0);
        const bool hasPoint = state == static_cast<std::int32_t>(BvhLexerState::Float);
        digits.mantissa = mantissa;
        digits.count = static_cast<int>(std::min<std::size_t>(end - digitsBegin - (hasPoint ? 1 : 0), 1000));
        digits.beforePoint = hasPoint ? static_cast<int>(std::min<std::size_t>(pointAt - digitsBegin, 1000)) : -1;
        return digits;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        const std::int32_t entry = transitionTable[state * characterClassCount + characterClassTable[c]];
        if (entry == endsLexeme) {
            if (state != static_cast<std::int32_t>(BvhLexerState::Start) ||
                characterClassTable[c] == static_cast<unsigned char>(BvhCharacterClass::Punctuation)) {
                const BvhNumberDigits digits = gathered(i);
                emitLexemes(static_cast<BvhLexerState>(state), text.substr(pendingStart, i - pendingStart), &digits, c,
                            text.substr(i, 1), line, consumer);
            }
            if constexpr (TakesMotionRuns<Consumer>::value) {
                // In the motion values: the run reads them from this blank on.
                if (consumer.motionRunOpen() &&
                    characterClassTable[c] == static_cast<unsigned char>(BvhCharacterClass::WhiteSpace)) {
                    const char* const resume = consumer.takeMotionRun(text.data() + i, text.data() + size, line);
                    i = static_cast<std::size_t>(resume - text.data()) - 1;
                    state = static_cast<std::int32_t>(BvhLexerState::Start);
                    continue;
                }
            }
        } else if (static_cast<std::uint32_t>(entry) >= static_cast<std::uint32_t>(lexerStateCount)) {
            // At the lexeme the byte breaks, or at the byte where none is pending.
            const bool pending = state != static_cast<std::int32_t>(BvhLexerState::Start);
            throwLexingError(line, text.data() + (pending ? pendingStart : i));
        } else if (state == static_cast<std::int32_t>(BvhLexerState::Start)) {
            pendingStart = i;
            mantissa = 0;
        }
        if (c == '\n') ++line;
        state = entry;
        // A digit after a sign makes an Integer, as the table says.
        unsigned char appended = c;
        if (state == static_cast<std::int32_t>(BvhLexerState::Signed) && i + 1 < size &&
            static_cast<unsigned>(bytes[i + 1]) - '0' <= 9) {
            appended = bytes[++i];
            state = static_cast<std::int32_t>(BvhLexerState::Integer);
        }
        if (state == static_cast<std::int32_t>(BvhLexerState::Integer) ||
            state == static_cast<std::int32_t>(BvhLexerState::Float)) {
            // Past 19 digits the mantissa wraps; it is then not used.
            if (appended == '.') {
                pointAt = i;
            } else {
                mantissa = mantissa * 10 + (appended - '0');
            }
            std::size_t j = i + 1;
            unsigned digit = 0;
            while (j < size && (digit = static_cast<unsigned>(bytes[j]) - '0') <= 9) {
                mantissa = mantissa * 10 + digit;
                ++j;
            }
            // The point after an integer's digits makes it a Float, as the
            // table says; taken here, the fraction's digits follow at once.
            if (state == static_cast<std::int32_t>(BvhLexerState::Integer) && j < size && bytes[j] == '.') {
                state = static_cast<std::int32_t>(BvhLexerState::Float);
                pointAt = j++;
                while (j < size && (digit = static_cast<unsigned>(bytes[j]) - '0') <= 9) {
                    mantissa = mantissa * 10 + digit;
                    ++j;
                }
            }
            i = j - 1;
        } else {
            const std::array<bool, 256>& run = stateRunTable[static_cast<std::size_t>(state)];
            while (i + 1 < size && run[bytes[i + 1]]) ++i;
        }
    }
    // The end of the text ends a pending lexeme as white space would.
    const BvhNumberDigits digits = gathered(size);
    emitLexemes(static_cast<BvhLexerState>(state), text.substr(pendingStart, size - pendingStart), &digits, ' ',
                std::string_view(), line, consumer);
    return line;
}

// Scans all of `text` and hands every lexeme to `consumer`, finishing with
// the EndOfInput lexeme. Throws the lexing error of the line at fault, at
// the lexeme at fault.
template <class Consumer>
void scanText(std::string_view text, Consumer& consumer) {
    const int line = scanLexemes(text, 1, consumer);
    BvhLexemeView end{Kinetra_DataObjects::EndOfInput, line, 0, 0.0f, text.substr(text.size())};
    consumer(end);
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_LEX_SCANNER_H
