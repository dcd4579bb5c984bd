#include "parse/motion_storage.h"

#include <algorithm>
#include <cstdint>

#include "common/huge_pages.h"
#include "failure/raise_read_failure.h"

namespace Kinetra_DataAccess {

namespace {

// A motion array of `size` values, released with delete[]. A large one is
// written once, front to back, by one thread or by several at once: on
// Linux its whole pages may be backed by huge pages, which take about a
// tenth of the page faults that zero-filled small pages take.
std::unique_ptr<float[]> newMotionArray(std::int64_t size) {
    std::unique_ptr<float[]> array(new float[static_cast<std::size_t>(size)]);
    kinetra_common::adviseHugePages(array.get(), static_cast<std::size_t>(size) * sizeof(float));
    return array;
}

}  // namespace

void BvhCountedMotion::start(std::int64_t size, const BvhInputBound& bound) {
    left_ = size;
    index_ = 0;
    discarded_ = size > bound.maxFloatsLeft();
    if (!discarded_) data_ = newMotionArray(size);
}

bool BvhCountedMotion::take(float value) {
    if (!discarded_) {
        if (!data_) throwFailure(BvhFailureKind::MotionNotInitialized, "Motion data not initialized.");
        data_[static_cast<std::size_t>(index_++)] = value;
    }
    return --left_ == 0;
}

void BvhGrowingMotion::start(std::int64_t declared, const BvhInputBound& bound) {
    declared_ = declared;
    capacity_ = std::max<std::int64_t>(0, std::min(declared, bound.maxNumbersLeft()));
    data_ = newMotionArray(capacity_);
    index_ = 0;
    open_ = true;
}

void BvhGrowingMotion::take(float value, const BvhInputBound& bound) {
    if (index_ == capacity_) {
        // Past the room made: grow by half again, bounded by the input.
        const std::int64_t grown = std::min<std::int64_t>(std::max<std::int64_t>(capacity_ + capacity_ / 2, 1024),
                                                          index_ + std::max<std::int64_t>(1, bound.maxNumbersLeft()));
        std::unique_ptr<float[]> larger = newMotionArray(grown);
        std::copy(data_.get(), data_.get() + index_, larger.get());
        data_ = std::move(larger);
        capacity_ = grown;
    }
    data_[static_cast<std::size_t>(index_++)] = value;
}

std::unique_ptr<float[]> BvhGrowingMotion::release() {
    if (data_ && index_ != capacity_) {
        std::unique_ptr<float[]> exact(new float[static_cast<std::size_t>(index_)]);
        std::copy(data_.get(), data_.get() + index_, exact.get());
        data_ = std::move(exact);
    }
    return std::move(data_);
}

}  // namespace Kinetra_DataAccess
