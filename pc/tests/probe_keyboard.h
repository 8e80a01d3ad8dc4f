// A recording keyboard for the virtual PC's tests: a probe at the cable, not a stand-in for the PC.
//
// It records every clock-line change and every byte that reaches it, answers each byte with a chosen
// reply after a chosen delay (ACK by default), and sends bytes scheduled by the test at their times.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "pc/cable.h"

namespace glyph::pc::testing {

class ProbeKeyboard final : public cable::Keyboard {
public:
    struct Received {
        Time at;
        cable::Path path;
        std::uint8_t byte;
    };
    struct Edge {
        Time at;
        cable::ClockLevel level;
    };

    // The reply to every byte received (nothing: no reply), and how long after the byte it starts.
    std::optional<std::uint8_t> reply = 0xFA;
    Nanoseconds reply_delay = 500 * kMicrosecond;

    void send(Time at, std::uint8_t byte) { pending_.push_back({at, byte}); }
    // Bytes sent back to back, `gap` apart, from `at`.
    void send_all(Time at, std::vector<std::uint8_t> const& bytes, Nanoseconds gap = kMillisecond) {
        for (auto byte : bytes) {
            send(at, byte);
            at = at + gap;
        }
    }

    void clock_line(Time t, cable::ClockLevel level) override { edges.push_back({t, level}); }
    void receive_byte(Time t, cable::Path path, std::uint8_t byte) override {
        received.push_back({t, path, byte});
        if (reply) send(t + reply_delay, *reply);
    }
    std::optional<Time> next_output_time() override {
        if (pending_.empty()) return std::nullopt;
        return pending_.front().first;
    }
    std::uint8_t take_output(Time now) override {
        auto [at, byte] = pending_.front();
        pending_.pop_front();
        taken.push_back({now, cable::Path::At, byte});
        return byte;
    }
    bool idle() const { return pending_.empty(); }

    std::vector<Received> received;
    std::vector<Received> taken;  // bytes the PC took, with the time it took them
    std::vector<Edge> edges;

private:
    std::deque<std::pair<Time, std::uint8_t>> pending_;
};

}  // namespace glyph::pc::testing
