// The XT path's receiver: bytes decoded from the keyboard clock line as the PC drives it.
//
// An XT-class PC has no way to send the keyboard a byte; the suite clocks bits out on the clock line
// instead (port 0x61 bit 6). A frame is a hold pulse (the line held low for a while), a short release,
// then nine cells: a start cell held low and eight data bits, least significant first, the line
// released for a 1, and at the end the line released. The PC's cell and hold times come from counted
// busy loops, so they depend on its speed class and its clock. This receiver knows the four timings the
// speed classes give at the clocks they are meant for; it recognises the class by the length of the
// hold pulse, takes the PC's speed from it (loop counts scale with the clock), and then places every
// edge of the frame on the grid of cells, keeping its cell time in step with the edges it sees. An
// edge too far from a cell boundary means the sampler cannot tell the bits apart: the byte is lost and
// logged, as a real keyboard would lose it. Holding the line low for 10 ms or more resets the keyboard,
// as the PC BIOS does at power-on.
//
// Timing source: reference/pc-hardware.md, 8088 book values: LOOP taken 17 cycles, NOP 3, OUT DX,AL 8.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pc/cable.h"
#include "pc/time.h"

namespace glyph::device {

// The timing of one speed class over the clocks it is meant for: the machines a configuration gives
// that class (4 MHz and the 4.77 MHz PC for class 1, 6 and 8 MHz for classes 2 and 3, 10 to 28 MHz for
// class 4; the configuration file's clock values).
struct XtProfile {
    int speed_class;
    double slowest_mhz;
    double fastest_mhz;
    double hold_cycles;     // hold loop + the OUT that ends it
    double cell_cycles;     // cell wait + the OUT that starts the next cell
    double release_cycles;  // release wait + the OUT that ends it
    double longest_hold_us() const { return hold_cycles / slowest_mhz; }
    double shortest_hold_us() const { return hold_cycles / fastest_mhz; }
};

// The four profiles (speed classes 1..4; class 0 sends class 4's timing).
std::vector<XtProfile> const& xt_profiles();

// A hold pulse is taken for a speed class when it lies between the class's shortest and longest hold,
// or within this factor beyond them (the nearest class wins, by ratio). The factor covers machines
// between and beside the configured clocks (class 1 serves a 6 MHz machine too) and keeps class 1
// timing on an 8 MHz or faster machine out; it is the margin the keyboard's timer allows a hold pulse.
constexpr double kHoldTolerance = 1.6;
// How far a hold pulse of `hold_us` is from a profile, as a factor: 1 inside its span.
double hold_distance(XtProfile const& profile, double hold_us);
// An edge may lie this many cells from its cell boundary: every mid-cell sample then stays at least
// 0.2 cell away from an edge, the margin the keyboard's sampler needs to read the level.
constexpr double kEdgeTolerance = 0.3;
// Holding the clock low this long resets the keyboard (the BIOS holds it about 20 ms; reference).
constexpr Nanoseconds kResetHold = 10 * kMillisecond;

// Zeroed room for a number of trivially copyable values, taken from the system as it is first
// touched (a large calloc maps its pages only then): a table that may grow that far costs the process
// only the pages it uses. Aligned to a cache line.
template <typename T>
class ZeroedRoom {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 64);

public:
    ZeroedRoom() = default;
    explicit ZeroedRoom(std::size_t size) : raw_(std::calloc(size * sizeof(T) + 64, 1)), size_(size) {
        if (raw_ == nullptr) throw std::bad_alloc();
        data_ = reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(raw_) + 63) & ~std::uintptr_t{63});
    }
    ZeroedRoom(ZeroedRoom const& other) : ZeroedRoom(other.size_) {
        if (size_ > 0) std::memcpy(static_cast<void*>(data_), other.data_, size_ * sizeof(T));
    }
    ZeroedRoom(ZeroedRoom&& other) noexcept { swap(other); }
    ZeroedRoom& operator=(ZeroedRoom other) noexcept {
        swap(other);
        return *this;
    }
    ~ZeroedRoom() { std::free(raw_); }
    bool empty() const { return size_ == 0; }
    T* data() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    void swap(ZeroedRoom& other) noexcept {
        std::swap(raw_, other.raw_), std::swap(data_, other.data_), std::swap(size_, other.size_);
    }
    void* raw_ = nullptr;
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

class XtReceiver {
public:
    struct Result {
        std::optional<std::uint8_t> byte;  // a decoded byte
        bool reset = false;                // the line was held low long enough to reset the keyboard
        std::string error;                 // why a frame was lost
        Time time{};                       // when the byte (or the reset) was complete
    };

    // The line changed at `t`. Results come out in time order.
    void clock_line(Time t, cable::ClockLevel level, std::vector<Result>& out);
    // Changes in time order: the same as clock_line for each in turn. A PC at a steady clock sends the
    // same frame for the same byte, edge for edge, byte after byte: a frame that starts at rest is
    // looked up by its edges' offsets and levels, and what it did last time is done again, shifted
    // to its time.
    // A frame done again that gives a byte, and nothing else, is returned instead of put in `out`
    // (when `out` is empty): the common case without a result to make and take.
    struct DecodedByte {
        std::uint8_t value;
        Time time;
    };
    std::optional<DecodedByte> clock_edges(std::span<cable::ClockEdge const> edges, std::vector<Result>& out) {
        if (!edges.empty() && d_.state == State::Idle && !d_.quiet && edges.front().level == cable::ClockLevel::Low &&
            edges.size() <= kFrameEdges) {
            Replayed const replayed = replay_frame(edges, out);
            if (replayed.done == 1) return std::nullopt;
            if (replayed.done == 2) {
                if (out.empty()) return DecodedByte{replayed.value, Time{replayed.at}};
                out.push_back(Result{replayed.value, false, {}, Time{replayed.at}});
                return std::nullopt;
            }
        }
        clock_lines(edges, out);
        return std::nullopt;
    }
    // How many frames clock_edges did again from what it kept.
    std::uint64_t frames_done_again() const { return frames_done_again_; }
    // Time has reached `now`: a frame whose last cells are 1 ends without an edge.
    void advance(Time now, std::vector<Result>& out) {
        if (auto byte = advance_byte(now, out)) out.push_back(Result{byte->value, false, {}, byte->time});
    }
    // The same, a byte the frame gives returned instead of put in `out` (when `out` is empty).
    std::optional<DecodedByte> advance_byte(Time now, std::vector<Result>& out) {
        if (d_.state != State::Frame || !(static_cast<double>(now - d_.start) > frame_end_ns())) return std::nullopt;
        std::optional<DecodedByte> byte = finish_frame(out);
        if (byte && !out.empty()) {
            out.push_back(Result{byte->value, false, {}, byte->time});
            return std::nullopt;
        }
        return byte;
    }
    // advance() has nothing to do at any time up to this one: the last moment before an open frame ends
    // by time alone, or the end of time when no frame is open. Only clock_line() and advance() move it.
    Time idle_through() const;

private:
    enum class State : std::uint8_t { Idle, Hold, Gap, Frame };

    // clock_line for each edge in turn.
    void clock_lines(std::span<cable::ClockEdge const> edges, std::vector<Result>& out);
    void finish(std::vector<Result>& out) {
        if (auto byte = finish_frame(out)) out.push_back(Result{byte->value, false, {}, byte->time});
    }
    // finish, the byte of a frame that completes returned rather than put in `out` (a lost frame's
    // result goes there).
    std::optional<DecodedByte> finish_frame(std::vector<Result>& out);
    // `why` is made only while losses are reported (see lose()): pass a function that makes it.
    template <typename Why>
    [[gnu::noinline]] void lose(Time t, Why const& why, std::vector<Result>& out);
    double frame_end_ns() const { return (9.0 + kEdgeTolerance) * d_.current_cell_ns; }

    // Everything the decoding goes by; the times in it move together when a frame is done again at
    // another time (Decoding::shifted).
    struct Decoding {
        State state = State::Idle;
        Time hold_start{};
        Time gap_start{};
        Time start{};
        Time last_release{};
        double cell_ns = 0;          // from the hold pulse
        double current_cell_ns = 0;  // kept in step with the frame's edges
        bool quiet = false;
        int profile_class = 0;
        double hold_us = 0;
        // The frame as its edges are placed on the cell grid, one edge at a time: the last boundary
        // placed, the level after it, the cells known released, the time of the last edge. The first
        // edge that does not fit is kept (its offset from the start cell and its place on the grid);
        // the frame is lost with it when the frame completes.
        int boundary = 0;
        bool level_released = false;
        std::uint16_t cells = 0;
        Time end{};
        bool misplaced = false;
        double misplaced_at_ns = 0;
        double misplaced_position = 0;

        Decoding shifted(Nanoseconds by) const {
            Decoding d = *this;
            d.hold_start = hold_start + by, d.gap_start = gap_start + by, d.start = start + by;
            d.last_release = last_release + by, d.end = end + by;
            return d;
        }
    };
    Decoding d_;

    // A frame done before (clock_edges): its edges as offsets from the first, and what it left. Kept
    // only for a frame that started at rest (no frame open, losses reported) and opened with the line
    // going low, so that what the decoding goes by is only the edges themselves, and that either:
    //   - ended with its byte at its last edge: it leaves the receiver at rest, losses reported, the last
    //     release at that edge, and nothing else that is read before a new frame sets it; or
    //   - left its frame open with every edge in place: it leaves the decoding (open_afters_, its times
    //     as offsets from the first edge) with every field set by its own edges but the last release.
    // One cache line a frame: looking a frame up reads its set's tags (frame_tags_), then the line of
    // each way whose tag matches, and nothing else unless it was left open.
    // A PC whose cycle is not a whole number of nanoseconds sends each byte's frame with as many sets
    // of offsets as the rounding of its first edge's time has phases (3 at 24 MHz, 7 at 28, hundreds
    // at 4.77): the memo is four-way, in sets by the frame's key, each set putting out the frame used
    // longest ago, so that a few frames of one set do not keep putting each other out; it starts small
    // (a page fault costs as much as many frames looked up) and doubles its sets, keeping what it
    // holds, each time it has stored half as many frames as it has room for, up to kMostFrameSets.
    // What a frame left open is kept in a pool beside it. Both live in zeroed room for their most,
    // which costs the process only the pages they use (ZeroedRoom).
    static constexpr std::size_t kFrameEdges = 12;  // the most a frame has: hold, release, nine cells, release
    struct alignas(64) FrameMemo {
        std::uint8_t count = 0;  // 0: none kept
        bool byte = false;       // the frame ended at its last edge with this byte
        std::uint8_t value = 0;
        std::uint16_t levels = 0;
        std::uint16_t open = 0;  // a frame left open: 1 + its place in open_afters_
        std::uint32_t used = 0;  // the count of lookups when it was stored or found last
        std::array<std::uint32_t, kFrameEdges - 1> offsets{};
    };
    static constexpr std::size_t kFrameWays = 4;
    static constexpr std::size_t kFirstFrameSets = 256;
    static constexpr std::size_t kMostFrameSets = 2048;
    std::uint32_t frame_lookups_ = 0;
    ZeroedRoom<FrameMemo> memos_;  // kMostFrameSets sets, the first frame_entries_ memos in use
    // Beside each memo, a tag of its key (bits the set does not go by): a look-up reads the set's
    // tags, and a memo only where its tag matches (a tag matches an unused memo too: its count is 0).
    ZeroedRoom<std::uint16_t> frame_tags_;
    static std::uint16_t frame_tag(std::uint64_t key) { return static_cast<std::uint16_t>(key); }
    std::size_t frame_entries_ = 0;
    // A key's set: its top bits (the key is a product with an odd number, whose top bits depend on all).
    static_assert(std::has_single_bit(kFirstFrameSets) && std::has_single_bit(kMostFrameSets));
    unsigned frame_set_shift_ = 64 - std::countr_zero(kFirstFrameSets);
    FrameMemo* frame_set(std::uint64_t key) { return &memos_[(key >> frame_set_shift_) * kFrameWays]; }
    std::size_t frames_stored_ = 0;
    static std::uint64_t frame_key(std::size_t count, std::uint16_t levels, std::uint32_t const* offsets);
    // The key is a sum of each offset times a factor of its own (odd, from the digits of pi): the
    // products do not wait for each other, as a chain of products would.
    static constexpr std::array<std::uint64_t, kFrameEdges - 1> kFrameKeyFactors = {
        0x243F'6A88'85A3'08D3ULL, 0x1319'8A2E'0370'7345ULL, 0xA409'3822'299F'31D1ULL, 0x082E'FA98'EC4E'6C89ULL,
        0x4528'21E6'38D0'1377ULL, 0xBE54'66CF'34E9'0C6DULL, 0xC0AC'29B7'C97C'50DDULL, 0x3F84'D5B5'B547'0917ULL,
        0x9216'D5D9'8979'FB1BULL, 0xD131'0BA6'98DF'B5ADULL, 0x2FFD'72DB'D01A'DFB7ULL};
    void grow_frame_memos();
    void touch_frame_memos(std::size_t from, std::size_t count);
    ZeroedRoom<Decoding> open_afters_;  // room for one a memo, the first open_afters_used_ taken
    std::size_t open_afters_used_ = 0;
    std::vector<std::uint16_t> free_open_afters_;  // places in open_afters_ no memo holds
    std::uint64_t frames_done_again_ = 0;
    // Whether `edges` (a frame starting at rest) can be done from the memo; records it when it cannot.
    // `done` 0 when it could not, 1 when it did, 2 when it did and the frame gave the byte `value`,
    // complete at `at`. Returned in registers: a value written to memory in parts and read back
    // whole waits until the parts are written.
    struct Replayed {
        Nanoseconds at = 0;
        std::uint8_t value = 0;
        std::uint8_t done = 0;
    };
    Replayed replay_frame(std::span<cable::ClockEdge const> edges, std::vector<Result>& out);

    // The divisions of a hold pulse and of an edge's place on the grid, kept by what they were worked
    // out from: a PC at a steady clock sends the same hold and the same edge offsets byte after byte,
    // so each is worked out once and looked up after that, with the same values bit for bit.
    struct HoldReading {
        Nanoseconds held = std::numeric_limits<Nanoseconds>::min();  // none kept
        XtProfile const* best = nullptr;
        double distance = 0;
        double hold_us = 0;
        double cell_ns = 0;
    };
    HoldReading const& read_hold(Nanoseconds held);
    struct EdgeReading {
        Nanoseconds at = std::numeric_limits<Nanoseconds>::min();  // none kept
        std::uint64_t cell_bits = 0;
        double position = 0;
        long boundary = 0;
        double next_cell_ns = 0;  // the cell time after the edge
    };
    EdgeReading const& read_edge(Nanoseconds at, double cell_ns);
    static constexpr std::size_t kEdgeReadings = 64;
    HoldReading hold_reading_;
    std::array<EdgeReading, kEdgeReadings> edge_readings_{};
};

}  // namespace glyph::device
