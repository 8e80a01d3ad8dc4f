// The XT receiver as it was before it kept the divisions of its hold pulses and edges: each division
// made at every edge. For the test that feeds both the same edges and compares every result.
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "device/xt_receiver.h"

namespace glyph::device::testing {

namespace reference_detail {
// A skipped frame is over once the line has stayed released this long (longer than any frame's cells).
constexpr Nanoseconds kSkipGap = 500 * kMicrosecond;

inline std::string format(char const* fmt, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// The nearest whole number to `x` (x >= 0), halves away from zero: what lround gives, without the call.
// x - trunc(x) is exact for every double, so the comparison with 0.5 is too.
inline long nearest(double x) {
    if (!(x < 1e18)) return std::numeric_limits<long>::max();
    auto whole = static_cast<long>(x);
    return x - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}


// Each profile's span of holds, worked out once (the same values hold_distance works out each time).
struct HoldSpan {
    XtProfile const* profile;
    double shortest_us, longest_us;
};
inline std::vector<HoldSpan> const& hold_spans() {
    static const std::vector<HoldSpan> spans = [] {
        std::vector<HoldSpan> out;
        for (auto const& p : xt_profiles()) out.push_back(HoldSpan{&p, p.shortest_hold_us(), p.longest_hold_us()});
        return out;
    }();
    return spans;
}

}  // namespace reference_detail

class ReferenceXtReceiver {
public:
    void clock_line(Time t, cable::ClockLevel level, std::vector<XtReceiver::Result>& out);
    void advance(Time now, std::vector<XtReceiver::Result>& out) {
        if (state_ == State::Frame && static_cast<double>(now - start_) > frame_end_ns()) finish(out);
    }
    Time idle_through() const;

private:
    enum class State : std::uint8_t { Idle, Hold, Gap, Frame };
    void finish(std::vector<XtReceiver::Result>& out);
    template <typename Why>
    void lose(Time t, Why const& why, std::vector<XtReceiver::Result>& out);
    double frame_end_ns() const { return (9.0 + kEdgeTolerance) * current_cell_ns_; }

    State state_ = State::Idle;
    Time hold_start_{};
    Time gap_start_{};
    Time start_{};
    Time last_release_{};
    double cell_ns_ = 0;
    double current_cell_ns_ = 0;
    bool quiet_ = false;
    int profile_class_ = 0;
    double hold_us_ = 0;
    int boundary_ = 0;
    bool level_released_ = false;
    std::uint16_t cells_ = 0;
    Time end_{};
    bool misplaced_ = false;
    double misplaced_at_ns_ = 0;
    double misplaced_position_ = 0;
};

using namespace reference_detail;

template <typename Why>
inline void ReferenceXtReceiver::lose(Time t, Why const& why, std::vector<XtReceiver::Result>& out) {
    // After a lost frame the rest of its cells look like more frames; only the first loss is reported
    // until a byte decodes again or the line rests.
    if (!quiet_) {
        XtReceiver::Result r;
        r.error = why();
        r.time = t;
        out.push_back(std::move(r));
    }
    quiet_ = true;
    state_ = State::Idle;
}

inline Time ReferenceXtReceiver::idle_through() const {
    constexpr Nanoseconds kEnd = std::numeric_limits<Nanoseconds>::max();
    if (state_ != State::Frame) return Time{kEnd};
    // advance() finishes once (double)(now - start_) > frame_end_ns(): for whole nanoseconds, once now -
    // start_ passes the frame's end rounded down.
    double end = frame_end_ns();
    if (!(end < 1e18)) return Time{kEnd};
    auto whole = static_cast<Nanoseconds>(end);
    return start_.ns > kEnd - whole ? Time{kEnd} : start_ + whole;
}

inline void ReferenceXtReceiver::clock_line(Time t, cable::ClockLevel level, std::vector<XtReceiver::Result>& out) {
    bool released = level == cable::ClockLevel::Released;
    advance(t, out);
    switch (state_) {
        case State::Idle:
            if (released) {
                last_release_ = t;
            } else {
                if (t - last_release_ >= kSkipGap) quiet_ = false;
                hold_start_ = t;
                state_ = State::Hold;
            }
            break;
        case State::Hold: {
            if (!released) break;
            Nanoseconds held = t - hold_start_;
            if (held >= kResetHold) {
                XtReceiver::Result r;
                r.reset = true;
                r.time = t;
                out.push_back(r);
                state_ = State::Idle;
                break;
            }
            double hold_us = static_cast<double>(held) / kMicrosecond;
            XtProfile const* best = nullptr;
            double best_distance = 0;
            for (auto const& span : hold_spans()) {
                // hold_distance, from the spans kept
                double distance = hold_us > span.longest_us    ? hold_us / span.longest_us
                                  : hold_us < span.shortest_us ? span.shortest_us / hold_us
                                                               : 1.0;
                if (best == nullptr || distance < best_distance) best = span.profile, best_distance = distance;
            }
            if (best_distance > kHoldTolerance) {
                lose(
                    t, [&] { return format("frame lost: a hold pulse of %.1f us fits no speed class", hold_us); },
                    out);
                break;
            }
            // The PC's loops scale with its clock: its cell time is the class's cell, scaled as its hold.
            cell_ns_ = static_cast<double>(held) * best->cell_cycles / best->hold_cycles;
            profile_class_ = best->speed_class;
            hold_us_ = hold_us;
            gap_start_ = t;
            state_ = State::Gap;
            break;
        }
        case State::Gap:
            if (released) break;
            if (static_cast<double>(t - gap_start_) > 4 * cell_ns_) {
                // Too long a release for the gap before a start cell: this low is a new hold pulse.
                lose(
                    t,
                    [&] {
                        return format("frame lost: no start cell %.1f us after the hold pulse",
                                      static_cast<double>(t - gap_start_) / kMicrosecond);
                    },
                    out);
                hold_start_ = t;
                state_ = State::Hold;
                break;
            }
            start_ = t;
            current_cell_ns_ = cell_ns_;
            boundary_ = 0;
            level_released_ = false;  // the start cell is low
            cells_ = 0;
            end_ = start_ + static_cast<Nanoseconds>(9 * cell_ns_);
            misplaced_ = false;
            state_ = State::Frame;
            break;
        case State::Frame: {
            // Each edge goes on the cell grid as it comes, the cell time following the edges seen so far.
            double at = static_cast<double>(t - start_);
            double position = at / current_cell_ns_;
            long boundary = nearest(position);
            if (!misplaced_) {
                if (boundary <= boundary_ || boundary > 9 ||
                    std::fabs(position - static_cast<double>(boundary)) > kEdgeTolerance ||
                    released == level_released_) {
                    misplaced_ = true;
                    misplaced_at_ns_ = at;
                    misplaced_position_ = position;
                } else {
                    // The cells from the last boundary up to this one had the level before this edge.
                    if (level_released_) cells_ |= static_cast<std::uint16_t>((1u << boundary) - (1u << boundary_));
                    level_released_ = released;
                    boundary_ = static_cast<int>(boundary);
                    end_ = start_ + static_cast<Nanoseconds>(at);
                }
            }
            if (boundary >= 1) current_cell_ns_ = at / static_cast<double>(boundary);
            if (released && boundary >= 9) finish(out);
            break;
        }
    }
}

inline void ReferenceXtReceiver::finish(std::vector<XtReceiver::Result>& out) {
    if (misplaced_) {
        lose(
            start_ + static_cast<Nanoseconds>(misplaced_at_ns_),
            [&] {
                return format(
                    "frame lost: an edge %.2f cells after the start (speed class %.0f timing from a "
                    "%.1f us hold pulse)",
                    misplaced_position_, profile_class_, hold_us_);
            },
            out);
        return;
    }
    // Up to the first misplaced edge the cell time is the one the frame's edges gave.
    double cell = current_cell_ns_;
    Time end = end_;
    std::uint16_t cells = cells_;
    if (boundary_ < 9) {
        if (!level_released_) {
            lose(
                start_ + static_cast<Nanoseconds>(9 * cell),
                [] { return std::string("frame lost: the line is still low after the ninth cell"); }, out);
            return;
        }
        cells |= static_cast<std::uint16_t>((1u << 9) - (1u << boundary_));
        end = start_ + static_cast<Nanoseconds>(9 * cell);
    }
    XtReceiver::Result r;
    r.byte = static_cast<std::uint8_t>(cells >> 1);
    r.time = end;
    out.push_back(r);
    quiet_ = false;
    last_release_ = end;
    state_ = State::Idle;
}

}  // namespace glyph::device::testing
