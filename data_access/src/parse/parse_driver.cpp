/*
 * Checks lexemes against the grammar with a stack of expected symbols and builds the nodes as the
 * symbols match. For the symbol on top, feedSymbols either rearranges the stack and looks again,
 * or consumes the lexeme and returns. The actions run on the way work on the innermost open node,
 * the running channel total and the motion storage. A node opens at its keyword, gets its id with
 * its name and joins the finished nodes at its closing brace. Once the end of input meets the
 * bottom symbol, fillRecord hands the results over.
 */
#include "parse/parse_driver.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "failure/raise_read_failure.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

const std::string endSiteName = "End_Site";

namespace {

constexpr std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();

// The type is tested as well as the value, because intValue holds a plain number in an Integer
// lexeme and could equal a token's code.
bool isKeyword(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Keyword && lexeme.intValue == token;
}

bool isPunctuation(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Punctuation && lexeme.intValue == token;
}

// Relies on the channel keywords standing together in BvhToken, from KwXposition to KwZrotation; a
// token put between them would pass as a channel.
bool isChannelKeyword(const BvhLexemeView& lexeme) {
    return lexeme.type == Keyword && lexeme.intValue >= KwXposition && lexeme.intValue <= KwZrotation;
}

[[noreturn]] void syntaxError(const BvhLexemeView& lexeme) { throwLexingError(lexeme.line, lexeme.text.data()); }

}  // namespace

template <class Dialect>
BvhParseDriver<Dialect>::BvhParseDriver(const BvhInputBound& bound, bool channelKinds)
    : bound_(bound), channelKinds_(channelKinds) {
    // Each nesting level leaves two symbols waiting below it, so a deep hierarchy may pass 64; the
    // vector then just grows.
    symbolStack_.reserve(64);
    push(Bottom);
    push(NtFile);
}

template <class Dialect>
void BvhParseDriver<Dialect>::pushNodeBody(bool withChannelsAndChildren) {
    // Pushed last to first, so that "identifier" (or "Site") ends on top.
    push(PnCloseBrace);
    // An end site has neither channels nor children: after its offset only the closing brace is
    // left to match.
    if (withChannelsAndChildren) {
        push(NtJointList);
        push(NtChannels);
    }
    push(NtOffset);
    push(PnOpenBrace);
}

// The parent's id is passed by value, so it stays good when emplace_back moves the nodes.
// openKinds_ grows and shrinks in step with openNodes_.
template <class Dialect>
void BvhParseDriver<Dialect>::openNode(int parentId) {
    openNodes_.emplace_back(rootIndex_, parentId);
    if (channelKinds_) openKinds_.emplace_back();
}

// Ids are given here, in the order names are read and across all roots, starting at 1. A child
// opens only after its parent's name was matched, so the parent's id is already set by then. A
// name longer than maxNameLength is cut, not refused.
template <class Dialect>
void BvhParseDriver<Dialect>::nameInnermostNode(std::string_view name) {
    BvhHierarchyNode& node = openNodes_.back();
    node.id = nextId_++;
    const std::size_t length = std::min<std::size_t>(name.size(), BvhHierarchyNode::maxNameLength);
    std::memset(node.name, 0, sizeof node.name);
    std::memcpy(node.name, name.data(), length);
}

template <class Dialect>
void BvhParseDriver<Dialect>::recordChannels(const BvhLexemeView& lookahead) {
    const int count = lookahead.intValue;
    // A negative count, or one that takes the frame past the int range, would
    // give later nodes channel offsets outside the frame.
    if (count < 0 || channelTotal_ + count > maxInt) syntaxError(lookahead);
    // The declared count, not the listed keywords, lays out the frame: a root with 6 channels
    // takes offset 0, a joint with 3 then takes offset 6, and the next node starts at 9.
    BvhHierarchyNode& node = openNodes_.back();
    node.channelOffset = static_cast<int>(channelTotal_);
    node.channelCount = count;
    channelTotal_ += count;
    if constexpr (Dialect::tolerant) {
        tolerant_.channelsDeclared = count;
        tolerant_.channelsLine = lookahead.line;
        // Kept as a position in the text, since the warning is raised only after the keyword list
        // has ended and this lexeme is gone.
        tolerant_.channelsPosition = tolerant_.log.positionOf(lookahead.text.data());
        tolerant_.channelsListed = 0;
    }
}

template <class Dialect>
void BvhParseDriver<Dialect>::finishChannelList() {
    if constexpr (Dialect::tolerant) {
        if (tolerant_.channelsListed != tolerant_.channelsDeclared) {
            tolerant_.log.warnAt(BvhWarningKind::ChannelCount, tolerant_.channelsLine, tolerant_.channelsPosition);
        }
    }
}

// Not a pure test: an accepted integer also logs a warning, so it must be called once per lexeme.
template <class Dialect>
bool BvhParseDriver<Dialect>::acceptsFloat(const BvhLexemeView& lookahead) {
    if (lookahead.type == Float) return true;
    if constexpr (Dialect::tolerant) {
        if (lookahead.type == Integer) {
            tolerant_.log.warn(BvhWarningKind::IntegerForDecimal, lookahead.line, lookahead.text.data());
            return true;
        }
    }
    return false;
}

template <class Dialect>
float BvhParseDriver<Dialect>::floatOf(const BvhLexemeView& lookahead) const {
    if (lookahead.type == Float) return lookahead.floatValue;
    // An integer takes the value of its text: "-0" is negative zero, as
    // "-0.0" is.
    if (lookahead.intValue == 0 && !lookahead.text.empty() && lookahead.text[0] == '-') return -0.0f;
    // Large integers round to the nearest float: 16777217 becomes 16777216.
    return static_cast<float>(lookahead.intValue);
}

// Children close before their parent, so finishedNodes_ runs from the inside out: a root 1 with
// joint 2 and end site 3 is stored as 3, 2, 1. finishedKinds_ keeps the same order.
template <class Dialect>
void BvhParseDriver<Dialect>::closeInnermostNode() {
    finishedNodes_.push_back(openNodes_.back());
    openNodes_.pop_back();
    if (channelKinds_) {
        finishedKinds_.push_back(std::move(openKinds_.back()));
        openKinds_.pop_back();
    }
}

template <class Dialect>
void BvhParseDriver<Dialect>::startMotion() {
    // Multiplied in 64 bits, where two int factors cannot overflow. Zero frames or a hierarchy
    // without channels gives size 0 and fails, so stride_ is above zero whenever motion values are
    // being read.
    const std::int64_t size = static_cast<std::int64_t>(frameCount_) * stride_;
    if (size <= 0 || size > maxInt) throwFailure(BvhFailureKind::InvalidMotionSize, "Invalid motion data size.");
    push(ValFloatMotionData);
    motion_.start(size, bound_);
}

template <class Dialect>
void BvhParseDriver<Dialect>::takeTolerantMotionValue(const BvhLexemeView& lookahead) {
    if constexpr (Dialect::tolerant) {
        if (lookahead.type == Integer) {
            tolerant_.log.warn(BvhWarningKind::IntegerForDecimal, lookahead.line, lookahead.text.data());
        }
        // True exactly once, at the first value too many, because take() raises found() afterwards
        // and the inline path stops at the declared size. Its place is saved now, as its text may
        // have been left when the end of input shows whether the surplus is an error.
        if (motion_.found() == motion_.declared()) {
            tolerant_.firstExtraValueLine = lookahead.line;
            tolerant_.firstExtraValuePosition = tolerant_.log.positionOf(lookahead.text.data());
            tolerant_.firstExtraValuePlace = bound_.placeOf(lookahead.text.data());
        }
        motion_.take(floatOf(lookahead), bound_);
    }
}

// Settles the frame count at the end of input. With 3 frames of 6 channels declared, 18 values
// pass silently; 24 become 4 frames and 12 become 2, each with a warning; 20 fail at the 19th
// value, and 10 fail at the end of input.
template <class Dialect>
void BvhParseDriver<Dialect>::endTolerantMotion(const BvhLexemeView& lookahead) {
    if constexpr (Dialect::tolerant) {
        motion_.close();
        const std::int64_t found = motion_.found();
        if (found == motion_.declared()) return;
        const bool more = found > motion_.declared();
        // Zero needs its own test, as it is a multiple of any stride and would pass as a motion of
        // no frames.
        if (found == 0 || found % stride_ != 0 || found / stride_ > maxInt) {
            if (more) throwLexingError(tolerant_.firstExtraValueLine, tolerant_.firstExtraValuePlace);
            syntaxError(lookahead);
        }
        const int line = more ? tolerant_.firstExtraValueLine : lookahead.line;
        frameCount_ = static_cast<int>(found / stride_);
        const std::uint64_t at =
            more ? tolerant_.firstExtraValuePosition : tolerant_.log.positionOf(lookahead.text.data());
        tolerant_.log.warnAt(BvhWarningKind::FrameCount, line, at);
    }
}

template <class Dialect>
void BvhParseDriver<Dialect>::feedSymbols(const BvhLexemeView& lookahead) {
    const BvhLexemeView& l = lookahead;
    for (;;) {
        // Copied, not referenced, since the pushes below may reallocate the stack.
        const BvhToken top = symbolStack_.back();
        switch (top) {
        case Bottom:
            if (l.type != EndOfInput) syntaxError(l);
            accepted_ = true;
            return;
        case NtFile:
            if (!isKeyword(l, KwHierarchy)) syntaxError(l);
            symbolStack_.pop_back();
            // Symbols are pushed in reverse: the hierarchy ends on top and is read first.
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
                // The list symbol stays below the new root, so it is asked again after that root
                // closes and any number of roots can follow.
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
            } else if (isKeyword(l, KwJoint) || isKeyword(l, KwEnd) ||
                       (Dialect::tolerant && isPunctuation(l, PnCloseBrace))) {
                symbolStack_.pop_back();
                // Runs before a child's CHANNELS line can overwrite the saved count.
                finishChannelList();
            } else {
                syntaxError(l);
            }
            continue;
        case NtKeywordPosition:
            if (!isChannelKeyword(l)) syntaxError(l);
            symbolStack_.pop_back();
            if constexpr (Dialect::tolerant) ++tolerant_.channelsListed;
            if (channelKinds_) openKinds_.back().push_back(static_cast<BvhToken>(l.intValue));
            return;
        case NtJointList:
        case NtJointListContinue:
            if (isKeyword(l, KwJoint)) {
                symbolStack_.pop_back();
                // After a first joint only further joints or the closing brace may follow, so
                // "End" is accepted only as a node's sole child.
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
                // The brace is not consumed here: it must still match the PnCloseBrace below,
                // which closes the node.
                continue;
            }
            if constexpr (Dialect::tolerant) {
                if (top == NtJointList && isPunctuation(l, PnCloseBrace)) {
                    // A leaf without an end site.
                    tolerant_.log.warn(BvhWarningKind::NoChildren, l.line, l.text.data());
                    symbolStack_.pop_back();
                    continue;
                }
            }
            syntaxError(l);
        case NtMotion:
            if (isKeyword(l, KwMotion)) {
                symbolStack_.pop_back();
                // Read from the top down, this expects Frames, colon, the count, Frame, Time,
                // colon, the frame time, then the values.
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
            // Input may end without a motion section; the stride and frame count then stay at -1
            // and there is no motion array.
            if (l.type != EndOfInput) syntaxError(l);
            symbolStack_.pop_back();
            continue;
        case NtMotionFloatList:
            // Selected whatever the lookahead is.
            symbolStack_.pop_back();
            // Reached only when the lexeme after the frame time arrives. That lexeme is still
            // unconsumed, so the bound counts it, and a bad motion size is reported before any
            // error in the lexeme itself.
            startMotion();
            continue;
        case KwSite:
            if (!isKeyword(l, KwSite)) syntaxError(l);
            symbolStack_.pop_back();
            // "Site" stands where a joint has its name, so the node is named, and numbered, at
            // this point.
            nameInnermostNode(endSiteName);
            return;
        case KwFrames:
        case KwFrame:
        case KwTime:
            // These symbols are themselves the tokens they expect, so the top is compared
            // directly.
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
            if (!acceptsFloat(l)) syntaxError(l);
            symbolStack_.pop_back();
            // The index was reset at the OFFSET keyword and three symbols were pushed, so it runs
            // from 0 to 2.
            openNodes_.back().offset[offsetIndex_++] = floatOf(l);
            return;
        case ValFloatFrameTime:
            if (!acceptsFloat(l)) syntaxError(l);
            symbolStack_.pop_back();
            frameTime_ = floatOf(l);
            return;
        case ValFloatMotionData:
            if constexpr (Dialect::tolerant) {
                if (l.type == Float || l.type == Integer) {
                    // The symbol stays on the stack, so values are taken without limit until
                    // another lexeme comes.
                    takeTolerantMotionValue(l);
                    return;
                }
                // Any other lexeme: the strict error, at the first lexeme
                // that is not a value among the declared ones, else at the
                // one past them.
                if (l.type != EndOfInput) {
                    if (motion_.found() > motion_.declared()) {
                        throwLexingError(tolerant_.firstExtraValueLine, tolerant_.firstExtraValuePlace);
                    }
                    syntaxError(l);
                }
                endTolerantMotion(l);
                symbolStack_.pop_back();
                continue;
            } else {
                if (l.type != Float) syntaxError(l);
                // The inline path has taken the ordinary values; this sees the last one, or each
                // one when no array was made. The symbol leaves the stack with the last, so a
                // further value meets Bottom and fails.
                if (motion_.take(l.floatValue)) symbolStack_.pop_back();
                return;
            }
        default:  // symbols that never stand on the stack
            syntaxError(l);
        }
    }
}

template <class Dialect>
BvhReadReport BvhParseDriver<Dialect>::makeReport() const {
    BvhReadReport report;
    // Entry i belongs to the i-th finished node and is empty for an end site; without
    // channelKinds_ the whole list is empty.
    report.channelKinds = finishedKinds_;
    if constexpr (Dialect::tolerant) report.warnings = tolerant_.log.warnings();
    return report;
}

template <class Dialect>
void BvhParseDriver<Dialect>::fillRecord(BvhData* data) {
    // Made first: the tolerant array is cut to the values found, which may
    // fail to allocate, and must fail before the record changes.
    std::unique_ptr<float[]> motion = motion_.release();
    data->setNodes(std::move(finishedNodes_));
    data->setFrameTime(frameTime_);
    data->setMotionDataStride(stride_);
    // The unique_ptr gives up the array here, so from this call on the record answers for it.
    data->setMotionData(motion.release());
    data->setFrameCount(frameCount_);
}

// The header declares these two instantiations extern, so they must be made here, where the
// members are defined; another dialect would need a line in both places.
template class BvhParseDriver<BvhStrictDialect>;
template class BvhParseDriver<BvhTolerantDialect>;

}  // namespace Kinetra_DataAccess
