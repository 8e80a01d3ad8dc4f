// The XT path's receiver: frames on the keyboard clock line decoded by their timing.
#include "device/xt_receiver.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace glyph::device {

namespace {

// 8088 book values (reference/pc-hardware.md): LOOP taken 17, NOP 3, OUT DX,AL 8 cycles. Each wait is
// followed by the OUT that makes the next change on the line.
constexpr double kLoop = 17, kNop = 3, kOut = 8;

// A skipped frame is over once the line has stayed released this long (longer than any frame's cells).
constexpr Nanoseconds kSkipGap = 500 * kMicrosecond;

std::string format(char const* fmt, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// The nearest whole number to `x` (x >= 0), halves away from zero: what lround gives, without the call.
// x - trunc(x) is exact for every double, so the comparison with 0.5 is too.
long nearest(double x) {
    if (!(x < 1e18)) return std::numeric_limits<long>::max();
    auto whole = static_cast<long>(x);
    return x - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

}  // namespace

std::vector<XtProfile> const& xt_profiles() {
    // The link's loop counts per speed class: hold time, cell wait (LOOPs, then NOPs), release wait, at
    // the clocks the configuration file gives each class.
    static const std::vector<XtProfile> profiles = {
        {1, 4.0, 4.77, 500 * kLoop + kOut, 11 * kNop + kOut, 0 + kOut},
        {2, 6.0, 6.0, 65 * kLoop + kOut, 22 * kNop + kOut, 3 * kLoop + kOut},
        {3, 8.0, 8.0, 68 * kLoop + kOut, 5 * kLoop + 9 * kNop + kOut, 5 * kLoop + kOut},
        {4, 10.0, 28.0, 70 * kLoop + kOut, 7 * kLoop + 6 * kNop + kOut, 7 * kLoop + kOut},
    };
    return profiles;
}

double hold_distance(XtProfile const& profile, double hold_us) {
    if (hold_us > profile.longest_hold_us()) return hold_us / profile.longest_hold_us();
    if (hold_us < profile.shortest_hold_us()) return profile.shortest_hold_us() / hold_us;
    return 1.0;
}

namespace {

// Each profile's span of holds, worked out once (the same values hold_distance works out each time).
struct HoldSpan {
    XtProfile const* profile;
    double shortest_us, longest_us;
};
std::vector<HoldSpan> const& hold_spans() {
    static const std::vector<HoldSpan> spans = [] {
        std::vector<HoldSpan> out;
        for (auto const& p : xt_profiles()) out.push_back(HoldSpan{&p, p.shortest_hold_us(), p.longest_hold_us()});
        return out;
    }();
    return spans;
}

}  // namespace

template <typename Why>
void XtReceiver::lose(Time t, Why const& why, std::vector<Result>& out) {
    // After a lost frame the rest of its cells look like more frames; only the first loss is reported
    // until a byte decodes again or the line rests.
    if (!quiet_) {
        Result r;
        r.error = why();
        r.time = t;
        out.push_back(std::move(r));
    }
    quiet_ = true;
    state_ = State::Idle;
}

Time XtReceiver::idle_through() const {
    constexpr Nanoseconds kEnd = std::numeric_limits<Nanoseconds>::max();
    if (state_ != State::Frame) return Time{kEnd};
    // advance() finishes once (double)(now - start_) > frame_end_ns(): for whole nanoseconds, once now -
    // start_ passes the frame's end rounded down.
    double end = frame_end_ns();
    if (!(end < 1e18)) return Time{kEnd};
    auto whole = static_cast<Nanoseconds>(end);
    return start_.ns > kEnd - whole ? Time{kEnd} : start_ + whole;
}

void XtReceiver::clock_line(Time t, cable::ClockLevel level, std::vector<Result>& out) {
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
                Result r;
                r.reset = true;
                r.time = t;
                out.push_back(r);
                state_ = State::Idle;
                break;
            }
            HoldReading const& reading = read_hold(held);
            double hold_us = reading.hold_us;
            XtProfile const* best = reading.best;
            if (reading.distance > kHoldTolerance) {
                lose(
                    t, [&] { return format("frame lost: a hold pulse of %.1f us fits no speed class", hold_us); },
                    out);
                break;
            }
            // The PC's loops scale with its clock: its cell time is the class's cell, scaled as its hold.
            cell_ns_ = reading.cell_ns;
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
            EdgeReading const& reading = read_edge(t - start_, current_cell_ns_);
            double at = static_cast<double>(t - start_);
            double position = reading.position;
            long boundary = reading.boundary;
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
            current_cell_ns_ = reading.next_cell_ns;
            if (released && boundary >= 9) finish(out);
            break;
        }
    }
}

XtReceiver::HoldReading const& XtReceiver::read_hold(Nanoseconds held) {
    if (hold_reading_.held == held) return hold_reading_;
    HoldReading r;
    r.held = held;
    r.hold_us = static_cast<double>(held) / kMicrosecond;
    for (auto const& span : hold_spans()) {
        // hold_distance, from the spans kept
        double distance = r.hold_us > span.longest_us    ? r.hold_us / span.longest_us
                          : r.hold_us < span.shortest_us ? span.shortest_us / r.hold_us
                                                         : 1.0;
        if (r.best == nullptr || distance < r.distance) r.best = span.profile, r.distance = distance;
    }
    if (r.distance <= kHoldTolerance)
        r.cell_ns = static_cast<double>(held) * r.best->cell_cycles / r.best->hold_cycles;
    hold_reading_ = r;
    return hold_reading_;
}

XtReceiver::EdgeReading const& XtReceiver::read_edge(Nanoseconds at_ns, double cell_ns) {
    auto const cell_bits = std::bit_cast<std::uint64_t>(cell_ns);
    // Edges of one frame lie a cell apart: their offsets in cells spread them over the slots.
    std::uint64_t key = static_cast<std::uint64_t>(at_ns) * 0x9E37'79B9'7F4A'7C15ULL ^ cell_bits;
    EdgeReading& r = edge_readings_[(key ^ key >> 29) % kEdgeReadings];
    if (r.at == at_ns && r.cell_bits == cell_bits) return r;
    r.at = at_ns;
    r.cell_bits = cell_bits;
    double at = static_cast<double>(at_ns);
    r.position = at / cell_ns;
    r.boundary = nearest(r.position);
    r.next_cell_ns = r.boundary >= 1 ? at / static_cast<double>(r.boundary) : cell_ns;
    return r;
}

void XtReceiver::finish(std::vector<Result>& out) {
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
    Result r;
    r.byte = static_cast<std::uint8_t>(cells >> 1);
    r.time = end;
    out.push_back(r);
    quiet_ = false;
    last_release_ = end;
    state_ = State::Idle;
}

}  // namespace glyph::device
