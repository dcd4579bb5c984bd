#include "parse/lexeme_parser.h"

#include <cstdint>
#include <string>
#include <vector>

#include "failure/raise_read_failure.h"
#include "parse/parse_driver.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

namespace {

// Feeds the driver from a stored lexeme list, and bounds the motion by the
// lexemes left in it.
class LexemeListFeed final : public BvhInputBound {
public:
    explicit LexemeListFeed(const std::vector<BvhLexemeData>& lexemes) : lexemes_(lexemes) {}

    // Every lexeme before the EndOfInput lexeme could be a Float.
    std::int64_t maxFloatsLeft() const override {
        return static_cast<std::int64_t>(lexemes_.size()) - 1 - static_cast<std::int64_t>(position_);
    }
    std::int64_t maxNumbersLeft() const override { return maxFloatsLeft(); }

    void parse(BvhParseDriver<BvhStrictDialect>& driver) {
        for (position_ = 0; position_ < lexemes_.size(); ++position_) {
            driver.feed(viewOf(lexemes_[position_]));
        }
    }

private:
    static BvhLexemeView viewOf(const BvhLexemeData& lexeme) {
        BvhLexemeView view{static_cast<BvhLexemeType>(lexeme.type), lexeme.line, 0, 0.0f, {}};
        switch (lexeme.type) {
        case Keyword:
        case Punctuation:
        case Integer: view.intValue = lexeme.getIntValue(); break;
        case Float: view.floatValue = lexeme.getFloatValue(); break;
        case Identifier: view.text = *static_cast<const std::string*>(lexeme.value); break;
        default: break;
        }
        return view;
    }

    const std::vector<BvhLexemeData>& lexemes_;
    std::size_t position_ = 0;
};

}  // namespace

void parseLexemes(const BvhLexingData& lexingData, BvhData* data) {
    const std::vector<BvhLexemeData>& lexemes = lexingData.getLexemes();
    LexemeListFeed feed(lexemes);
    BvhParseDriver<BvhStrictDialect> driver(feed);
    feed.parse(driver);
    // A list from lexText always ends with EndOfInput; one that does not is
    // reported at its last lexeme.
    if (!driver.accepted()) throwLexingError(lexemes.empty() ? 1 : lexemes.back().line);
    driver.fillRecord(data);
}

}  // namespace Kinetra_DataAccess
