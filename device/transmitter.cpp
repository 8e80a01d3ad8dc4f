// The keyboard's transmitter towards the PC.
#include "device/transmitter.h"

#include <algorithm>

namespace glyph::device {

void Transmitter::Queue::grow() {
    std::size_t const count = tail_ - head_;
    std::vector<Pending> items(items_.empty() ? 16 : 2 * items_.size());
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

void Transmitter::queue_answer(Time at, std::uint8_t byte) {
    if (!answers_.empty()) at = std::max(at, answers_.back().earliest);
    answers_.push_back(Pending{at, 0, byte});
    update();
}

Time Transmitter::key_time(Pending const& p) const { return std::max(p.earliest, last_key_taken_ + p.gap); }

void Transmitter::update() {
    std::optional<Time> next;
    if (!answers_.empty()) next = answers_.front().earliest;
    if (!keys_.empty()) {
        Time k = key_time(keys_.front());
        if (!next || k < *next) next = k;
    }
    if (next != next_) {
        next_ = next;
        ++changes_;
    }
}

std::uint8_t Transmitter::take(Time now) {
    bool answer_first = !answers_.empty() && (keys_.empty() || answers_.front().earliest <= key_time(keys_.front()));
    if (answer_first) {
        last_sent_ = answers_.front().byte;
        answers_.pop_front();
        update();
        return last_sent_;
    }
    if (keys_.empty()) return 0;
    last_sent_ = keys_.front().byte;
    keys_.pop_front();
    last_key_taken_ = now;
    update();
    return last_sent_;
}

Time Transmitter::keys_end(Time from) const {
    Time t = std::max(from, last_key_taken_);
    keys_.for_each([&](Pending const& p) { t = std::max(p.earliest, t + p.gap); });
    return t;
}

}  // namespace glyph::device
