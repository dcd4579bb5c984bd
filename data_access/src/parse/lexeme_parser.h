// parseLexemes: the parse of a stored lexeme list. Internal.
//
// This is the reference path, not the one BvhReader::read takes: with
// lexText it is the format's stage interface (text to lexemes, lexemes to
// record) and the tests' second opinion on the one-pass read
// (parse/parse_pipeline.h). It runs the same strict parse driver.
#ifndef KINETRA_DATA_ACCESS_PARSE_LEXEME_PARSER_H
#define KINETRA_DATA_ACCESS_PARSE_LEXEME_PARSER_H

#include "data_objects/bvh_data.h"
#include "data_objects/bvh_lexing_data.h"

namespace Kinetra_DataAccess {

// Checks the lexemes of `lexingData` against the strict grammar and, once
// all of them are accepted, fills `data`. On any failure `data` is
// unchanged.
void parseLexemes(const Kinetra_DataObjects::BvhLexingData& lexingData, Kinetra_DataObjects::BvhData* data);

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_LEXEME_PARSER_H
