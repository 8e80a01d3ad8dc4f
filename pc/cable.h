// The keyboard cable: the one seam between the virtual PC's hardware and the keyboard.
//
// The PC side drives what a real PC drives on its keyboard connector, on the path its keyboard
// interface has:
//   - XT class: the level of the clock line over time (port B of the 8255, bit 6), nothing else;
//   - AT class: whole bytes leaving the 8042 (the 8042 models how long a frame takes and stamps the
//     byte with the time its last bit reaches the keyboard);
//   - class 3: whole bytes written through the byte interface at port 0x68, stamped likewise.
// The keyboard side answers only with bytes towards the PC (scan codes, and on the AT path the
// keyboard's ACK 0xFA and RESEND 0xFE), each at a virtual time the keyboard chooses.
//
// Bytes towards the PC are scan code set 1, as the PC reads them from its keyboard port (on an AT the
// 8042 translates set 2 to set 1; the cable carries the translated bytes).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "pc/time.h"

namespace glyph::cable {

// Level of the keyboard clock line as the PC drives it on the XT path.
enum class ClockLevel : std::uint8_t { Low = 0, Released = 1 };

// One change of the XT clock line: the level the PC drove it to and when.
struct ClockEdge {
    Time t;
    ClockLevel level;
};

// Which of the PC's keyboard interfaces a byte travelled through.
enum class Path : std::uint8_t { Xt, At, Model30 };

// The keyboard end of the cable, implemented by the (emulated) keyboard.
class Keyboard {
public:
    virtual ~Keyboard() = default;

    // XT path: the PC drove the clock line to `level` at time `t`. Calls come in time order.
    virtual void clock_line(Time t, ClockLevel level) = 0;
    // XT path: several changes in time order, handed over together because the PC asked the keyboard
    // nothing in between (the same as clock_line for each in turn, which the default does).
    virtual void clock_edges(std::span<ClockEdge const> edges) {
        for (ClockEdge const& edge : edges) clock_line(edge.t, edge.level);
    }

    // AT or class-3 path: a byte from the PC has fully arrived at time `t`.
    virtual void receive_byte(Time t, Path path, std::uint8_t byte) = 0;

    // Time has reached `now`. The PC calls this whenever its clock moved, before next_output_time():
    // on the XT path a frame ending in 1-cells has no clock edge at its end, and a keyboard sees that
    // end only because its own timer runs out.
    virtual void advance(Time now) { (void)now; }

    // The keyboard's own timer: advance() has nothing to do at any time up to and including this one (an
    // XT frame still open ends by time alone only after it), so the PC may leave it out at the steps
    // until then. It moves only with the PC's calls into the keyboard. The default, the earliest time
    // there is, asks for advance() at every step.
    virtual Time idle_through() const { return Time{std::numeric_limits<Nanoseconds>::min()}; }

    // The time of the next byte the keyboard sends towards the PC, if it has one. The PC calls this
    // whenever its clock moved and takes every byte whose time has come (and may take it later than
    // that time, when its own receiver is busy or inhibited: the keyboard then waits, as a real
    // keyboard waits while the clock line is held).
    virtual std::optional<Time> next_output_time() = 0;

    // Take the next byte towards the PC at time `now` (not before its output time). Only called when
    // next_output_time() has a value. A keyboard that paces its bytes counts the gap to its next byte
    // from `now`.
    virtual std::uint8_t take_output(Time now) = 0;

    // Whether receive_byte() and take_output() leave an idle_through() of the end of time as it stands
    // (only the XT path's clock_line() and clock_edges() start what ends by time), so that the PC need
    // not ask for the timer again after them while it stands there. False by default: it asks.
    virtual bool byte_calls_keep_idle() const { return false; }

    // Whether next_output_time() is a byte the keyboard will send (true, the emulated keyboard) or only
    // the time at which it wants to be told the time again (a real keyboard's port, which cannot know its
    // next byte in advance). A read waiting for the user whose input has ended waits only for the first.
    virtual bool output_certain() const { return true; }

    // A count that moves whenever next_output_time() may answer differently, for a PC that asks only
    // then rather than at every step (a test or a tool may queue a key between two steps of a program).
    // Null when the keyboard keeps none: the PC asks at every step.
    std::uint64_t const* output_changes() const { return output_changes_; }

protected:
    // The keyboard's count (it lives as long as the keyboard), or another keyboard's that this one
    // passes on.
    void keep_output_changes(std::uint64_t const* count) { output_changes_ = count; }

private:
    std::uint64_t const* output_changes_ = nullptr;
};

}  // namespace glyph::cable
