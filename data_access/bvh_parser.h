// The predictive parser: grammar, parse driver and record assembly. Internal.
#ifndef KINETRA_DATA_ACCESS_BVH_PARSER_H
#define KINETRA_DATA_ACCESS_BVH_PARSER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data_access/bvh_lexeme_view.h"
#include "data_access/bvh_read_log.h"
#include "data_access/bvh_reader.h"
#include "data_access/bvh_text_mode.h"
#include "data_objects/bvh_data.h"
#include "data_objects/bvh_hierarchy_node.h"
#include "data_objects/bvh_lexing_data.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_DataAccess {

// The name every end site receives.
extern const std::string endSiteName;

// What feeds the driver tells it, on request, how many Float lexemes can
// still come from the current lookahead on (the lookahead included), so that
// a declared motion size beyond what the input holds never reaches the
// allocator.
class BvhLexemeSupply {
public:
    virtual std::int64_t maxFloatsAhead() const = 0;
    // The same for numbers of any kind, as the tolerant dialect's motion
    // values may be integers of one digit.
    virtual std::int64_t maxNumbersAhead() const = 0;

protected:
    ~BvhLexemeSupply() = default;
};

// How the driver parses.
struct BvhParseSettings {
    // The tolerant dialect's grammar: integers where decimals belong, roots
    // and joints without children, the motion values counted as found. Its
    // warnings go to the driver's log.
    bool tolerant = false;
    // Keep each node's channel keywords, for fillReport.
    bool channelKinds = false;
};

// The LL(1) driver with its symbol stack and the assembly actions. It takes
// one lexeme at a time; failures leave by the usual std::exception*, and
// nothing reaches a BvhData before fillRecord.
class BvhParseDriver {
public:
    explicit BvhParseDriver(const BvhLexemeSupply& supply, BvhParseSettings settings = {});

    // Runs moves until `lookahead` is consumed or a syntax error or failed
    // action throws.
    void feed(const BvhLexemeView& lookahead) {
        // Most lexemes of a file are motion values matched against the
        // counted entry on top of the stack: those are taken here, inline,
        // except the last one, which pops the entry.
        if (motionSymbolsLeft_ > 1 && lookahead.type == Kinetra_DataObjects::Float && motionData_) {
            --motionSymbolsLeft_;
            motionData_[static_cast<std::size_t>(motionIndex_++)] = lookahead.floatValue;
            return;
        }
        // Tolerant motion values within the room made and the declared size.
        if (tolerantMotionOpen_ && lookahead.type == Kinetra_DataObjects::Float && motionIndex_ < motionCapacity_ &&
            motionIndex_ < motionDeclared_) {
            motionData_[static_cast<std::size_t>(motionIndex_++)] = lookahead.floatValue;
            return;
        }
        feedSymbols(lookahead);
    }

    // True once the EndOfInput lexeme has been matched against the bottom.
    bool accepted() const { return accepted_; }

    // After acceptance: hands the nodes, frame time, stride, motion array and
    // frame count to `data`, in that order.
    void fillRecord(Kinetra_DataObjects::BvhData* data);

    // After acceptance, before fillRecord: the channel keywords of each node
    // (with settings.channelKinds) and the warnings of a tolerant parse.
    BvhReadReport makeReport() const;

    // Where the tolerant scanner reports its warnings too.
    BvhReadLog& log() { return log_; }

private:
    void feedSymbols(const BvhLexemeView& lookahead);
    void push(Kinetra_DataObjects::BvhToken symbol) { symbolStack_.push_back(symbol); }
    void pushNodeBody(bool withChannelsAndChildren);
    void openNode(int parentId);
    void nameInnermostNode(std::string_view name);
    void recordChannels(const BvhLexemeView& lookahead);
    void closeInnermostNode();
    void makeMotionArray();
    void recordMotionValue(float value);
    bool acceptsFloat(const BvhLexemeView& lookahead);
    float floatOf(const BvhLexemeView& lookahead) const;
    void finishChannelList();
    void takeTolerantMotionValue(const BvhLexemeView& lookahead);
    void endTolerantMotion(const BvhLexemeView& lookahead);

    const BvhLexemeSupply& supply_;
    const BvhParseSettings settings_;
    BvhReadLog log_;
    std::vector<Kinetra_DataObjects::BvhToken> symbolStack_;
    // The "float_motiondata" entry on top of the stack stands for this many
    // symbols, as if each had been pushed on its own.
    std::int64_t motionSymbolsLeft_ = 0;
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
    std::unique_ptr<float[]> motionData_;
    std::int64_t motionIndex_ = 0;
    // The declared motion cannot fit in the rest of the input, so the array
    // was not made; the values are still matched, and the parse is bound to
    // fail where it would have failed with the array.
    bool motionDiscarded_ = false;

    // With settings_.channelKinds: the channel keywords of the open nodes
    // and of the finished ones, beside openNodes_ and finishedNodes_.
    std::vector<std::vector<Kinetra_DataObjects::BvhToken>> openKinds_;
    std::vector<std::vector<Kinetra_DataObjects::BvhToken>> finishedKinds_;
    // Channel keywords listed on the CHANNELS line being read.
    std::int64_t channelsListed_ = 0;
    int channelsDeclared_ = 0;
    int channelsLine_ = 0;

    // Tolerant motion: the values as found, in an array that grows beyond
    // the declared size only as values arrive, and where the value past the
    // declared size stood.
    bool tolerantMotionOpen_ = false;
    std::int64_t motionDeclared_ = 0;
    std::int64_t motionCapacity_ = 0;
    int firstExtraValueLine_ = 0;
    std::uint64_t firstExtraValuePosition_ = 0;
};

// Checks the lexemes of `lexingData` against the grammar and, once all of
// them are accepted, fills `data`. On any failure `data` is unchanged.
void parseLexemes(const Kinetra_DataObjects::BvhLexingData& lexingData, Kinetra_DataObjects::BvhData* data);

// Lexes and parses `text` in one pass, with no lexeme stored, and fills
// `data` exactly as lexText followed by parseLexemes would, failures
// included: a lexing error anywhere in the text wins over an earlier syntax
// error.
void parseText(std::string_view text, Kinetra_DataObjects::BvhData* data);

// How parseText and parseTextChunks read: the strict format or the tolerant
// dialect, and whether they fill a report.
struct BvhTextSettings {
    bool tolerant = false;
    BvhReadReport* report = nullptr;  // filled on success when not null
};

// parseText in the format `settings` choose. Tolerant texts are scanned by
// the tolerant scanner; on failure `data` and the report are unchanged.
void parseText(std::string_view text, Kinetra_DataObjects::BvhData* data, const BvhTextSettings& settings);

// parseText over a text delivered chunk by chunk, so that only one chunk of
// it is held at a time. The result is that of parseText on the whole text.
// Tolerant chunks must each end after an LF (the last one excepted), since
// a name may hold blanks.
void parseTextChunks(BvhTextChunks& chunks, Kinetra_DataObjects::BvhData* data, const BvhTextSettings& settings = {});

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_BVH_PARSER_H
