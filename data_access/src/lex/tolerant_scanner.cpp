/*
 * Decides what one run of bytes means under the tolerant rules: a number, a keyword or an
 * identifier. classifyTolerantRun fills the lexeme in place, trying the plain float first, then
 * the general number shape, then nan and inf, then words. Accepted departures from the strict
 * format are logged as warnings, and a run that fits nothing throws a lexing error.
 * checkTolerantName only warns.
 */
#include "lex/tolerant_scanner.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "data_objects/bvh_hierarchy_node.h"
#include "lex/keyword_table.h"
#include "number/number_conversion.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The strict format's identifier: [_*] letter [letter | digit | _]*.
bool isStrictWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '_') ++i;
    // Underscores alone, or an empty text, are no word: "__a1" passes, "__" and "1a" do not.
    if (i == text.size() || !isLetter(text[i])) return false;
    for (++i; i < text.size(); ++i) {
        if (!isLetter(text[i]) && !isDigit(text[i]) && text[i] != '_') return false;
    }
    return true;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The keyword spelled `word` in any letter case, or null.
const BvhKeywordTable::value_type* keywordIgnoringCase(std::string_view word) {
    // The longest keyword has 9 letters; keyword texts are all ASCII.
    if (word.size() > 9) return nullptr;
    const std::string lower = lowerCase(word);
    // The table is ordered by exact bytes, so a match in another case needs a walk over the
    // entries; the caller comes here only after the exact lookup has missed.
    for (const auto& entry : keywordTable) {
        if (entry.first.size() == word.size() && lowerCase(entry.first) == lower) return &entry;
    }
    return nullptr;
}

// nan, inf or infinity in any case after an optional sign, or false.
bool nonFinite(std::string_view run, float* value) {
    const bool negative = !run.empty() && run[0] == '-';
    const std::string_view body = !run.empty() && (run[0] == '-' || run[0] == '+') ? run.substr(1) : run;
    // Only lengths 3 (nan, inf) and 8 (infinity) can match, so other runs are turned away before a
    // lower-case copy is made.
    if (body.size() != 3 && body.size() != 8) return false;
    const std::string lower = lowerCase(body);
    float magnitude = 0.0f;
    if (lower == "nan") {
        magnitude = std::numeric_limits<float>::quiet_NaN();
    } else if (lower == "inf" || lower == "infinity") {
        magnitude = std::numeric_limits<float>::infinity();
    } else {
        return false;
    }
    *value = std::copysign(magnitude, negative ? -1.0f : 1.0f);
    return true;
}

// The shape of a tolerant number: [sign] digits [. digits*] [exp] or
// [sign] . digits+ [exp], exp = (e|E) [sign] digits+.
struct NumberShape {
    bool valid = false;
    bool point = false;
    bool exponent = false;
    bool digitsBeforePoint = false;
};

// Walks the run once, left to right, noting which parts it meets. The other flags may already be
// set when a malformed run returns early, so they mean something only when valid is true. For
// "-.5e3" it sets point, exponent and valid, but not digitsBeforePoint.
NumberShape shapeOf(std::string_view run) {
    NumberShape shape;
    std::size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    const std::size_t integerBegin = i;
    while (i < run.size() && isDigit(run[i])) ++i;
    shape.digitsBeforePoint = i > integerBegin;
    std::size_t fractionDigits = 0;
    if (i < run.size() && run[i] == '.') {
        shape.point = true;
        const std::size_t fractionBegin = ++i;
        while (i < run.size() && isDigit(run[i])) ++i;
        fractionDigits = i - fractionBegin;
    }
    // At least one digit is needed on either side of the point, so ".", "+" and plain words stop
    // here.
    if (!shape.digitsBeforePoint && fractionDigits == 0) return shape;
    if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
        ++i;
        if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
        const std::size_t exponentBegin = i;
        while (i < run.size() && isDigit(run[i])) ++i;
        // An exponent mark without digits, as in "1e" or "2.0e+", leaves the shape invalid.
        if (i == exponentBegin) return shape;
        shape.exponent = true;
    }
    // Bytes left over, as in "1.5x", make it no number.
    shape.valid = i == run.size();
    return shape;
}

// The common case in one pass: [sign] digits . digits*, few enough digits
// for the exact quotient. False leaves the run to the general path.
bool plainFloat(std::string_view run, float* value) {
    std::size_t i = 0;
    // Reads the first byte unchecked, so the run must not be empty.
    const bool negative = run[0] == '-';
    if (run[0] == '-' || run[0] == '+') ++i;
    std::uint64_t mantissa = 0;
    const std::size_t integerBegin = i;
    // A long run can wrap the unsigned mantissa; the digit count passed along with it tells the
    // conversion how many digits there were.
    for (; i < run.size() && isDigit(run[i]); ++i) mantissa = mantissa * 10 + static_cast<unsigned>(run[i] - '0');
    if (i == integerBegin || i == run.size() || run[i] != '.') return false;
    BvhNumberDigits digits;
    // Capped so that a very long run still fits an int.
    digits.beforePoint = static_cast<int>(std::min<std::size_t>(i - integerBegin, 1000));
    for (++i; i < run.size() && isDigit(run[i]); ++i) mantissa = mantissa * 10 + static_cast<unsigned>(run[i] - '0');
    if (i != run.size()) return false;
    digits.mantissa = mantissa;
    // Takes off the sign and the point: "-12.50" gives mantissa 1250, beforePoint 2 and count 6 -
    // 1 - 1 = 4.
    digits.count = static_cast<int>(std::min<std::size_t>(run.size() - integerBegin - 1, 1000));
    return convertFloatDigits(digits, negative, value);
}

}  // namespace

// With strictWord set, nan and inf are not taken as numbers and keywords must match exactly.
// rootOrJoint is written only when a keyword is found; on every other path the caller's value
// stays.
void classifyTolerantRun(BvhLexemeView& lexeme, bool strictWord, BvhReadLog& log, bool* rootOrJoint) {
    const std::string_view run = lexeme.text;
    if (plainFloat(run, &lexeme.floatValue)) {
        lexeme.type = Float;
        return;
    }
    const NumberShape shape = shapeOf(run);
    if (shape.valid) {
        // Digits alone make an Integer, but "1e3" is a Float even without a point.
        if (!shape.point && !shape.exponent) {
            lexeme.type = Integer;
            if (!convertInteger(run.data(), run.size(), &lexeme.intValue))
                throwLexingError(lexeme.line, lexeme.text.data());
            return;
        }
        lexeme.type = Float;
        // These two forms lie outside the strict format, so they are warned about and go to the
        // tolerant conversion; "1.5" and "2." take the strict one.
        if (shape.exponent || !shape.digitsBeforePoint) {
            log.warn(BvhWarningKind::ExponentOrLeadingPoint, lexeme.line, run.data());
            if (!convertTolerantFloat(run.data(), run.size(), &lexeme.floatValue))
                throwLexingError(lexeme.line, lexeme.text.data());
        } else if (!convertFloat(run.data(), run.size(), &lexeme.floatValue)) {
            throwLexingError(lexeme.line, lexeme.text.data());
        }
        return;
    }
    // Must come before the word test, because "nan" and "inf" are also well-formed words and would
    // end as identifiers.
    if (!strictWord && nonFinite(run, &lexeme.floatValue)) {
        log.warn(BvhWarningKind::NanOrInf, lexeme.line, run.data());
        lexeme.type = Float;
        return;
    }
    if (!isStrictWord(run)) throwLexingError(lexeme.line, lexeme.text.data());
    const auto exact = keywordTable.find(run);
    // An exact match wins without a warning; the search in any case is the fallback, and only when
    // strictWord is off.
    const auto* keyword = exact != keywordTable.end() ? &*exact : strictWord ? nullptr : keywordIgnoringCase(run);
    if (keyword == nullptr) {
        lexeme.type = Identifier;
        return;
    }
    if (exact == keywordTable.end()) log.warn(BvhWarningKind::KeywordCase, lexeme.line, run.data());
    lexeme.type = Keyword;
    lexeme.intValue = keyword->second;
    *rootOrJoint = keyword->second == KwRoot || keyword->second == KwJoint;
}

// Both warnings can be logged for one name. Only an exact keyword counts as unusual, so "ROOT" is
// reported and "root" is not.
void checkTolerantName(std::string_view name, int line, BvhReadLog& log) {
    if (!isStrictWord(name) || keywordTable.find(name) != keywordTable.end()) {
        log.warn(BvhWarningKind::UnusualName, line, name.data());
    }
    if (name.size() > static_cast<std::size_t>(BvhHierarchyNode::maxNameLength)) {
        log.warn(BvhWarningKind::NameCut, line, name.data());
    }
}

}  // namespace Kinetra_DataAccess
