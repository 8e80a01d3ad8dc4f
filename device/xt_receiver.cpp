// The XT path's receiver: frames on the keyboard clock line decoded by their timing.
#include "device/xt_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    if (!d_.quiet) {
        Result r;
        r.error = why();
        r.time = t;
        out.push_back(std::move(r));
    }
    d_.quiet = true;
    d_.state = State::Idle;
}

Time XtReceiver::idle_through() const {
    constexpr Nanoseconds kEnd = std::numeric_limits<Nanoseconds>::max();
    if (d_.state != State::Frame) return Time{kEnd};
    // advance() finishes once (double)(now - d_.start) > frame_end_ns(): for whole nanoseconds, once now -
    // d_.start passes the frame's end rounded down.
    double end = frame_end_ns();
    if (!(end < 1e18)) return Time{kEnd};
    auto whole = static_cast<Nanoseconds>(end);
    return d_.start.ns > kEnd - whole ? Time{kEnd} : d_.start + whole;
}

void XtReceiver::clock_line(Time t, cable::ClockLevel level, std::vector<Result>& out) {
    bool released = level == cable::ClockLevel::Released;
    advance(t, out);
    switch (d_.state) {
        case State::Idle:
            if (released) {
                d_.last_release = t;
            } else {
                if (t - d_.last_release >= kSkipGap) d_.quiet = false;
                d_.hold_start = t;
                d_.state = State::Hold;
            }
            break;
        case State::Hold: {
            if (!released) break;
            Nanoseconds held = t - d_.hold_start;
            if (held >= kResetHold) {
                Result r;
                r.reset = true;
                r.time = t;
                out.push_back(r);
                d_.state = State::Idle;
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
            d_.cell_ns = reading.cell_ns;
            d_.profile_class = best->speed_class;
            d_.hold_us = hold_us;
            d_.gap_start = t;
            d_.state = State::Gap;
            break;
        }
        case State::Gap:
            if (released) break;
            if (static_cast<double>(t - d_.gap_start) > 4 * d_.cell_ns) {
                // Too long a release for the gap before a start cell: this low is a new hold pulse.
                lose(
                    t,
                    [&] {
                        return format("frame lost: no start cell %.1f us after the hold pulse",
                                      static_cast<double>(t - d_.gap_start) / kMicrosecond);
                    },
                    out);
                d_.hold_start = t;
                d_.state = State::Hold;
                break;
            }
            d_.start = t;
            d_.current_cell_ns = d_.cell_ns;
            d_.boundary = 0;
            d_.level_released = false;  // the start cell is low
            d_.cells = 0;
            d_.end = d_.start + static_cast<Nanoseconds>(9 * d_.cell_ns);
            d_.misplaced = false;
            d_.state = State::Frame;
            break;
        case State::Frame: {
            // Each edge goes on the cell grid as it comes, the cell time following the edges seen so far.
            EdgeReading const& reading = read_edge(t - d_.start, d_.current_cell_ns);
            double at = static_cast<double>(t - d_.start);
            double position = reading.position;
            long boundary = reading.boundary;
            if (!d_.misplaced) {
                if (boundary <= d_.boundary || boundary > 9 ||
                    std::fabs(position - static_cast<double>(boundary)) > kEdgeTolerance ||
                    released == d_.level_released) {
                    d_.misplaced = true;
                    d_.misplaced_at_ns = at;
                    d_.misplaced_position = position;
                } else {
                    // The cells from the last boundary up to this one had the level before this edge.
                    if (d_.level_released)
                        d_.cells |= static_cast<std::uint16_t>((1u << boundary) - (1u << d_.boundary));
                    d_.level_released = released;
                    d_.boundary = static_cast<int>(boundary);
                    d_.end = d_.start + static_cast<Nanoseconds>(at);
                }
            }
            d_.current_cell_ns = reading.next_cell_ns;
            if (released && boundary >= 9) finish(out);
            break;
        }
    }
}

void XtReceiver::clock_lines(std::span<cable::ClockEdge const> edges, std::vector<Result>& out) {
    for (cable::ClockEdge const& edge : edges) clock_line(edge.t, edge.level, out);
}

XtReceiver::Replayed XtReceiver::replay_frame(std::span<cable::ClockEdge const> edges, std::vector<Result>& out) {
    Time const first = edges.front().t;
    std::size_t const count = edges.size();
    // A key to the frame's offsets and levels (frame_key, from the edges).
    std::uint16_t levels = 0;
    std::uint64_t key = count;
    for (std::size_t i = 1; i < count; ++i) {
        auto const released = static_cast<unsigned>(edges[i].level == cable::ClockLevel::Released);
        levels |= static_cast<std::uint16_t>(released << i);
        key += static_cast<std::uint64_t>(edges[i].t - first) * kFrameKeyFactors[i - 1];
    }
    key = (key ^ levels) * 0x9E37'79B9'7F4A'7C15ULL;
    if (memos_.empty()) {
        memos_ = ZeroedRoom<FrameMemo>(kMostFrameSets * kFrameWays);
        frame_tags_ = ZeroedRoom<std::uint16_t>(kMostFrameSets * kFrameWays);
        open_afters_ = ZeroedRoom<Decoding>(kMostFrameSets * kFrameWays);
        frame_entries_ = kFirstFrameSets * kFrameWays;
        touch_frame_memos(0, frame_entries_);
    }
    FrameMemo* ways = frame_set(key);
    // The set's tags first (a quarter of a cache line): a way's line is read only where its tag
    // matches.
    std::uint16_t const tag = frame_tag(key);
    std::uint16_t const* const tags = &frame_tags_[static_cast<std::size_t>(ways - memos_.data())];
    ++frame_lookups_;
    static_assert(kFrameWays == 4);
    std::uint64_t set_tags = 0;
    std::memcpy(&set_tags, tags, sizeof set_tags);
    // A 16-bit lane is 0 where the tag matches; its top bit is set where the lane is not 0.
    std::uint64_t const lanes = set_tags ^ (tag * 0x0001'0001'0001'0001ULL);
    constexpr std::uint64_t kLow15 = 0x7FFF'7FFF'7FFF'7FFFULL;
    std::uint64_t matches = ~(((lanes & kLow15) + kLow15) | lanes) & ~kLow15;
    for (; matches != 0; matches &= matches - 1) {
        std::size_t const way = static_cast<std::size_t>(std::countr_zero(matches)) / 16;
        FrameMemo const& memo = ways[way];
        if (memo.count != count || memo.levels != levels) continue;
        // The same offsets, compared without a branch at each.
        std::uint64_t differ = 0;
        for (std::size_t i = 1; i < count; ++i)
            differ |= static_cast<std::uint64_t>(edges[i].t - first) ^ memo.offsets[i - 1];
        if (differ != 0) continue;
        ways[way].used = frame_lookups_;
        ++frames_done_again_;
        if (memo.byte) {
            // What finish() leaves (losses stay reported, as they were at rest).
            d_.state = State::Idle;
            d_.last_release = edges.back().t;
            return Replayed{edges.back().t.ns, memo.value, 2};
        }
        Time const last_release = d_.last_release;
        d_ = open_afters_[memo.open - 1u].shifted(first.ns);
        d_.last_release = last_release;  // not touched by a frame left open
        return Replayed{.done = 1};
    }
    std::array<std::uint32_t, kFrameEdges - 1> offsets{};
    bool fits = true;
    for (std::size_t i = 1; i < count; ++i) {
        Nanoseconds const offset = edges[i].t - first;
        fits = fits && offset >= 0 && offset <= std::numeric_limits<std::uint32_t>::max();
        offsets[i - 1] = static_cast<std::uint32_t>(offset);
    }
    // Not kept: done edge by edge, and kept when it is a frame the memo can do again.
    std::size_t const before = out.size();
    for (cable::ClockEdge const& edge : edges) clock_line(edge.t, edge.level, out);
    std::size_t const results = out.size() - before;
    bool const open = fits && results == 0 && d_.state == State::Frame && !d_.misplaced;
    bool const ended = fits && results == 1 && out.back().byte && !d_.quiet && d_.state == State::Idle &&
                       out.back().time == edges.back().t;
    if (!open && !ended) return Replayed{.done = 1};
    if (++frames_stored_ > frame_entries_ / 2 && frame_entries_ < kMostFrameSets * kFrameWays) {
        grow_frame_memos();
        ways = frame_set(key);
    }
    // Into a free way, else the one used longest ago (the count of lookups may wrap: by how long ago).
    std::size_t way = 0;
    for (std::size_t w = 1; w < kFrameWays && ways[way].count != 0; ++w)
        if (ways[w].count == 0 || frame_lookups_ - ways[w].used > frame_lookups_ - ways[way].used) way = w;
    FrameMemo& memo = ways[way];
    frame_tags_[static_cast<std::size_t>(ways - memos_.data()) + way] = tag;
    memo.used = frame_lookups_;
    memo.count = static_cast<std::uint8_t>(edges.size());
    memo.levels = levels;
    memo.offsets = offsets;
    memo.byte = ended;
    memo.value = ended ? *out.back().byte : 0;
    if (open) {
        if (memo.open == 0) {
            // A place of its own: at most one for each memo.
            if (free_open_afters_.empty()) {
                memo.open = static_cast<std::uint16_t>(++open_afters_used_);
            } else {
                memo.open = free_open_afters_.back();
                free_open_afters_.pop_back();
            }
        }
        open_afters_[memo.open - 1u] = d_.shifted(-first.ns);
    } else if (memo.open != 0) {
        free_open_afters_.push_back(memo.open);
        memo.open = 0;
    }
    return Replayed{.done = 1};
}

std::uint64_t XtReceiver::frame_key(std::size_t count, std::uint16_t levels, std::uint32_t const* offsets) {
    std::uint64_t key = count;
    for (std::size_t i = 1; i < count; ++i) key += std::uint64_t{offsets[i - 1]} * kFrameKeyFactors[i - 1];
    return (key ^ levels) * 0x9E37'79B9'7F4A'7C15ULL;
}

void XtReceiver::touch_frame_memos(std::size_t from, std::size_t count) {
    // Zero already; written once all the same before a lookup reads them: a page of untouched room
    // that is read first is mapped twice (the zero page, then a page of its own at the first write).
    std::fill_n(memos_.data() + from, count, FrameMemo{});
    std::fill_n(frame_tags_.data() + from, count, std::uint16_t{0});
}

void XtReceiver::grow_frame_memos() {
    // Twice the sets, in the same room: the frames of old set s go to new sets 2s and 2s + 1, so
    // that each has room for them. From the last set down, every place a set moves to was a set moved
    // before it (or is still unused), and so is free.
    std::size_t const old_sets = frame_entries_ / kFrameWays;
    touch_frame_memos(frame_entries_, frame_entries_);
    frame_entries_ *= 2;
    --frame_set_shift_;
    FrameMemo* const table = memos_.data();
    for (std::size_t set = old_sets; set-- > 0;) {
        std::array<FrameMemo, kFrameWays> held;
        std::copy_n(table + set * kFrameWays, kFrameWays, held.begin());
        std::fill_n(table + set * kFrameWays, kFrameWays, FrameMemo{});
        std::fill_n(frame_tags_.data() + set * kFrameWays, kFrameWays, std::uint16_t{0});
        for (FrameMemo const& memo : held) {
            if (memo.count == 0) continue;
            std::uint64_t const key = frame_key(memo.count, memo.levels, memo.offsets.data());
            FrameMemo* into = frame_set(key);
            while (into->count != 0) ++into;
            *into = memo;
            frame_tags_[static_cast<std::size_t>(into - table)] = frame_tag(key);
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

std::optional<XtReceiver::DecodedByte> XtReceiver::finish_frame(std::vector<Result>& out) {
    if (d_.misplaced) {
        lose(
            d_.start + static_cast<Nanoseconds>(d_.misplaced_at_ns),
            [&] {
                return format(
                    "frame lost: an edge %.2f cells after the start (speed class %.0f timing from a "
                    "%.1f us hold pulse)",
                    d_.misplaced_position, d_.profile_class, d_.hold_us);
            },
            out);
        return std::nullopt;
    }
    // Up to the first misplaced edge the cell time is the one the frame's edges gave.
    double cell = d_.current_cell_ns;
    Time end = d_.end;
    std::uint16_t cells = d_.cells;
    if (d_.boundary < 9) {
        if (!d_.level_released) {
            lose(
                d_.start + static_cast<Nanoseconds>(9 * cell),
                [] { return std::string("frame lost: the line is still low after the ninth cell"); }, out);
            return std::nullopt;
        }
        cells |= static_cast<std::uint16_t>((1u << 9) - (1u << d_.boundary));
        end = d_.start + static_cast<Nanoseconds>(9 * cell);
    }
    d_.quiet = false;
    d_.last_release = end;
    d_.state = State::Idle;
    return DecodedByte{static_cast<std::uint8_t>(cells >> 1), end};
}

}  // namespace glyph::device
