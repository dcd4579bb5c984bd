#include "data_access/bvh_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "data_access/bvh_failure.h"
#include "data_access/bvh_scanner.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

const std::string endSiteName = "End_Site";

namespace {

constexpr std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();

bool isKeyword(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Keyword && lexeme.intValue == token;
}

bool isPunctuation(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Punctuation && lexeme.intValue == token;
}

bool isChannelKeyword(const BvhLexemeView& lexeme) {
    return lexeme.type == Keyword && lexeme.intValue >= KwXposition && lexeme.intValue <= KwZrotation;
}

[[noreturn]] void syntaxError(const BvhLexemeView& lexeme) { throwLexingError(lexeme.line); }

}  // namespace

BvhParseDriver::BvhParseDriver(const BvhLexemeSupply& supply) : supply_(supply) {
    symbolStack_.reserve(64);
    push(Bottom);
    push(NtFile);
}

void BvhParseDriver::pushNodeBody(bool withChannelsAndChildren) {
    // Pushed last to first, so that "identifier" (or "Site") ends on top.
    push(PnCloseBrace);
    if (withChannelsAndChildren) {
        push(NtJointList);
        push(NtChannels);
    }
    push(NtOffset);
    push(PnOpenBrace);
}

void BvhParseDriver::openNode(int parentId) { openNodes_.emplace_back(rootIndex_, parentId); }

void BvhParseDriver::nameInnermostNode(std::string_view name) {
    BvhHierarchyNode& node = openNodes_.back();
    node.id = nextId_++;
    const std::size_t length = std::min<std::size_t>(name.size(), BvhHierarchyNode::maxNameLength);
    std::memset(node.name, 0, sizeof node.name);
    std::memcpy(node.name, name.data(), length);
}

void BvhParseDriver::recordChannels(const BvhLexemeView& lookahead) {
    const int count = lookahead.intValue;
    // A negative count, or one that takes the frame past the int range, would
    // give later nodes channel offsets outside the frame.
    if (count < 0 || channelTotal_ + count > maxInt) syntaxError(lookahead);
    BvhHierarchyNode& node = openNodes_.back();
    node.channelOffset = static_cast<int>(channelTotal_);
    node.channelCount = count;
    channelTotal_ += count;
}

void BvhParseDriver::closeInnermostNode() {
    finishedNodes_.push_back(openNodes_.back());
    openNodes_.pop_back();
}

void BvhParseDriver::makeMotionArray() {
    const std::int64_t size = static_cast<std::int64_t>(frameCount_) * stride_;
    if (size <= 0 || size > maxInt) throwFailure("Invalid motion data size.");
    push(ValFloatMotionData);
    motionSymbolsLeft_ = size;
    motionIndex_ = 0;
    if (size > supply_.maxFloatsAhead()) {
        motionDiscarded_ = true;
    } else {
        motionData_.reset(new float[static_cast<std::size_t>(size)]);
    }
}

void BvhParseDriver::recordMotionValue(float value) {
    if (motionDiscarded_) return;
    if (!motionData_) throwFailure("Motion data not initialized.");
    motionData_[static_cast<std::size_t>(motionIndex_++)] = value;
}

void BvhParseDriver::feedSymbols(const BvhLexemeView& lookahead) {
    const BvhLexemeView& l = lookahead;
    for (;;) {
        const BvhToken top = symbolStack_.back();
        switch (top) {
        case Bottom:
            if (l.type != EndOfInput) syntaxError(l);
            accepted_ = true;
            return;
        case NtFile:
            if (!isKeyword(l, KwHierarchy)) syntaxError(l);
            symbolStack_.pop_back();
            push(NtMotion);
            push(NtHierarchy);
            continue;
        case NtHierarchy:
            if (!isKeyword(l, KwHierarchy)) syntaxError(l);
            symbolStack_.pop_back();
            push(NtRootList);
            return;
        case NtRootList:
            if (!isKeyword(l, KwRoot)) syntaxError(l);
            symbolStack_.pop_back();
            push(NtRootListContinue);
            push(NtRoot);
            continue;
        case NtRoot:
            if (!isKeyword(l, KwRoot)) syntaxError(l);
            symbolStack_.pop_back();
            pushNodeBody(true);
            push(ValIdentifier);
            ++rootIndex_;
            openNode(-1);
            return;
        case NtRootListContinue:
            if (isKeyword(l, KwRoot)) {
                push(NtRoot);
            } else if (isKeyword(l, KwMotion) || l.type == EndOfInput) {
                symbolStack_.pop_back();
            } else {
                syntaxError(l);
            }
            continue;
        case NtOffset:
            if (!isKeyword(l, KwOffset)) syntaxError(l);
            symbolStack_.pop_back();
            push(ValFloatOffset);
            push(ValFloatOffset);
            push(ValFloatOffset);
            offsetIndex_ = 0;
            return;
        case NtChannels:
            if (!isKeyword(l, KwChannels)) syntaxError(l);
            symbolStack_.pop_back();
            push(NtKeywordPositionList);
            push(ValIntegerChannels);
            return;
        case NtKeywordPositionList:
            if (isChannelKeyword(l)) {
                push(NtKeywordPosition);
            } else if (isKeyword(l, KwJoint) || isKeyword(l, KwEnd)) {
                symbolStack_.pop_back();
            } else {
                syntaxError(l);
            }
            continue;
        case NtKeywordPosition:
            if (!isChannelKeyword(l)) syntaxError(l);
            symbolStack_.pop_back();
            return;
        case NtJointList:
        case NtJointListContinue:
            if (isKeyword(l, KwJoint)) {
                symbolStack_.pop_back();
                push(NtJointListContinue);
                pushNodeBody(true);
                push(ValIdentifier);
                openNode(openNodes_.back().id);
                return;
            }
            if (top == NtJointList && isKeyword(l, KwEnd)) {
                symbolStack_.pop_back();
                pushNodeBody(false);
                push(KwSite);
                openNode(openNodes_.back().id);
                return;
            }
            if (top == NtJointListContinue && isPunctuation(l, PnCloseBrace)) {
                symbolStack_.pop_back();
                continue;
            }
            syntaxError(l);
        case NtMotion:
            if (isKeyword(l, KwMotion)) {
                symbolStack_.pop_back();
                push(NtMotionFloatList);
                push(ValFloatFrameTime);
                push(PnColon);
                push(KwTime);
                push(KwFrame);
                push(ValIntegerFrames);
                push(PnColon);
                push(KwFrames);
                // Every block is closed here, so the total is the stride.
                stride_ = static_cast<int>(channelTotal_);
                return;
            }
            if (l.type != EndOfInput) syntaxError(l);
            symbolStack_.pop_back();
            continue;
        case NtMotionFloatList:
            // Selected whatever the lookahead is.
            symbolStack_.pop_back();
            makeMotionArray();
            continue;
        case KwSite:
            if (!isKeyword(l, KwSite)) syntaxError(l);
            symbolStack_.pop_back();
            nameInnermostNode(endSiteName);
            return;
        case KwFrames:
        case KwFrame:
        case KwTime:
            if (!isKeyword(l, top)) syntaxError(l);
            symbolStack_.pop_back();
            return;
        case PnOpenBrace:
        case PnColon:
            if (!isPunctuation(l, top)) syntaxError(l);
            symbolStack_.pop_back();
            return;
        case PnCloseBrace:
            if (!isPunctuation(l, PnCloseBrace)) syntaxError(l);
            symbolStack_.pop_back();
            closeInnermostNode();
            return;
        case ValIdentifier:
            if (l.type != Identifier) syntaxError(l);
            symbolStack_.pop_back();
            nameInnermostNode(l.text);
            return;
        case ValIntegerChannels:
            if (l.type != Integer) syntaxError(l);
            symbolStack_.pop_back();
            recordChannels(l);
            return;
        case ValIntegerFrames:
            if (l.type != Integer) syntaxError(l);
            symbolStack_.pop_back();
            frameCount_ = l.intValue;
            return;
        case ValFloatOffset:
            if (l.type != Float) syntaxError(l);
            symbolStack_.pop_back();
            openNodes_.back().offset[offsetIndex_++] = l.floatValue;
            return;
        case ValFloatFrameTime:
            if (l.type != Float) syntaxError(l);
            symbolStack_.pop_back();
            frameTime_ = l.floatValue;
            return;
        case ValFloatMotionData:
            if (l.type != Float) syntaxError(l);
            if (--motionSymbolsLeft_ == 0) symbolStack_.pop_back();
            recordMotionValue(l.floatValue);
            return;
        default:  // symbols that never stand on the stack
            syntaxError(l);
        }
    }
}

void BvhParseDriver::fillRecord(BvhData* data) {
    data->setNodes(std::move(finishedNodes_));
    data->setFrameTime(frameTime_);
    data->setMotionDataStride(stride_);
    data->setMotionData(motionData_.release());
    data->setFrameCount(frameCount_);
}

namespace {

// Feeds the driver from a stored lexeme list.
class LexemeListSupply final : public BvhLexemeSupply {
public:
    explicit LexemeListSupply(const std::vector<BvhLexemeData>& lexemes) : lexemes_(lexemes) {}

    // Every lexeme before the EndOfInput lexeme could be a Float.
    std::int64_t maxFloatsAhead() const override {
        return static_cast<std::int64_t>(lexemes_.size()) - 1 - static_cast<std::int64_t>(position_);
    }

    void parse(BvhParseDriver& driver) {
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
        case Integer:
            view.intValue = lexeme.getIntValue();
            break;
        case Float:
            view.floatValue = lexeme.getFloatValue();
            break;
        case Identifier:
            view.text = *static_cast<const std::string*>(lexeme.value);
            break;
        default:
            break;
        }
        return view;
    }

    const std::vector<BvhLexemeData>& lexemes_;
    std::size_t position_ = 0;
};

// Parses each lexeme as the scanner completes it, over a text given whole or
// in chunks. A parse failure is held back while the scan goes on, since a
// lexing error later in the text takes precedence, as it does when the whole
// text is lexed first.
class ScanningSupply final : public BvhLexemeSupply {
public:
    // A Float takes at least two bytes ("1.") and all but the last one a
    // separator after it.
    std::int64_t maxFloatsAhead() const override {
        const auto bytesLeft = static_cast<std::int64_t>(chunkEnd_ - lookahead_) + bytesAfterChunk_;
        return (bytesLeft + 1) / 3;
    }

    void operator()(const BvhLexemeView& lexeme) {
        if (failure_) return;
        lookahead_ = lexeme.text.data();
        try {
            driver_.feed(lexeme);
        } catch (std::exception* failure) {
            failure_.reset(failure);
        }
    }

    // Scans the next piece of the text; at most `bytesAfterChunk` bytes
    // follow it.
    void scan(std::string_view chunk, std::int64_t bytesAfterChunk) {
        chunkEnd_ = chunk.data() + chunk.size();
        bytesAfterChunk_ = bytesAfterChunk;
        line_ = scanLexemes(chunk, line_, *this);
        endOfText_ = chunk.substr(chunk.size());
    }

    // After the last piece: the end of input, then the record.
    void finish(BvhData* data) {
        bytesAfterChunk_ = 0;
        BvhLexemeView end{EndOfInput, line_, 0, 0.0f, endOfText_};
        (*this)(end);
        if (failure_) throw failure_.release();
        driver_.fillRecord(data);
    }

private:
    const char* chunkEnd_ = nullptr;
    std::int64_t bytesAfterChunk_ = 0;
    const char* lookahead_ = nullptr;
    int line_ = 1;
    std::string_view endOfText_;
    BvhParseDriver driver_{*this};
    std::unique_ptr<std::exception> failure_;
};

}  // namespace

void parseLexemes(const BvhLexingData& lexingData, BvhData* data) {
    const std::vector<BvhLexemeData>& lexemes = lexingData.getLexemes();
    LexemeListSupply supply(lexemes);
    BvhParseDriver driver(supply);
    supply.parse(driver);
    // A list from lexText always ends with EndOfInput; one that does not is
    // reported at its last lexeme.
    if (!driver.accepted()) throwLexingError(lexemes.empty() ? 1 : lexemes.back().line);
    driver.fillRecord(data);
}

void parseText(std::string_view text, BvhData* data) {
    ScanningSupply supply;
    supply.scan(text, 0);
    supply.finish(data);
}

void parseTextChunks(BvhTextChunks& chunks, BvhData* data) {
    ScanningSupply supply;
    std::string_view chunk;
    while (chunks.next(&chunk)) supply.scan(chunk, chunks.maxBytesAfterChunk());
    supply.finish(data);
}

}  // namespace Kinetra_DataAccess
