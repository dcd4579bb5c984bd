// The scanner of the tolerant dialect. Internal.
//
// It reads what the strict scanner reads, to the same lexemes, and besides:
// numbers with an exponent or a leading point, nan and inf, names that are
// the rest of a ROOT or JOINT line, keywords in any letter case, CRs as
// blanks and a byte-order mark at the start. Each tolerance is reported to
// the read log as it is met. It is written by hand rather than from the
// strict transition table: a name's extent depends on the lexeme before it,
// which a table of byte classes does not see.
#ifndef KINETRA_DATA_ACCESS_LEX_TOLERANT_SCANNER_H
#define KINETRA_DATA_ACCESS_LEX_TOLERANT_SCANNER_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "failure/raise_read_failure.h"
#include "lex/lexeme_view.h"
#include "motion_run/motion_run.h"
#include "parse/read_log.h"

namespace Kinetra_DataAccess {

// The bytes that end a run: blanks, LF and punctuation.
constexpr std::array<bool, 256> makeTolerantDelimiters() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', '{', '}', ':'}) table[c] = true;
    return table;
}
inline constexpr std::array<bool, 256> tolerantDelimiters = makeTolerantDelimiters();

// What the tolerant scanner carries from one chunk of a text to the next.
struct BvhTolerantScanState {
    bool atTextStart = true;
    // Where the next chunk begins in the whole text, for the log.
    std::uint64_t textOffset = 0;
    // The last lexeme was ROOT or JOINT, on the current line: the rest of
    // the line is its name.
    bool nameOnThisLine = false;
    // ... and its line held only blanks after it: the next word is read as
    // the strict format reads it, exact keyword case and no nan or inf.
    bool strictWordNext = false;
};

// Makes `lexeme` (whose text is a run of bytes between delimiters) a
// Keyword, Identifier, Integer or Float, reporting tolerances to `log`, or
// throws the lexing error of its line. Sets `*rootOrJoint` when it is the
// keyword ROOT or JOINT.
void classifyTolerantRun(BvhLexemeView& lexeme, bool strictWord, BvhReadLog& log, bool* rootOrJoint);

// Reports what a name read from the rest of a ROOT or JOINT line tolerates.
void checkTolerantName(std::string_view name, int line, BvhReadLog& log);

// Scans all of `text`, whose first byte is on `line`, handing every lexeme
// to `consumer`; returns the line of the text's end. Pieces of a text give
// the lexemes of the whole when every piece but the last ends after an LF.
template <class Consumer>
int scanTolerantLexemes(std::string_view text, int line, BvhTolerantScanState& state, BvhReadLog& log,
                        Consumer& consumer) {
    using namespace Kinetra_DataObjects;
    const char* p = text.data();
    const char* const end = p + text.size();
    log.startChunk(p, state.textOffset);
    state.textOffset += text.size();
    if (state.atTextStart) {
        state.atTextStart = false;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            log.warn(BvhWarningKind::Bom, 1, p);
            p += 3;
        }
    }
    auto isDelimiter = [](char c) { return tolerantDelimiters[static_cast<unsigned char>(c)]; };
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        if (c == '\n') {
            ++line;
            if (state.nameOnThisLine) {
                state.nameOnThisLine = false;
                state.strictWordNext = true;
            }
            ++p;
            continue;
        }
        if (c == '\r') {
            // Text mode has made every CR LF pair of the file an LF, so a CR
            // still here is a lone one, even before an LF (raw CR CR LF).
            log.warn(BvhWarningKind::LoneCr, line, p);
            ++p;
            continue;
        }
        if (state.nameOnThisLine && c != '{') {
            // The rest of the line up to a "{" or its end, blanks trimmed.
            state.nameOnThisLine = false;
            const char* nameEnd = p;
            while (nameEnd < end && *nameEnd != '\n' && *nameEnd != '{') ++nameEnd;
            if (std::memchr(p, '\0', static_cast<std::size_t>(nameEnd - p)) != nullptr) throwLexingError(line, p);
            const char* trimmed = nameEnd;
            while (trimmed > p && (trimmed[-1] == ' ' || trimmed[-1] == '\t' || trimmed[-1] == '\r')) --trimmed;
            const std::string_view name(p, static_cast<std::size_t>(trimmed - p));
            checkTolerantName(name, line, log);
            // The CRs trimmed are blanks like any lone CR.
            for (const char* blank = trimmed; blank < nameEnd; ++blank) {
                if (*blank == '\r') log.warn(BvhWarningKind::LoneCr, line, blank);
            }
            BvhLexemeView lexeme{Identifier, line, 0, 0.0f, name};
            consumer(lexeme);
            p = nameEnd;
            continue;
        }
        state.nameOnThisLine = false;
        if (c == '{' || c == '}' || c == ':') {
            state.strictWordNext = false;
            const int token = c == '{' ? PnOpenBrace : c == '}' ? PnCloseBrace : PnColon;
            BvhLexemeView lexeme{Punctuation, line, token, 0.0f, std::string_view(p, 1)};
            consumer(lexeme);
            ++p;
            continue;
        }
        const char* runEnd = p + 1;
        while (runEnd < end && !isDelimiter(*runEnd)) ++runEnd;
        BvhLexemeView lexeme{EndOfInput, line, 0, 0.0f, std::string_view(p, static_cast<std::size_t>(runEnd - p))};
        bool rootOrJoint = false;
        classifyTolerantRun(lexeme, state.strictWordNext, log, &rootOrJoint);
        state.strictWordNext = false;
        consumer(lexeme);
        state.nameOnThisLine = rootOrJoint;
        p = runEnd;
        if constexpr (TakesMotionRuns<Consumer>::value) {
            // In the motion values: the run reads them from this delimiter on.
            if (consumer.motionRunOpen()) p = consumer.takeMotionRun(p, end, line);
        }
    }
    return line;
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_LEX_TOLERANT_SCANNER_H
