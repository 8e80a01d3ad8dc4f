// The keyboard's transmitter towards the PC: scan codes at a typist's pace, AT answers ahead of them.
//
// Scan codes queue with the gap each must keep after the byte before it; the gap counts from the time
// the PC actually took that byte, so a PC that holds the line (or whose receiver is busy) slows the
// keyboard down instead of losing bytes, as with a real keyboard. The AT keyboard's answers to the
// bytes it receives (ACK, RESEND, echo, identification) go first: an AT keyboard answers a command
// before it goes on sending keys.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/time.h"

namespace glyph::device {

class Transmitter {
public:
    // A scan code byte that leaves no earlier than `earliest` and at least `gap` after the byte before it.
    void queue_key(Time earliest, Nanoseconds gap, std::uint8_t byte);
    // An AT answer that leaves at `at` (answers keep their order). Inlined: the AT path answers every byte.
    [[gnu::always_inline]] void queue_answer(Time at, std::uint8_t byte) {
        if (!answers_.empty()) {
            // Behind another answer: the first answer and the first key, which decide next_, stay.
            answers_.push_back(Pending{std::max(at, answers_.back().earliest), 0, byte});
            return;
        }
        answers_.push_back(Pending{at, 0, byte});
        set_next(keys_.empty() ? at : std::min(at, key_time(keys_.front())));
    }

    // Kept ready: the PC asks at every step while its receiver is open.
    std::optional<Time> next_time() const { return next_; }
    // Moves each time next_time() changes.
    std::uint64_t const& changes() const { return changes_; }
    // The next byte; `now` is when the PC took it. Only valid when next_time() has a value.
    [[gnu::always_inline]] std::uint8_t take(Time now) {
        if (!answers_.empty() && (keys_.empty() || answers_.front().earliest <= key_time(keys_.front()))) {
            last_sent_ = answers_.front().byte;
            answers_.pop_front();
            update();
            return last_sent_;
        }
        return take_key(now);
    }

    // The time at which the last queued key byte leaves if the PC takes every byte at once.
    Time keys_end(Time from) const;
    bool keys_waiting() const { return !keys_.empty(); }
    void clear_keys() {
        keys_.clear();
        update();
    }
    void clear() {
        keys_.clear();
        answers_.clear();
        update();
    }
    // The byte sent last (what an AT keyboard sends again on the command FE).
    std::uint8_t last_sent() const { return last_sent_; }

private:
    struct Pending {
        Time earliest;
        Nanoseconds gap = 0;
        std::uint8_t byte = 0;
    };
    // First in, first out, in one block that grows to the most ever waiting and is then reused: a byte
    // queued and taken allocates nothing (the PC takes every ACK and key soon after it is queued).
    class Queue {
    public:
        bool empty() const { return head_ == tail_; }
        Pending const& front() const { return items_[head_ & mask_]; }
        Pending const& back() const { return items_[(tail_ - 1) & mask_]; }
        void push_back(Pending const& p) {
            if (tail_ - head_ == items_.size()) grow();
            items_[tail_++ & mask_] = p;
        }
        void pop_front() { ++head_; }
        void clear() { head_ = tail_ = 0; }
        template <class F>
        void for_each(F&& f) const {
            for (std::size_t i = head_; i != tail_; ++i) f(items_[i & mask_]);
        }

    private:
        void grow();
        std::vector<Pending> items_;  // a power of two of them
        std::size_t mask_ = 0;
        std::size_t head_ = 0, tail_ = 0;  // counts of pushes and pops; index = count & mask_
    };
    Time key_time(Pending const& p) const { return std::max(p.earliest, last_key_taken_ + p.gap); }
    // Works out next_ again: after every change of the queues or of the time the last key was taken.
    void update() {
        if (!answers_.empty()) {
            Time next = answers_.front().earliest;
            set_next(keys_.empty() ? next : std::min(next, key_time(keys_.front())));
        } else if (!keys_.empty()) {
            set_next(key_time(keys_.front()));
        } else if (next_) {
            next_.reset();
            ++changes_;
        }
    }
    void set_next(Time next) {
        if (next_ != next) {
            next_ = next;
            ++changes_;
        }
    }
    std::uint8_t take_key(Time now);

    Queue keys_;
    Queue answers_;
    Time last_key_taken_{-kSecond};
    std::uint8_t last_sent_ = 0;
    std::optional<Time> next_;
    std::uint64_t changes_ = 0;
};

}  // namespace glyph::device
