// The list of lexemes of one BVH text.
#ifndef KINETRA_DATA_OBJECTS_BVH_LEXING_DATA_H
#define KINETRA_DATA_OBJECTS_BVH_LEXING_DATA_H

#include <vector>

#include "data_objects/bvh_lexeme_data.h"
#include "data_objects/kinetra_data_objects_export.h"

namespace Kinetra_DataObjects {

// The lexemes of one text in text order; after a complete lex the last one,
// and only that one, is the EndOfInput lexeme.
//
// The record owns the value objects of the lexemes added to it: its
// destructor releases each one by the type its lexeme's `type` names. It is
// therefore not copyable.
class BvhLexingData {
public:
    // Starts with an empty list.
    KINETRA_DATA_OBJECTS_API BvhLexingData();
    // Releases the list and every lexeme's value object. Not virtual.
    KINETRA_DATA_OBJECTS_API ~BvhLexingData();

    BvhLexingData(const BvhLexingData&) = delete;
    BvhLexingData& operator=(const BvhLexingData&) = delete;

    // Appends a copy of `lexeme`, which shares its value object; from then on
    // this record releases that object. The argument itself is not changed.
    KINETRA_RECORD_API void addLexeme(BvhLexemeData& lexeme);
    // The list itself, read-only.
    KINETRA_RECORD_API const std::vector<BvhLexemeData>& getLexemes() const;

private:
    std::vector<BvhLexemeData> lexemes;
};

// Defined outside the class, as Windows DLL imports need (see
// bvh_hierarchy_node.h).
inline void BvhLexingData::addLexeme(BvhLexemeData& lexeme) { lexemes.push_back(lexeme); }
inline const std::vector<BvhLexemeData>& BvhLexingData::getLexemes() const { return lexemes; }

}  // namespace Kinetra_DataObjects

#endif  // KINETRA_DATA_OBJECTS_BVH_LEXING_DATA_H
