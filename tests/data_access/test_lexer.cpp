// The lexer: accepted forms with their types, values and lines, and the line
// of every kind of lexing error. Each case lexes a text with lexText and
// compares a compact description of the lexemes ("kw:14@1 p:31@1 ...").
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "lex/lexer.h"
#include "data_objects/bvh_lexing_data.h"
#include "test_support.h"

using namespace Kinetra_DataObjects;
using Kinetra_DataAccess::lexText;

namespace {

// Renders one lexeme as type, value and line, so a whole text compares as a single string. "kw:"
// and "p:" both print getKeywordValue, so the prefix alone tells a keyword's number from a
// punctuation mark's.
std::string describe(const BvhLexemeData& lexeme) {
    std::string text;
    switch (lexeme.type) {
    case Keyword: text = "kw:" + std::to_string(lexeme.getKeywordValue()); break;
    case Punctuation: text = "p:" + std::to_string(lexeme.getKeywordValue()); break;
    case Identifier: text = "id:" + lexeme.getIdentifierValue(); break;
    case Integer: text = "int:" + std::to_string(lexeme.getIntValue()); break;
    case Float: {
        char buffer[32];
        // to_chars writes the shortest decimal that reads back as the same float, whatever the
        // locale: 2.25 gives "2.25", 1.0 gives "1" and negative zero keeps its sign as "-0". It
        // adds no terminating NUL, so the string must end at result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, lexeme.getFloatValue());
        text = "f:" + std::string(buffer, result.ptr);
        break;
    }
    case EndOfInput: text = "end"; break;
    // An unexpected type still yields text, so the comparison fails with a visible "?" instead of
    // silently dropping the lexeme.
    default: text = "?"; break;
    }
    return text + "@" + std::to_string(lexeme.line);
}

std::string describe(const BvhLexingData& lexingData) {
    std::string text;
    for (const BvhLexemeData& lexeme : lexingData.getLexemes()) text += (text.empty() ? "" : " ") + describe(lexeme);
    return text;
}

// The lexemes of `text`, or "error: <message> | <lexemes before it>".
std::string lexed(const std::string& text) {
    // Declared outside the lambda so that the lexemes stored before a failure outlive it and can
    // be described in the error form.
    BvhLexingData lexingData;
    const std::string message = kinetra_test::failureMessage([&] { lexText(text, &lexingData); });
    // An empty message stands for success, so an exception whose what() is empty would be reported
    // as accepted text.
    if (message.empty()) return describe(lexingData);
    return "error: " + message + " | " + describe(lexingData);
}

struct LexCase {
    const char* name;
    // A std::string rather than a C string, because one case holds a NUL byte and others are built
    // by concatenation.
    std::string text;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its contents, so it must stay in the same namespace as LexCase.
void PrintTo(const LexCase& c, std::ostream* out) { *out << c.name; }

class LexerCases : public testing::TestWithParam<LexCase> {};

TEST_P(LexerCases, ProducesTheExpectedLexemes) { EXPECT_EQ(lexed(GetParam().text), GetParam().expected); }

const LexCase acceptedForms[] = {
    {"EmptyText", "", "end@1"},
    {"BlanksAndTwoLineFeeds", "  \t\n \n ", "end@3"},
    {"KeywordThenLineFeed", "HIERARCHY\n", "kw:14@1 end@2"},
    {"KeywordsAreCaseSensitive", "root Hierarchy ROOT", "id:root@1 id:Hierarchy@1 kw:15@1 end@1"},
    {"SiteDirectlyBeforeBrace", "Site{", "kw:26@1 p:31@1 end@1"},
    {"FramesDirectlyBeforeColon", "Frames:", "kw:28@1 p:33@1 end@1"},
    {"FrameTimeColon", "Frame Time:", "kw:29@1 kw:30@1 p:33@1 end@1"},
    {"BracePair", "{}", "p:31@1 p:32@1 end@1"},
    {"EndSiteIsTwoKeywords", "End Site End_Site", "kw:25@1 kw:26@1 id:End_Site@1 end@1"},
    {"IdentifiersWithUnderscores", "_a __a0 a_1", "id:_a@1 id:__a0@1 id:a_1@1 end@1"},
    {"SignedIntegers", "-5 +5 007 0", "int:-5@1 int:5@1 int:7@1 int:0@1 end@1"},
    {"Floats", "1. -0.5 0.0 +2.25", "f:1@1 f:-0.5@1 f:0@1 f:2.25@1 end@1"},
    {"NegativeZeroFloat", "-0.0", "f:-0@1 end@1"},
    {"DecimalBelowTheSmallestDoubleIsZero", "0." + std::string(400, '0') + "1", "f:0@1 end@1"},
    {"ColonInsideName", "prefix:Hips", "id:prefix@1 p:33@1 id:Hips@1 end@1"},
    {"TabSeparates", "a\tb", "id:a@1 id:b@1 end@1"},
    {"NumberBeforePunctuation", "1.5}2{", "f:1.5@1 p:32@1 int:2@1 p:31@1 end@1"},
    {"LexemeAtEndOfTextKeepsItsLine", "\n\nabc", "id:abc@3 end@3"},
    {"LexemeEndedByLineFeedKeepsItsLine", "a\nb\n", "id:a@1 id:b@2 end@3"},
    {"IntegerLimits", "2147483647 -2147483648", "int:2147483647@1 int:-2147483648@1 end@1"},
    {"LargestFiniteFloat", "340282346638528859811704183484516925440.0", "f:3.4028235e+38@1 end@1"},
};
// The names become part of the test names, so they must be unique within a table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Accepted, LexerCases, testing::ValuesIn(acceptedForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A lexeme is stored only once its delimiter has been accepted. So "a\r\nb" fails with nothing
// before the bar, while in "a \x80" the blank has already stored id:a when the bad byte arrives.
const LexCase lexingErrors[] = {
    {"UnderscoreBeforeDigit", "x\n_1", "error: Lexing error at line 2. | id:x@1"},
    {"LoneUnderscoreBeforeBlank", "_ ", "error: Lexing error at line 1. | "},
    {"UnderscoresAtEndOfText", "a\n__", "error: Lexing error at line 2. | id:a@1"},
    {"LoneSignBeforeBlank", "- 1", "error: Lexing error at line 1. | "},
    {"LoneSignBeforePunctuation", "+{", "error: Lexing error at line 1. | "},
    {"LoneSignAtEndOfText", "a\n\n-", "error: Lexing error at line 3. | id:a@1"},
    {"LoneSignBeforeLineFeedKeepsItsLine", "a\n-\nb", "error: Lexing error at line 2. | id:a@1"},
    {"LeadingPoint", ".5", "error: Lexing error at line 1. | "},
    {"SecondPoint", "a 1.5.2", "error: Lexing error at line 1. | id:a@1"},
    {"Exponent", "1e5", "error: Lexing error at line 1. | "},
    {"ExponentAfterFraction", "\n1.5e-3", "error: Lexing error at line 2. | "},
    {"LetterAfterDigits", "12abc", "error: Lexing error at line 1. | "},
    {"HyphenInName", "Left-Arm", "error: Lexing error at line 1. | "},
    {"PointInName", "Arm.L", "error: Lexing error at line 1. | "},
    {"CarriageReturn", "a\r\nb", "error: Lexing error at line 1. | "},
    {"CarriageReturnAfterLexemeOnLineTwo", "a\nb\r", "error: Lexing error at line 2. | id:a@1"},
    {"ByteOrderMark", "\xEF\xBB\xBFHIERARCHY", "error: Lexing error at line 1. | "},
    {"HighByte", "a \x80", "error: Lexing error at line 1. | id:a@1"},
    {"VerticalTab", "a\vb", "error: Lexing error at line 1. | "},
    {"FormFeed", "\f", "error: Lexing error at line 1. | "},
    {"NulByte", std::string("a \0 b", 5), "error: Lexing error at line 1. | id:a@1"},
    {"IntegerAboveRange", "x\n2147483648", "error: Lexing error at line 2. | id:x@1"},
    {"IntegerBelowRange", "-2147483649", "error: Lexing error at line 1. | "},
    {"HugeIntegerWithLeadingZeros", "0000000000002147483647", "int:2147483647@1 end@1"},
    // Its nearest double is the midpoint between FLT_MAX and 2^128, which
    // rounds to infinity.
    {"FloatAtTheRoundingMidpoint", "340282356779733661637539395458142568447.0", "error: Lexing error at line 1. | "},
    {"FloatInfiniteAsFloat", "1" + std::string(39, '0') + ".0", "error: Lexing error at line 1. | "},
    {"FloatInfiniteAsDouble", "1" + std::string(400, '0') + ".0", "error: Lexing error at line 1. | "},
};
INSTANTIATE_TEST_SUITE_P(Errors, LexerCases, testing::ValuesIn(lexingErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, ClassifiesEveryByte) {
    using Kinetra_DataAccess::BvhCharacterClass;
    using Kinetra_DataAccess::classifyCharacter;
    // The NUL is appended separately because building a std::string from a literal stops at the
    // first NUL.
    const std::string other = std::string("\r\v\f\x1a!\"#$%&'()*,/;<=>?@[\\]^`|~\x7f") + '\0';
    // The counter is an int because a char could not reach 256, and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        BvhCharacterClass expected = BvhCharacterClass::Other;
        // The bound of 128 keeps a locale that counts high bytes as letters from changing the
        // expectation.
        if (std::isalpha(c) && c < 128) expected = BvhCharacterClass::Letter;
        else if (c >= '0' && c <= '9') expected = BvhCharacterClass::Digit;
        else if (c == '{' || c == '}' || c == ':') expected = BvhCharacterClass::Punctuation;
        else if (c == ' ' || c == '\t' || c == '\n') expected = BvhCharacterClass::WhiteSpace;
        else if (c == '_') expected = BvhCharacterClass::Underscore;
        else if (c == '+' || c == '-') expected = BvhCharacterClass::Sign;
        else if (c == '.') expected = BvhCharacterClass::Point;
        EXPECT_EQ(classifyCharacter(byte), expected) << "byte " << c;
    }
    // Checks listed bytes against a fixed answer, independently of the chain of conditions above.
    for (char c : other) EXPECT_EQ(classifyCharacter(c), BvhCharacterClass::Other);
}

TEST(Lexer, TransitionTableIsTheFormatsAutomaton) {
    // Reads as six rows of eight, a row per state and a column per character class, with 6 as the
    // error, which has no row. "1.5 " goes from 0 to 4 on the digit, to 5 on the point, stays at
    // 5, and returns to 0 on the blank.
    const int expected[48] = {2, 4, 0, 0, 1, 3, 6, 6, 2, 6, 6, 6, 1, 6, 6, 6, 2, 2, 0, 0, 2, 6, 6, 6,
                              6, 4, 6, 6, 6, 6, 6, 6, 6, 4, 0, 0, 6, 6, 5, 6, 6, 5, 0, 0, 6, 6, 6, 6};
    for (int i = 0; i < 48; ++i) EXPECT_EQ(Kinetra_DataAccess::transitionTable[i], expected[i]) << i;
}

TEST(Lexer, EmitLexemeAppendsTheLexemeThenItsDelimiter) {
    using Kinetra_DataAccess::BvhLexerState;
    using Kinetra_DataAccess::emitLexeme;
    BvhLexingData lexingData;
    // One call can append two lexemes: the word, looked up as a keyword, then the brace. The Start
    // call has no pending text and adds only its colon, and the blank after 2.5 adds nothing.
    emitLexeme(BvhLexerState::Word, "Site", '{', 4, &lexingData);
    emitLexeme(BvhLexerState::Start, "", ':', 5, &lexingData);
    emitLexeme(BvhLexerState::Float, "2.5", ' ', 6, &lexingData);
    EXPECT_EQ(describe(lexingData), "kw:26@4 p:31@4 p:33@5 f:2.5@6");
    // Underscores and Signed are unfinished lexemes, and 9 lies outside the table's states; each
    // must raise the error with the line passed in.
    for (BvhLexerState bad : {BvhLexerState::Underscores, BvhLexerState::Signed, static_cast<BvhLexerState>(9)}) {
        EXPECT_EQ(kinetra_test::failureMessage([&] { emitLexeme(bad, "_", ' ', 8, &lexingData); }),
                  "Lexing error at line 8.");
    }
}

TEST(Lexer, LexingErrorIsThrownAsPointerToStdException) {
    BvhLexingData lexingData;
    bool caughtAsPointer = false;
    try {
        try {
            // A thrown pointer does not match a handler for a reference, so it passes the inner
            // catch and reaches the outer one.
            lexText("1e5", &lexingData);
        } catch (const std::exception&) {
            FAIL() << "caught by a handler for a reference";
        }
    } catch (std::exception* failure) {
        caughtAsPointer = true;
        EXPECT_STREQ(failure->what(), "Lexing error at line 1.");
        // The handler owns the exception object, and what() must be read before the delete.
        delete failure;
    }
    // Fails the test when nothing was thrown, since neither handler would then run.
    EXPECT_TRUE(caughtAsPointer);
}

}  // namespace
