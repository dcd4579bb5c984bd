// Where the motion values of a parse go, one class per dialect. Internal.
#ifndef KINETRA_DATA_ACCESS_PARSE_MOTION_STORAGE_H
#define KINETRA_DATA_ACCESS_PARSE_MOTION_STORAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lex/lexeme_view.h"
#include "parse/input_bound.h"

namespace Kinetra_DataAccess {

// The strict format's motion: exactly the declared number of Float values,
// counted down as they are matched. The counter stands for the declared
// number of "float_motiondata" symbols on the parse stack.
class BvhCountedMotion {
public:
    // Starts a motion of `size` values (at least 1). When the rest of the
    // input cannot hold that many, no array is made: the values are still
    // counted and dropped, and the parse is bound to fail where it would
    // have failed with the array.
    void start(std::int64_t size, const BvhInputBound& bound);

    // The common case, inline: a Float value that is not the last one.
    bool takeInline(const BvhLexemeView& lookahead) {
        if (left_ > 1 && lookahead.type == Kinetra_DataObjects::Float && data_) {
            --left_;
            data_[static_cast<std::size_t>(index_++)] = lookahead.floatValue;
            return true;
        }
        return false;
    }

    // How many of the next values may be stored at target() at once, and
    // told with taken(), as takeInline would store them one by one.
    std::int64_t room() const { return data_ && left_ > 1 ? left_ - 1 : 0; }
    float* target() { return data_.get() + index_; }
    void taken(std::int64_t count) {
        left_ -= count;
        index_ += count;
    }

    // Any other value. Returns true when it was the last one declared.
    // Throws "Motion data not initialized." when no motion was started.
    bool take(float value);

    // The array, for the record.
    std::unique_ptr<float[]> release() { return std::move(data_); }

private:
    std::unique_ptr<float[]> data_;
    std::int64_t left_ = 0;
    std::int64_t index_ = 0;
    bool discarded_ = false;
};

// The tolerant dialect's motion: the values as found, however many there
// are, in an array that grows beyond the declared size only as values
// arrive.
class BvhGrowingMotion {
public:
    // Starts a motion of `declared` values (at least 1), with room for as
    // many of them as the rest of the input can hold.
    void start(std::int64_t declared, const BvhInputBound& bound);

    // The common case, inline: a Float value within the room made and the
    // declared size.
    bool takeInline(const BvhLexemeView& lookahead) {
        if (open_ && lookahead.type == Kinetra_DataObjects::Float && index_ < capacity_ && index_ < declared_) {
            data_[static_cast<std::size_t>(index_++)] = lookahead.floatValue;
            return true;
        }
        return false;
    }

    // The same as BvhCountedMotion's.
    std::int64_t room() const { return open_ ? std::min(capacity_, declared_) - index_ : 0; }
    float* target() { return data_.get() + index_; }
    void taken(std::int64_t count) { index_ += count; }

    // Any other value; grows the array, bounded by the input, when full.
    void take(float value, const BvhInputBound& bound);

    // No more values: the first lexeme that is not one has come.
    void close() { open_ = false; }

    std::int64_t declared() const { return declared_; }
    std::int64_t found() const { return index_; }

    // The array with exactly the values found, for the record.
    std::unique_ptr<float[]> release();

private:
    std::unique_ptr<float[]> data_;
    bool open_ = false;
    std::int64_t declared_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t index_ = 0;
};

}  // namespace Kinetra_DataAccess

#endif  // KINETRA_DATA_ACCESS_PARSE_MOTION_STORAGE_H
