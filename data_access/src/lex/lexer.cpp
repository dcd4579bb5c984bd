/*
 * Turns text into a stored lexeme list by running the shared scanner with a consumer that copies
 * each lexeme into the lexing record. lexText scans a whole text, while emitLexeme hands on a
 * single pending text and its delimiter; both go through LexingDataAppender.
 */
#include "lex/lexer.h"

#include <memory>

#include "lex/scanner.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

namespace {

// Stores each lexeme in the lexing record with a heap value of the type its
// lexeme type names.
class LexingDataAppender {
public:
    explicit LexingDataAppender(BvhLexingData* lexingData) : lexingData_(lexingData) {}

    void operator()(const BvhLexemeView& view) {
        switch (view.type) {
        case Keyword:
        case Punctuation:
        case Integer: append(view, std::make_unique<int>(view.intValue)); break;
        case Float: append(view, std::make_unique<float>(view.floatValue)); break;
        case Identifier: append(view, std::make_unique<std::string>(view.text)); break;
        // The end carries no value, so a null pointer is stored.
        case EndOfInput: append(view, std::unique_ptr<int>()); break;
        }
    }

private:
    template <class T>
    void append(const BvhLexemeView& view, std::unique_ptr<T> value) {
        BvhLexemeData lexeme;
        lexeme.type = view.type;
        lexeme.line = view.line;
        // The value stays owned here until addLexeme has returned, so it is freed if that call
        // throws.
        lexeme.value = value.get();
        lexingData_->addLexeme(lexeme);
        value.release();  // owned by the lexing record from now on
    }

    BvhLexingData* lexingData_;
};

}  // namespace

BvhCharacterClass classifyCharacter(char c) { return classOfByte(static_cast<unsigned char>(c)); }

void emitLexeme(BvhLexerState endState, const std::string& text, char delimiter, int line, BvhLexingData* lexingData) {
    LexingDataAppender appender(lexingData);
    // With null for the digits, a number is converted from its text alone.
    emitLexemes(endState, text, nullptr, static_cast<unsigned char>(delimiter), std::string_view(&delimiter, 1), line,
                appender);
}

void lexText(const std::string& text, BvhLexingData* lexingData) {
    LexingDataAppender appender(lexingData);
    scanText(text, appender);
}

}  // namespace Kinetra_DataAccess
