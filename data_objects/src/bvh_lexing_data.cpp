/*
 * Frees the value objects that addLexeme handed over, when the list itself goes away.
 */
#include "data_objects/bvh_lexing_data.h"

#include <string>

namespace Kinetra_DataObjects {

BvhLexingData::BvhLexingData() = default;

BvhLexingData::~BvhLexingData() {
    for (const BvhLexemeData& lexeme : lexemes) {
        // Deleting through void* is undefined, so the cast must restore the type the value was
        // allocated with.
        switch (lexeme.type) {
        case Keyword:
        case Punctuation:
        case Integer: delete static_cast<int*>(lexeme.value); break;
        case Identifier: delete static_cast<std::string*>(lexeme.value); break;
        case Float: delete static_cast<float*>(lexeme.value); break;
        default:  // EndOfInput carries no value
            break;
        }
    }
}

}  // namespace Kinetra_DataObjects
