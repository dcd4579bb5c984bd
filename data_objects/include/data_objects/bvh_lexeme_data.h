// One lexeme of a BVH text, as the lexer hands it to the parser.
#ifndef KINETRA_DATA_OBJECTS_BVH_LEXEME_DATA_H
#define KINETRA_DATA_OBJECTS_BVH_LEXEME_DATA_H

#include <string>

#include "data_objects/bvh_token.h"
#include "data_objects/kinetra_data_objects_export.h"

namespace Kinetra_DataObjects {

// A lexeme: its type code, the 1-based line it stands on, and an untyped
// pointer to its value, a heap object whose type `type` names (see
// BvhLexemeType). Copies share the value object; the BvhLexingData that
// holds the lexeme releases it.
//
// The accessors do not look at `type`: check it first. Calling an accessor
// whose result type differs from the value object's type, or any accessor on
// an EndOfInput lexeme, is undefined.
struct BvhLexemeData {
    std::int32_t type;
    std::int32_t line;
    void* value;

    BvhLexemeData() = default;
    BvhLexemeData(const BvhLexemeData&) = default;

    // A copy of the word of an Identifier lexeme.
    KINETRA_RECORD_API std::string getIdentifierValue() const;
    // The number of an Integer lexeme; for Keyword and Punctuation lexemes,
    // their token as a plain int.
    KINETRA_RECORD_API int getIntValue() const;
    // The token of a Keyword or Punctuation lexeme.
    KINETRA_RECORD_API BvhToken getKeywordValue() const;
    // The number of a Float lexeme.
    KINETRA_RECORD_API float getFloatValue() const;
    // Copies the three fields; both records then point at the same value.
    KINETRA_RECORD_API BvhLexemeData& operator=(const BvhLexemeData& other);
};

// Defined outside the class, as Windows DLL imports need (see
// bvh_hierarchy_node.h).
inline std::string BvhLexemeData::getIdentifierValue() const { return *static_cast<const std::string*>(value); }
inline int BvhLexemeData::getIntValue() const { return *static_cast<const int*>(value); }
inline BvhToken BvhLexemeData::getKeywordValue() const {
    return static_cast<BvhToken>(*static_cast<const int*>(value));
}
inline float BvhLexemeData::getFloatValue() const { return *static_cast<const float*>(value); }
inline BvhLexemeData& BvhLexemeData::operator=(const BvhLexemeData& other) {
    type = other.type;
    line = other.line;
    value = other.value;
    return *this;
}

}  // namespace Kinetra_DataObjects

#endif  // KINETRA_DATA_OBJECTS_BVH_LEXEME_DATA_H
