/*
 * Checks BVH text against its grammar and fills a BvhData record with the nodes, channels and
 * motion values found. The driver keeps a stack of expected symbols, which each lexeme either
 * matches or makes expand into further symbols. One supply feeds it from a stored lexeme list, the
 * other straight from the scanner, holding back a parse failure until the scan is over. Both also
 * tell the driver how many numbers the remaining input could hold, which limits the motion
 * allocation. The record is filled after the end of input has been accepted.
 */
#include "data_access/bvh_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "data_access/bvh_failure.h"
#include "data_access/bvh_scanner.h"
#include "data_access/bvh_tolerant_scanner.h"

namespace Kinetra_DataAccess {

using namespace Kinetra_DataObjects;

// Stands in for the name that an end site does not have in the text.
const std::string endSiteName = "End_Site";

namespace {

// Held in 64 bits, so that products and sums can be compared with it before they are narrowed to
// int.
constexpr std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();

bool isKeyword(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Keyword && lexeme.intValue == token;
}

bool isPunctuation(const BvhLexemeView& lexeme, BvhToken token) {
    return lexeme.type == Punctuation && lexeme.intValue == token;
}

// The range test relies on the channel keywords being consecutive in BvhToken; a token placed
// among them would be taken for a channel.
bool isChannelKeyword(const BvhLexemeView& lexeme) {
    return lexeme.type == Keyword && lexeme.intValue >= KwXposition && lexeme.intValue <= KwZrotation;
}

// Parse errors take the same form as lexing errors and carry the line of the lexeme that did not
// fit.
[[noreturn]] void syntaxError(const BvhLexemeView& lexeme) { throwLexingError(lexeme.line); }

}  // namespace

// Bottom lies under the file symbol, so the end of input is accepted only once everything the file
// symbol expands into has been matched.
BvhParseDriver::BvhParseDriver(const BvhLexemeSupply& supply, BvhParseSettings settings)
    : supply_(supply), settings_(settings) {
    symbolStack_.reserve(64);
    push(Bottom);
    push(NtFile);
}

void BvhParseDriver::pushNodeBody(bool withChannelsAndChildren) {
    // Pushed last to first, so that "identifier" (or "Site") ends on top.
    push(PnCloseBrace);
    // Read from the top, a joint's body is brace, offset, channels, children, brace; an end site
    // has just the offset between its braces. The caller then pushes the symbol that names the
    // node.
    if (withChannelsAndChildren) {
        push(NtJointList);
        push(NtChannels);
    }
    push(NtOffset);
    push(PnOpenBrace);
}

// openKinds_ grows and shrinks together with openNodes_, so the back of both belongs to the same
// node. The caller must have set rootIndex_ already, because it is copied into the node here.
void BvhParseDriver::openNode(int parentId) {
    openNodes_.emplace_back(rootIndex_, parentId);
    if (settings_.channelKinds) openKinds_.emplace_back();
}

void BvhParseDriver::nameInnermostNode(std::string_view name) {
    BvhHierarchyNode& node = openNodes_.back();
    // Ids are given out when the name is read, before any child can open, so a child finds its
    // parent's id set and gets a higher one itself.
    node.id = nextId_++;
    // A longer name is cut without an error, and the rest of the field is filled with zero bytes.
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
    // The offset is the sum of the counts before this node. With a root of 6 channels and a joint
    // of 3, the offsets are 0 and 6 and the total of 9 becomes the stride.
    node.channelOffset = static_cast<int>(channelTotal_);
    node.channelCount = count;
    channelTotal_ += count;
    channelsDeclared_ = count;
    // A wrong count shows only when the list ends, perhaps lines later, but the warning belongs to
    // the line of the count.
    channelsLine_ = lookahead.line;
    channelsListed_ = 0;
}

// The declared count determines the stride in either mode. A list of another length changes
// nothing in the frame layout and brings a warning in tolerant mode.
void BvhParseDriver::finishChannelList() {
    if (settings_.tolerant && channelsListed_ != channelsDeclared_) {
        log_.warn(BvhWarningKind::ChannelCount, channelsLine_);
    }
}

// An accepted integer is logged here, so calling this twice for one lexeme would warn twice.
bool BvhParseDriver::acceptsFloat(const BvhLexemeView& lookahead) {
    if (lookahead.type == Float) return true;
    if (settings_.tolerant && lookahead.type == Integer) {
        log_.warn(BvhWarningKind::IntegerForDecimal, lookahead.line);
        return true;
    }
    return false;
}

// Expects a lexeme that has already been accepted as a number, since anything but a Float is read
// as an integer. Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
float BvhParseDriver::floatOf(const BvhLexemeView& lookahead) const {
    return lookahead.type == Float ? lookahead.floatValue : static_cast<float>(lookahead.intValue);
}

// Nodes are finished in the order their braces close, so children stand before their parent in
// finishedNodes_, and the kinds follow the same order.
void BvhParseDriver::closeInnermostNode() {
    finishedNodes_.push_back(openNodes_.back());
    openNodes_.pop_back();
    if (settings_.channelKinds) {
        finishedKinds_.push_back(std::move(openKinds_.back()));
        openKinds_.pop_back();
    }
}

void BvhParseDriver::makeMotionArray() {
    // Widened before multiplying, since two ints can overflow an int product. Zero frames, a
    // negative frame count and a stride of zero all end in the failure below.
    const std::int64_t size = static_cast<std::int64_t>(frameCount_) * stride_;
    if (size <= 0 || size > maxInt) throwFailure(BvhFailureKind::InvalidMotionSize, "Invalid motion data size.");
    // One symbol stands for all the values; it stays on top of the stack until feedSymbols sees
    // the last of them.
    push(ValFloatMotionData);
    motionIndex_ = 0;
    if (settings_.tolerant) {
        // The values are counted as they come: room for those declared that
        // the rest of the input can hold, more only as more arrive.
        motionDeclared_ = size;
        // A declared count far beyond the input therefore reserves no more than the input could
        // fill, and takeTolerantMotionValue makes more room if it is needed.
        motionCapacity_ = std::max<std::int64_t>(0, std::min(size, supply_.maxNumbersAhead()));
        motionData_.reset(new float[static_cast<std::size_t>(motionCapacity_)]);
        tolerantMotionOpen_ = true;
        return;
    }
    motionSymbolsLeft_ = size;
    // If the input cannot hold that many values, the parse is bound to fail before the last one.
    // The values are then still counted and checked, so that the error falls on the right lexeme,
    // but no array is allocated for them.
    if (size > supply_.maxFloatsAhead()) {
        motionDiscarded_ = true;
    } else {
        motionData_.reset(new float[static_cast<std::size_t>(size)]);
    }
}

void BvhParseDriver::recordMotionValue(float value) {
    if (motionDiscarded_) return;
    if (!motionData_) throwFailure(BvhFailureKind::MotionNotInitialized, "Motion data not initialized.");
    motionData_[static_cast<std::size_t>(motionIndex_++)] = value;
}

void BvhParseDriver::takeTolerantMotionValue(const BvhLexemeView& lookahead) {
    if (lookahead.type == Integer) log_.warn(BvhWarningKind::IntegerForDecimal, lookahead.line);
    // This is the first value past the declared count. Whether it means an error or a warning is
    // known only at the end, so its line and its place in the log are kept until then.
    if (motionIndex_ == motionDeclared_) {
        firstExtraValueLine_ = lookahead.line;
        firstExtraValuePosition_ = log_.nextPosition();
    }
    // With no room yet, the step goes to 1024 values, and from 4000 to 6000, unless the input left
    // can hold fewer. The lower limit of one leaves a slot for the value in hand.
    if (motionIndex_ == motionCapacity_) {
        // Past the room made: grow by half again, bounded by the input.
        const std::int64_t grown = std::min<std::int64_t>(
            std::max<std::int64_t>(motionCapacity_ + motionCapacity_ / 2, 1024),
            motionIndex_ + std::max<std::int64_t>(1, supply_.maxNumbersAhead()));
        std::unique_ptr<float[]> larger(new float[static_cast<std::size_t>(grown)]);
        std::copy(motionData_.get(), motionData_.get() + motionIndex_, larger.get());
        motionData_ = std::move(larger);
        motionCapacity_ = grown;
    }
    motionData_[static_cast<std::size_t>(motionIndex_++)] = floatOf(lookahead);
}

void BvhParseDriver::endTolerantMotion(const BvhLexemeView& lookahead) {
    tolerantMotionOpen_ = false;
    const std::int64_t found = motionIndex_;
    if (found == motionDeclared_) return;
    const bool more = found > motionDeclared_;
    const int line = more ? firstExtraValueLine_ : lookahead.line;
    // Only whole frames are accepted. With a stride of 9 and 2 frames declared, 27 values give 3
    // frames and a warning, while 20 values or none are an error. The line is that of the first
    // extra value, or of the end of input if values are lacking.
    if (found == 0 || found % stride_ != 0 || found / stride_ > maxInt) throwLexingError(line);
    frameCount_ = static_cast<int>(found / stride_);
    log_.warnAt(BvhWarningKind::FrameCount, line, more ? firstExtraValuePosition_ : log_.nextPosition());
}

// In this loop a return means that the lexeme was consumed, while continue tries the same lexeme
// again on the new top of the stack. Symbols are pushed in reverse, so that the one expected next
// ends on top.
void BvhParseDriver::feedSymbols(const BvhLexemeView& lookahead) {
    const BvhLexemeView& l = lookahead;
    for (;;) {
        const BvhToken top = symbolStack_.back();
        switch (top) {
        // Bottom is not popped, so the stack does not run empty.
        case Bottom:
            if (l.type != EndOfInput) syntaxError(l);
            accepted_ = true;
            return;
        case NtFile:
            // The keyword is only looked at here; NtHierarchy consumes it on the next turn.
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
            // The first root is mandatory; the continuation below it takes any further ones.
            push(NtRootListContinue);
            push(NtRoot);
            continue;
        case NtRoot:
            if (!isKeyword(l, KwRoot)) syntaxError(l);
            symbolStack_.pop_back();
            pushNodeBody(true);
            push(ValIdentifier);
            // Counted up before the node opens, so that the root and all nodes below it carry the
            // same index. The parent id of -1 marks a root.
            ++rootIndex_;
            openNode(-1);
            return;
        case NtRootListContinue:
            // The continuation stays on the stack beneath each new root and goes away at the
            // motion section or at the end of input.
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
            // The three symbols above fill offset[0] to offset[2] of the innermost node, so the
            // index has to start over for each node.
            offsetIndex_ = 0;
            return;
        case NtChannels:
            if (!isKeyword(l, KwChannels)) syntaxError(l);
            symbolStack_.pop_back();
            push(NtKeywordPositionList);
            push(ValIntegerChannels);
            return;
        case NtKeywordPositionList:
            // The list symbol remains below each keyword, so the number of keywords is not checked
            // against the declared count here. The lexeme that ends the list is left for the joint
            // list to consume.
            if (isChannelKeyword(l)) {
                push(NtKeywordPosition);
            } else if (isKeyword(l, KwJoint) || isKeyword(l, KwEnd) ||
                       (settings_.tolerant && isPunctuation(l, PnCloseBrace))) {
                symbolStack_.pop_back();
                finishChannelList();
            } else {
                syntaxError(l);
            }
            continue;
        case NtKeywordPosition:
            if (!isChannelKeyword(l)) syntaxError(l);
            symbolStack_.pop_back();
            ++channelsListed_;
            if (settings_.channelKinds) openKinds_.back().push_back(static_cast<BvhToken>(l.intValue));
            return;
        case NtJointList:
        case NtJointListContinue:
            // The two symbols differ in what may follow. NtJointList still needs a first child,
            // which may be an end site; NtJointListContinue has had a joint and takes further
            // joints or the closing brace.
            if (isKeyword(l, KwJoint)) {
                symbolStack_.pop_back();
                push(NtJointListContinue);
                pushNodeBody(true);
                push(ValIdentifier);
                openNode(openNodes_.back().id);
                return;
            }
            if (top == NtJointList && isKeyword(l, KwEnd)) {
                // No continuation is pushed, so after an end site the parent must close.
                symbolStack_.pop_back();
                pushNodeBody(false);
                push(KwSite);
                openNode(openNodes_.back().id);
                return;
            }
            // The brace is not consumed here, since PnCloseBrace below this symbol has to match it
            // and close the node.
            if (top == NtJointListContinue && isPunctuation(l, PnCloseBrace)) {
                symbolStack_.pop_back();
                continue;
            }
            if (top == NtJointList && settings_.tolerant && isPunctuation(l, PnCloseBrace)) {
                // A leaf without an end site.
                log_.warn(BvhWarningKind::NoChildren, l.line);
                symbolStack_.pop_back();
                continue;
            }
            syntaxError(l);
        case NtMotion:
            if (isKeyword(l, KwMotion)) {
                symbolStack_.pop_back();
                // From the top down this reads the frame count line, then the frame time line,
                // then the values.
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
            // The motion section may be missing altogether; the record then gets no motion array.
            if (l.type != EndOfInput) syntaxError(l);
            symbolStack_.pop_back();
            continue;
        case NtMotionFloatList:
            // Selected whatever the lookahead is.
            symbolStack_.pop_back();
            // Called after the pop because it pushes the value symbol onto the same stack. The
            // lookahead is the first value and still unconsumed, so the supply's bounds have to
            // include it.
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
            // Terminal symbols on the stack use the same tokens as the lexemes, so the top can be
            // compared directly.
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
            // Zero and negative counts pass at this point and are rejected by makeMotionArray.
            frameCount_ = l.intValue;
            return;
        case ValFloatOffset:
            if (!acceptsFloat(l)) syntaxError(l);
            symbolStack_.pop_back();
            openNodes_.back().offset[offsetIndex_++] = floatOf(l);
            return;
        case ValFloatFrameTime:
            if (!acceptsFloat(l)) syntaxError(l);
            symbolStack_.pop_back();
            frameTime_ = floatOf(l);
            return;
        case ValFloatMotionData:
            if (settings_.tolerant) {
                if (l.type == Float || l.type == Integer) {
                    takeTolerantMotionValue(l);
                    return;
                }
                // Any other lexeme: the strict error, at the first lexeme
                // that is not a value among the declared ones, else at the
                // one past them.
                if (l.type != EndOfInput) {
                    if (motionIndex_ > motionDeclared_) throwLexingError(firstExtraValueLine_);
                    syntaxError(l);
                }
                // In tolerant mode the end of input closes the values, and Bottom then accepts the
                // same lexeme.
                endTolerantMotion(l);
                symbolStack_.pop_back();
                continue;
            }
            if (l.type != Float) syntaxError(l);
            // Popped with the last declared value, so in strict mode one value more meets Bottom
            // and is an error.
            if (--motionSymbolsLeft_ == 0) symbolStack_.pop_back();
            recordMotionValue(l.floatValue);
            return;
        default:  // symbols that never stand on the stack
            syntaxError(l);
        }
    }
}

BvhReadReport BvhParseDriver::makeReport() const {
    BvhReadReport report;
    // Copied, not moved, so the driver is unchanged and fillRecord can follow.
    report.channelKinds = finishedKinds_;
    if (settings_.tolerant) report.warnings = log_.warnings();
    return report;
}

// Moves the nodes and the motion array out of the driver, so it is meant to run once, after the
// input was accepted.
void BvhParseDriver::fillRecord(BvhData* data) {
    if (settings_.tolerant && motionData_ && motionIndex_ != motionCapacity_) {
        // The array the record takes has exactly the values found.
        std::unique_ptr<float[]> exact(new float[static_cast<std::size_t>(motionIndex_)]);
        std::copy(motionData_.get(), motionData_.get() + motionIndex_, exact.get());
        motionData_ = std::move(exact);
    }
    data->setNodes(std::move(finishedNodes_));
    data->setFrameTime(frameTime_);
    data->setMotionDataStride(stride_);
    // The driver gives up the array here; the pointer is null if there was no motion section.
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
        // The lexeme being fed is included: in a list of five, at position 3, one lexeme is left
        // before the end of input.
        return static_cast<std::int64_t>(lexemes_.size()) - 1 - static_cast<std::int64_t>(position_);
    }
    std::int64_t maxNumbersAhead() const override { return maxFloatsAhead(); }

    void parse(BvhParseDriver& driver) {
        // The position is a member because the driver asks for the bounds in the middle of a feed.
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
            // The view refers to the string in the list, which must outlive the feed; the driver
            // copies the name into its node.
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
    // The driver keeps a reference to this object, so the supply must stay where it was built.
    // Channel kinds are gathered only if a report is wanted.
    explicit ScanningSupply(const BvhTextSettings& settings)
        : settings_(settings), driver_(*this, BvhParseSettings{settings.tolerant, settings.report != nullptr}) {}

    // A Float takes at least two bytes ("1.") and all but the last one a
    // separator after it.
    std::int64_t maxFloatsAhead() const override { return (bytesLeft() + 1) / 3; }
    // Any number takes at least one byte.
    std::int64_t maxNumbersAhead() const override { return (bytesLeft() + 1) / 2; }

    void operator()(const BvhLexemeView& lexeme) {
        if (failure_) return;
        // Set before the feed, because the driver may ask for the bounds during it, and they are
        // counted from the start of this lexeme.
        lookahead_ = lexeme.text.data();
        try {
            driver_.feed(lexeme);
        } catch (std::exception* failure) {
            // Failures are thrown as pointers, so the caught one is owned from here on. The first
            // is kept and later lexemes are ignored; exceptions of other types pass straight
            // through.
            failure_.reset(failure);
        }
    }

    // Scans the next piece of the text; at most `bytesAfterChunk` bytes
    // follow it.
    void scan(std::string_view chunk, std::int64_t bytesAfterChunk) {
        chunkEnd_ = chunk.data() + chunk.size();
        bytesAfterChunk_ = bytesAfterChunk;
        // The line number, and in tolerant mode the scan state, carry over to the next chunk.
        line_ = settings_.tolerant ? scanTolerantLexemes(chunk, line_, tolerantState_, driver_.log(), *this)
                                   : scanLexemes(chunk, line_, *this);
        // An empty view at the chunk's end, so that the end of input counts no bytes as left.
        endOfText_ = chunk.substr(chunk.size());
    }

    // After the last piece: the end of input, then the record.
    void finish(BvhData* data) {
        bytesAfterChunk_ = 0;
        BvhLexemeView end{EndOfInput, line_, 0, 0.0f, endOfText_};
        (*this)(end);
        // Reached only if the scan itself raised no error. Ownership of the failure goes to
        // whoever catches it.
        if (failure_) throw failure_.release();
        if (settings_.report == nullptr) {
            driver_.fillRecord(data);
            return;
        }
        // Made before the record is filled, so that a failure to allocate it
        // leaves both as they were.
        BvhReadReport report = driver_.makeReport();
        driver_.fillRecord(data);
        *settings_.report = std::move(report);
    }

private:
    std::int64_t bytesLeft() const {
        return static_cast<std::int64_t>(chunkEnd_ - lookahead_) + bytesAfterChunk_;
    }

    const BvhTextSettings settings_;
    BvhTolerantScanState tolerantState_;
    const char* chunkEnd_ = nullptr;
    std::int64_t bytesAfterChunk_ = 0;
    const char* lookahead_ = nullptr;
    int line_ = 1;
    std::string_view endOfText_;
    BvhParseDriver driver_;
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

void parseText(std::string_view text, BvhData* data) { parseText(text, data, BvhTextSettings{}); }

void parseText(std::string_view text, BvhData* data, const BvhTextSettings& settings) {
    ScanningSupply supply(settings);
    supply.scan(text, 0);
    supply.finish(data);
}

// Gives chunks one continuous parse. Without any chunk the end of input arrives at once and fails
// for want of the hierarchy keyword.
void parseTextChunks(BvhTextChunks& chunks, BvhData* data, const BvhTextSettings& settings) {
    ScanningSupply supply(settings);
    std::string_view chunk;
    while (chunks.next(&chunk)) supply.scan(chunk, chunks.maxBytesAfterChunk());
    supply.finish(data);
}

}  // namespace Kinetra_DataAccess
