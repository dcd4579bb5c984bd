// The grammar driver and the node assembly. Internal.
//
// A predictive LL(1) driver with an explicit symbol stack: it takes one
// lookahead lexeme at a time, runs the moves of the grammar on it and the
// assembly actions that build the nodes, and hands the motion values to the
// dialect's motion storage. Nothing reaches a BvhData before fillRecord.
#ifndef KINETRA_DATA_ACCESS_PARSE_PARSE_DRIVER_H
#define KINETRA_DATA_ACCESS_PARSE_PARSE_DRIVER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "data_access/bvh_reader.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_hierarchy_node.h"
#include "data_objects/bvh_token.h"
#include "lex/lexeme_view.h"
#include "parse/dialect.h"
#include "parse/input_bound.h"
#include "parse/read_log.h"

namespace Kinetra_DataAccess {

// The name every end site receives.
extern const std::string endSiteName;

// What the tolerant dialect's driver keeps beside the grammar: its warnings
// and the CHANNELS line being read, whose listed keywords it counts.
struct BvhTolerantParseState {
    BvhReadLog log;
    std::int64_t channelsListed = 0;
    int channelsDeclared = 0;
    int channelsLine = 0;
    std::uint64_t channelsPosition = 0;  // of the count in the text
    // Where the value past the declared motion size stood.
    int firstExtraValueLine = 0;
    std::uint64_t firstExtraValuePosition = 0;
    BvhTextPlace firstExtraValuePlace;
};

// The strict driver keeps none of it.
struct BvhNoTolerantParseState {};

// `Dialect` is BvhStrictDialect or BvhTolerantDialect. Failures leave by the
// usual std::exception*.
template <class Dialect>
class BvhParseDriver {
public:
    // `bound` tells the motion storage how much input is left. With
    // `channelKinds`, each node's channel keywords are kept for makeReport.
    explicit BvhParseDriver(const BvhInputBound& bound, bool channelKinds = false);

    // Runs moves until `lookahead` is consumed or a syntax error or failed
    // action throws.
    void feed(const BvhLexemeView& lookahead) {
        // Most lexemes of a file are motion values: those are taken here,
        // inline, while the storage can take them without a move.
        if (motion_.takeInline(lookahead)) return;
        feedSymbols(lookahead);
    }

    // The motion storage, for values stored straight into its array while
    // its room() lasts.
    typename Dialect::MotionStorage& motion() { return motion_; }

    // True once the EndOfInput lexeme has been matched against the bottom.
    bool accepted() const { return accepted_; }

    // After acceptance: hands the nodes, frame time, stride, motion array and
    // frame count to `data`, in that order.
    void fillRecord(Kinetra_DataObjects::BvhData* data);

    // After acceptance, before fillRecord: the channel keywords of each node
    // (with channelKinds) and the warnings of a tolerant parse.
    BvhReadReport makeReport() const;

    // Tolerant dialect: where the scanner reports its warnings too.
    template <class D = Dialect, class = std::enable_if_t<D::tolerant>>
    BvhReadLog& log() {
        return tolerant_.log;
    }

private:
    void feedSymbols(const BvhLexemeView& lookahead);
    void push(Kinetra_DataObjects::BvhToken symbol) { symbolStack_.push_back(symbol); }
    void pushNodeBody(bool withChannelsAndChildren);
    void openNode(int parentId);
    void nameInnermostNode(std::string_view name);
    void recordChannels(const BvhLexemeView& lookahead);
    void finishChannelList();
    void closeInnermostNode();
    void startMotion();
    bool acceptsFloat(const BvhLexemeView& lookahead);
    float floatOf(const BvhLexemeView& lookahead) const;
    // The tolerant dialect's motion values, counted as found.
    void takeTolerantMotionValue(const BvhLexemeView& lookahead);
    void endTolerantMotion(const BvhLexemeView& lookahead);

    const BvhInputBound& bound_;
    const bool channelKinds_;
    std::vector<Kinetra_DataObjects::BvhToken> symbolStack_;
    bool accepted_ = false;

    std::vector<Kinetra_DataObjects::BvhHierarchyNode> openNodes_;
    std::vector<Kinetra_DataObjects::BvhHierarchyNode> finishedNodes_;
    int rootIndex_ = -1;
    int nextId_ = 1;
    int offsetIndex_ = 0;
    std::int64_t channelTotal_ = 0;
    int stride_ = -1;
    int frameCount_ = -1;
    float frameTime_ = 0.0f;
    typename Dialect::MotionStorage motion_;

    // With channelKinds_: the channel keywords of the open nodes and of the
    // finished ones, beside openNodes_ and finishedNodes_.
    std::vector<std::vector<Kinetra_DataObjects::BvhToken>> openKinds_;
    std::vector<std::vector<Kinetra_DataObjects::BvhToken>> finishedKinds_;

    std::conditional_t<Dialect::tolerant, BvhTolerantParseState, BvhNoTolerantParseState> tolerant_;
};

extern template class BvhParseDriver<BvhStrictDialect>;
extern template class BvhParseDriver<BvhTolerantDialect>;

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_PARSE_DRIVER_H
