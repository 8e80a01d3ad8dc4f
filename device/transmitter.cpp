// The keyboard's transmitter towards the PC.
#include "device/transmitter.h"

#include <algorithm>

namespace glyph::device {

// Doubling from 16 keeps the size a power of two, as mask_ requires.
void Transmitter::Queue::grow() {
    std::size_t const count = tail_ - head_;
    std::vector<Pending> items(items_.empty() ? 16 : 2 * items_.size());
    // Unwraps the ring into push order: with 16 items and head_ at 5, old slots 5 to 15, then 0 to
    // 4, fill 0 to 15.
    for (std::size_t i = 0; i < count; ++i) items[i] = items_[(head_ + i) & mask_];
    items_ = std::move(items);
    mask_ = items_.size() - 1;
    head_ = 0;
    tail_ = count;
}

void Transmitter::queue_key(Time earliest, Nanoseconds gap, std::uint8_t byte) {
    keys_.push_back(Pending{earliest, gap, byte});
    update();
}

std::uint8_t Transmitter::take_key(Time now) {
    if (keys_.empty()) return 0;
    last_sent_ = keys_.front().byte;
    keys_.pop_front();
    // Must precede update(), which counts the next key's gap from this time.
    last_key_taken_ = now;
    update();
    return last_sent_;
}

Time Transmitter::keys_end(Time from) const {
    Time t = std::max(from, last_key_taken_);
    // Each key's leaving time is the base for the next gap.
    keys_.for_each([&](Pending const& p) { t = std::max(p.earliest, t + p.gap); });
    return t;
}

}  // namespace glyph::device
