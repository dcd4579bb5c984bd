// The two dialects a text can be read in, each with the scanner, the chunk
// cut and the motion storage that belong to it. Internal.
//
// The parse driver and the scan pipeline take a dialect as a template
// parameter, so that one choice sets all three together and the strict path
// carries no state of the tolerant one.
#ifndef KINETRA_DATA_ACCESS_PARSE_DIALECT_H
#define KINETRA_DATA_ACCESS_PARSE_DIALECT_H

#include <string_view>

#include "input/text_mode.h"
#include "lex/scanner.h"
#include "lex/tolerant_scanner.h"
#include "parse/motion_storage.h"

namespace Kinetra_DataAccess {

enum class BvhDialect { Strict, Tolerant };

// The strict format: the table-driven scanner, chunks cut after any blank,
// exactly the declared number of motion values.
struct BvhStrictDialect {
    static constexpr BvhDialect dialect = BvhDialect::Strict;
    static constexpr bool tolerant = false;
    static constexpr BvhChunkCut chunkCut = BvhChunkCut::AfterBlank;
    using MotionStorage = BvhCountedMotion;
    struct ScanState {};

    template <class Driver, class Consumer>
    static int scan(std::string_view text, int line, ScanState&, Driver&, Consumer& consumer) {
        return scanLexemes(text, line, consumer);
    }
};

// The tolerant dialect: the hand-written scanner, whose names may hold
// blanks, so chunks are cut after LF only; the motion values as found.
struct BvhTolerantDialect {
    static constexpr BvhDialect dialect = BvhDialect::Tolerant;
    static constexpr bool tolerant = true;
    static constexpr BvhChunkCut chunkCut = BvhChunkCut::AfterLineFeed;
    using MotionStorage = BvhGrowingMotion;
    using ScanState = BvhTolerantScanState;

    template <class Driver, class Consumer>
    static int scan(std::string_view text, int line, ScanState& state, Driver& driver, Consumer& consumer) {
        return scanTolerantLexemes(text, line, state, driver.log(), consumer);
    }
};

// The cut the dialect's chunks are made with.
constexpr BvhChunkCut chunkCutOf(BvhDialect dialect) {
    return dialect == BvhDialect::Tolerant ? BvhTolerantDialect::chunkCut : BvhStrictDialect::chunkCut;
}

// Whether chunks made with `cut` scan in `dialect` as the whole text does: a
// chunk that ends after LF ends after a blank too.
constexpr bool chunkCutServes(BvhChunkCut cut, BvhDialect dialect) {
    return cut == BvhChunkCut::AfterLineFeed || cut == chunkCutOf(dialect);
}

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_DIALECT_H
