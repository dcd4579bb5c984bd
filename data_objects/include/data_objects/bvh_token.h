// The grammar symbols of the BVH format and the lexeme type codes.
#ifndef KINETRA_DATA_OBJECTS_BVH_TOKEN_H
#define KINETRA_DATA_OBJECTS_BVH_TOKEN_H

#include <cstdint>

namespace Kinetra_DataObjects {

// Every grammar symbol, numbered 0 to 39 without gaps. Keyword and
// punctuation lexemes carry one of these as their value.
//   0        stack bottom
//   1 - 13   nonterminals (never carried by a lexeme)
//   14 - 30  keyword terminals, spelled as in a file
//   31 - 33  punctuation terminals
//   34 - 39  value terminals, matched by a lexeme type, not by a value
enum BvhToken : std::int32_t {
    Bottom = 0,                 // "<__BOTTOM__>"
    NtFile = 1,                 // "<FILE>"
    NtHierarchy = 2,            // "<HIERARCHY>"
    NtRootList = 3,             // "<ROOT_LIST>"
    NtRoot = 4,                 // "<ROOT>"
    NtRootListContinue = 5,     // "<ROOT_LIST_CONTINUE>"
    NtOffset = 6,               // "<OFFSET>"
    NtChannels = 7,             // "<CHANNELS>"
    NtKeywordPositionList = 8,  // "<KEYWORD_POSITION_LIST>"
    NtKeywordPosition = 9,      // "<KEYWORD_POSITION>"
    NtJointList = 10,           // "<JOINT_LIST>"
    NtJointListContinue = 11,   // "<JOINT_LIST_CONTINUE>"
    NtMotion = 12,              // "<MOTION>"
    NtMotionFloatList = 13,     // "<MOTION_FLOAT_LIST>"
    KwHierarchy = 14,           // "HIERARCHY"
    KwRoot = 15,                // "ROOT"
    KwJoint = 16,               // "JOINT"
    KwOffset = 17,              // "OFFSET"
    KwChannels = 18,            // "CHANNELS"
    KwXposition = 19,           // "Xposition"
    KwYposition = 20,           // "Yposition"
    KwZposition = 21,           // "Zposition"
    KwXrotation = 22,           // "Xrotation"
    KwYrotation = 23,           // "Yrotation"
    KwZrotation = 24,           // "Zrotation"
    KwEnd = 25,                 // "End"
    KwSite = 26,                // "Site"
    KwMotion = 27,              // "MOTION"
    KwFrames = 28,              // "Frames"
    KwFrame = 29,               // "Frame"
    KwTime = 30,                // "Time"
    PnOpenBrace = 31,           // "{"
    PnCloseBrace = 32,          // "}"
    PnColon = 33,               // ":"
    ValIdentifier = 34,         // "identifier": a root or joint name
    ValIntegerChannels = 35,    // "integer_channels": a CHANNELS count
    ValIntegerFrames = 36,      // "integer_frames": the frame count
    ValFloatOffset = 37,        // "float_offset": one OFFSET number
    ValFloatFrameTime = 38,     // "float_frametime": the frame time
    ValFloatMotionData = 39     // "float_motiondata": one motion value
};

// The code in BvhLexemeData::type. It fixes the type of the object that
// BvhLexemeData::value points to.
enum BvhLexemeType : std::int32_t {
    Keyword = 0,      // value: int holding a BvhToken from 14 to 30
    Punctuation = 1,  // value: int holding a BvhToken from 31 to 33
    Identifier = 2,   // value: std::string holding the word
    Integer = 3,      // value: int, the number
    Float = 4,        // value: float, the number
    EndOfInput = 5    // value: null
};

}  // namespace Kinetra_DataObjects

#endif  // KINETRA_DATA_OBJECTS_BVH_TOKEN_H
