/*
 * Holds motion values while they are read, either for a count fixed beforehand or for one that may
 * turn out different from the declared one. In both cases start comes before the first take, and
 * the room made depends on what the rest of the input can hold, not on the declared count alone.
 */
#include "data_access/bvh_motion_storage.h"

#include <algorithm>

#include "data_access/bvh_failure.h"

namespace Kinetra_DataAccess {

void BvhCountedMotion::start(std::int64_t size, const BvhInputBound& bound) {
    left_ = size;
    index_ = 0;
    // More values than the input can hold are counted but not stored.
    discarded_ = size > bound.maxFloatsLeft();
    if (!discarded_) data_.reset(new float[static_cast<std::size_t>(size)]);
}

bool BvhCountedMotion::take(float value) {
    if (!discarded_) {
        if (!data_) throwFailure(BvhFailureKind::MotionNotInitialized, "Motion data not initialized.");
        data_[static_cast<std::size_t>(index_++)] = value;
    }
    // True on the last value, which presumes a size of at least one.
    return --left_ == 0;
}

void BvhGrowingMotion::start(std::int64_t declared, const BvhInputBound& bound) {
    declared_ = declared;
    capacity_ = std::max<std::int64_t>(0, std::min(declared, bound.maxNumbersLeft()));
    data_.reset(new float[static_cast<std::size_t>(capacity_)]);
    index_ = 0;
    open_ = true;
}

void BvhGrowingMotion::take(float value, const BvhInputBound& bound) {
    // A capacity of 4000 grows to 6000 if enough input is left; one slot is added at the least.
    if (index_ == capacity_) {
        // Past the room made: grow by half again, bounded by the input.
        const std::int64_t grown = std::min<std::int64_t>(std::max<std::int64_t>(capacity_ + capacity_ / 2, 1024),
                                                          index_ + std::max<std::int64_t>(1, bound.maxNumbersLeft()));
        std::unique_ptr<float[]> larger(new float[static_cast<std::size_t>(grown)]);
        std::copy(data_.get(), data_.get() + index_, larger.get());
        data_ = std::move(larger);
        capacity_ = grown;
    }
    data_[static_cast<std::size_t>(index_++)] = value;
}

std::unique_ptr<float[]> BvhGrowingMotion::release() {
    // Copies down to the values taken.
    if (data_ && index_ != capacity_) {
        std::unique_ptr<float[]> exact(new float[static_cast<std::size_t>(index_)]);
        std::copy(data_.get(), data_.get() + index_, exact.get());
        data_ = std::move(exact);
    }
    return std::move(data_);
}

}  // namespace Kinetra_DataAccess
