// The virtual PC's motherboard: the processor's clock and interrupt flag, the chips on the I/O bus, and
// the keyboard connector.
//
// Port map (all other ports read 0xFF and ignore writes, as an empty bus does):
//   0x08        8237 command register (write) / status (read)
//   0x21        8259 interrupt mask
//   0x60        XT: 8255 port A, the keyboard byte; AT: 8042 data; Model 30: the keyboard byte
//   0x61        8255 port B; on XT-class machines bit 6 is the keyboard clock line
//   0x64        AT only: 8042 status (read) and command (write)
//   0x68, 0x6A  Model 30 only: the byte interface's data and status
// Which keyboard interface exists is the machine's (cable::Path): a program that drives a path the
// machine does not have gets what that machine's bus gives it, so nothing reaches the keyboard.
//
// Time moves only when the processor spends cycles (spend) or idles until a time (advance_to). Between
// the old and the new time, everything that happens by itself happens in time order: a byte finishes
// its frame and reaches the keyboard, the keyboard's next byte reaches a free receiver, and IRQ 1 runs
// the BIOS's keyboard handler while interrupts are enabled and the line is unmasked. The handler's
// cycles are added to the time the interrupted work takes, as they are on the real machine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "pc/cable.h"
#include "pc/hw/clock.h"
#include "pc/hw/dma_8237.h"
#include "pc/hw/kbc_8042.h"
#include "pc/hw/model30_port.h"
#include "pc/hw/pic_8259.h"
#include "pc/hw/ppi_8255.h"

namespace glyph::pc::hw {

// Where IRQ 1 goes: the BIOS's INT 09h handler. It must take the keyboard's byte (take_keyboard_byte).
class InterruptSink {
public:
    virtual ~InterruptSink() = default;
    virtual void keyboard_interrupt() = 0;
};

class Motherboard {
public:
    Motherboard(Processor processor, std::uint32_t clock_khz, cable::Path keyboard_interface);

    void attach_keyboard(cable::Keyboard* keyboard) {
        keyboard_ = keyboard;
        keyboard_idle_known_ = false;
        keyboard_counts_changes_ = keyboard != nullptr && keyboard->output_changes() != nullptr;
        output_changes_ = keyboard_counts_changes_ ? keyboard->output_changes() : &kNoChanges;
        seen_output_changes_ = *output_changes_;
        output_asked_ = false;
        keyboard_keeps_idle_ = keyboard != nullptr && keyboard->byte_calls_keep_idle();
        invalidate();
    }
    bool keyboard_attached() const { return keyboard_ != nullptr; }
    void set_interrupt_sink(InterruptSink* sink) {
        sink_ = sink;
        invalidate();
    }

    Clock const& clock() const { return clock_; }
    Costs const& costs() const { return clock_.costs(); }
    Time now() const { return clock_.now(); }
    cable::Path keyboard_interface() const { return interface_; }

    // The processor's port instructions, each with its cost.
    std::uint8_t port_in(std::uint16_t port) {
        // The 8259 mask inline: the XT link reads it before every byte it clocks out.
        if (port == kPicMaskPort) {
            spend(costs().port_in);
            std::uint8_t const value = pic_.mask();
            if (!next_.valid) run_until(clock_.cycles());
            return value;
        }
        // The 8042's and the Model-30 port's status inline: the link reads them before each byte.
        if (port == kKbcStatusPort && interface_ == cable::Path::At) {
            spend(costs().port_in);
            std::uint8_t const value = kbc_.status(clock_.now());
            if (!next_.valid) run_until(clock_.cycles());
            return value;
        }
        if (port == kModel30StatusPort && interface_ == cable::Path::Model30) {
            spend(costs().port_in);
            std::uint8_t const value = model30_status();
            if (!next_.valid) run_until(clock_.cycles());
            return value;
        }
        return other_port_in(port);
    }
    void port_out(std::uint16_t port, std::uint8_t value) {
        // Port B on the XT inline: an XT byte going out is 14 writes of it.
        if (port == kPortBPort && interface_ == cable::Path::Xt) {
            xt_port_b_out(value);
            return;
        }
        // The 8042's data port inline: the AT link writes it for every byte.
        if (port == kKeyboardDataPort && interface_ == cable::Path::At) {
            at_data_out(value);
            return;
        }
        other_port_out(port, value);
    }
    void disable_interrupts() {
        spend(costs().cli);
        interrupt_flag_ = false;
        // The flag moves the next event only through IRQ 1, which needs a byte waiting.
        if (interrupt_requested()) invalidate();
    }
    void enable_interrupts() {
        spend(costs().sti);
        interrupt_flag_ = true;
        if (interrupt_requested()) invalidate();
        // Nothing due now and nothing to tell the keyboard (what a spend ending now would find): done.
        if (clock_.cycles() < quiet_before_ && *output_changes_ == seen_output_changes_) return;
        run_until(clock_.cycles());
    }
    bool interrupts_enabled() const { return interrupt_flag_; }

    // The processor runs for `cycles`; what happens meanwhile happens in time order.
    void spend(Cycles cycles) {
        // Nothing due before the end: the common case, one comparison and the count.
        Cycles target = clock_.cycles() + cycles;
        if (target < quiet_before_ && *output_changes_ == seen_output_changes_) {
            clock_.set(target);
            return;
        }
        spend_until(target);
    }
    // Whether spending `cycles` now would only count them (nothing due before their end): so would
    // every spend of a part of them in a row.
    bool quiet_through(Cycles cycles) const {
        return clock_.cycles() + cycles < quiet_before_ && *output_changes_ == seen_output_changes_;
    }
    // spend(first), then spend(second), each only when not 0 (two counted waits in a row); with nothing
    // due before the end of both, one count.
    void spend_waits(Cycles first, Cycles second) {
        Cycles target = clock_.cycles() + first + second;
        if (target < quiet_before_ && *output_changes_ == seen_output_changes_) {
            clock_.set(target);
            return;
        }
        if (first > 0) spend(first);
        if (second > 0) spend(second);
    }
    // The processor idles until `t` (nothing when `t` has passed).
    void advance_to(Time t);
    // The earliest thing that will happen by itself, if any: a frame that ends, or a byte of the
    // keyboard that the receiver is free to take. A byte the receiver cannot take (interrupts off and a
    // byte already waiting) does not count: waiting for it would never end.
    std::optional<Time> next_event() const;
    // Whether next_event() is one that happens (false: only the time a keyboard that cannot know its next
    // byte wants to be told, cable::Keyboard::output_certain).
    bool next_event_certain() const {
        NextEvent const& p = pieces();
        if (p.interrupt || !p.keyboard_open) return true;
        return keyboard_->output_certain();
    }

    // For waits that poll: the first cycle at which anything can differ from now for a program that
    // keeps reading `port` (an event happens, or the port's value changes by itself), so that every read
    // that ends before it reads what the last one read. Nothing when that cannot be told (a port whose
    // reading changes something, the AT refresh toggle, an XT frame the keyboard may still end by itself):
    // then the wait reads on. `port` 0 asks only for the next event (memory and BIOS polls).
    std::optional<Cycles> quiet_until(std::uint16_t port) const {
        // Inline, the common look of a wait: the next event kept, and a second look would find what this
        // one finds (the receiver closed, or open to a keyboard that counts its changes, its count where
        // it stood, and no XT frame that may end by itself); a port whose reading does not change by
        // itself, or the Model-30 status with its handshake. Everything else as quiet_until_slow works
        // it out, which gives the same answer here.
        if (in_interrupt_ || !next_.valid || port == kPortBPort || port == kKeyboardDataPort)
            return quiet_until_slow(port);
        if (next_.keyboard_open) {
            if (!keyboard_counts_changes_ || keyboard_needs_time_ || *output_changes_ != seen_output_changes_)
                return quiet_until_slow(port);
        } else {
            seen_output_changes_ = *output_changes_;  // what pieces() does with the receiver closed
        }
        Cycles const now = clock_.cycles();
        Cycles bound = next_.cycle == kNever ? kNever : std::max(next_.cycle, now);
        if (port == kModel30StatusPort && interface_ == cable::Path::Model30 && model30_.sending() &&
            now < delivery_cycle_) {
            // Model30Port::next_status_change in cycles: the handshake drops, or the interface is ready.
            bound = std::min(bound,
                             model30_.taken() && now < model30_drop_cycle_ ? model30_drop_cycle_ : delivery_cycle_);
        }
        return bound;
    }
    // What a read of `port` that ends before quiet_until(port) gives, for a port whose reading only looks
    // and is worked out in cycles (the Model-30 port's status); nothing for the others. So a wait can
    // count its first quiet reads without making one.
    std::optional<std::uint8_t> status_held(std::uint16_t port) const {
        if (port == kModel30StatusPort && interface_ == cable::Path::Model30) return model30_status();
        return std::nullopt;
    }
    // The Model-30 byte going out, for the waits of its handshake on `port`, the status port: the cycles
    // at which the handshake drops and the frame ends (the next event). Nothing for another port, for a
    // byte nobody takes (its handshake never drops), where anything else can come first, inside the
    // handler, or when no byte goes out.
    struct Model30Frame {
        Cycles drop = 0;
        Cycles delivery = 0;
    };
    std::optional<Model30Frame> model30_frame(std::uint16_t port) const {
        if (port != kModel30StatusPort || interface_ != cable::Path::Model30 || in_interrupt_ || !next_.valid ||
            next_.interrupt || next_.keyboard_open || !model30_.sending() || !model30_.taken() ||
            next_.cycle != delivery_cycle_ || clock_.cycles() >= delivery_cycle_)
            return std::nullopt;
        return Model30Frame{model30_drop_cycle_, delivery_cycle_};
    }
    // port_in of the Model-30 status for the read in which the byte's frame ends (the handshake waits'
    // last read, Model30Frame::delivery within it): the frame's end handed to the keyboard at its cycle,
    // the keyboard's byte taken if due and the next event set as the run of events and its recompute make
    // them, in fewer looks; the keyboard is called at the same times, in the same order. Anything else as
    // port_in.
    std::uint8_t model30_frame_end_read();
    // Moves the clock to `cycles` where quiet_until said nothing happens before: a wait's skipped reads.
    void skip_to(Cycles cycles) { clock_.set(std::max(cycles, clock_.cycles())); }
    // A wait that only reads memory, in reads of `read` cycles each from now (at most `most` of them),
    // going straight from one event to the next (AT and Model 30): the reads before an event are counted,
    // the event is made at its cycle inside the read that reaches it, and that read ends as a spend of it
    // ends (with whatever else falls due in it). It goes on to the next event while no IRQ 1 handler has
    // run (only the handler changes memory), and stops at the read in which one ran, or where the next
    // event is not kept (or lies beyond the reads left), or on the XT. The reads made (0: none), and
    // whether a handler ran in the last of them; the clock stands at its end.
    struct EventReads {
        std::uint32_t reads = 0;
        bool handler_ran = false;
    };
    EventReads event_reads(Cycles read, std::uint32_t most);

    // Writes on the XT that only set chip registers while nothing is due (xt_quiet_run): the 8259 mask
    // and the 8237 command, and port B while it keeps the keyboard receiver held clear (bit 7 set) or
    // closes a free receiver without moving the clock line. With the receiver held clear no delivery
    // travels this path, no keyboard byte can come in and no IRQ 1 can come with the shift register
    // clear, so nothing happens by itself and the keyboard is asked nothing until the receiver opens;
    // before that, a free receiver has no byte waiting, so the mask moves nothing, and every step must
    // end before the next event. Such a run only counts cycles and collects the clock edges, and hands
    // them to the keyboard in one call at its end: the keyboard sees the calls the single writes make,
    // in their order, with their times.
    // The write that opens the receiver again (bit 7 clear, the clock line as it was) is made as a
    // single write is, with the next event worked out with the keyboard, and the run goes on after it.
    // The run takes the steps from the first (each with `port`, `value`, `loops` and `nops`: the OUT,
    // then that many LOOPs taken and NOPs) as long as they are such writes. Returns how many it took:
    // 0 when it could not start (in the handler, on another path, with a byte waiting).
    template <typename Step>
    std::size_t xt_quiet_run(std::span<Step const> steps, Cycles loop_taken, Cycles nop) {
        if (interface_ != cable::Path::Xt || in_interrupt_) return 0;
        Step const* step = steps.data();
        Step const* const end = step + steps.size();
        Cycles const out = costs().port_out;
        auto wait_of = [&](Step const& s) { return out + s.loops * loop_taken + s.nops * nop; };
        for (;;) {
            Cycles cycles = clock_.cycles();
            std::uint8_t port_b = ppi_.port_b();
            if ((port_b & Ppi8255::kClearKeyboard) == 0) {
                // A free receiver: every step must end before the next event, up to the write that
                // closes it.
                if (!ppi_.receiver_free() || *output_changes_ != seen_output_changes_) break;
                bool closed = false;
                for (; step != end && !closed; ++step) {
                    Cycles const after = cycles + wait_of(*step);
                    if (after >= quiet_before_) break;
                    if (step->port == kPicMaskPort) {
                        pic_.set_mask(step->value);
                    } else if (step->port == kDmaCommandPort) {
                        dma_.set_command(step->value);
                    } else if (step->port == kPortBPort && (step->value & Ppi8255::kClearKeyboard) != 0 &&
                               ((port_b ^ step->value) & Ppi8255::kClockLineReleased) == 0) {
                        // The write that closes it: the next event is then the closed receiver's, none.
                        port_b = step->value;
                        next_ = NextEvent{.valid = true};
                        quiet_before_ = kNever;
                        closed = true;
                    } else {
                        break;
                    }
                    cycles = after;
                }
                if (!closed) {
                    clock_.set(cycles);
                    break;
                }
            } else if (next_event_cycle() != kNever) {
                break;
            }
            // Held clear, in chunks of at most a buffer of edges, each chunk with the clock's conversion
            // and the chip registers as local values (a whole number of nanoseconds a cycle, the common
            // case, is one multiplication).
            HeldClear<Step> run{step, cycles, port_b, pic_.mask(), dma_.command(), false};
            while (!run.stopped && run.step != end) {
                Step const* const limit =
                    end - run.step > std::ptrdiff_t{kHeldClearEdges} ? run.step + kHeldClearEdges : end;
                std::size_t edges = 0;
                if (clock_.whole_nanoseconds()) {
                    auto const ns = clock_.nanoseconds_a_cycle();
                    edges = held_clear_chunk(run, limit, held_clear_edges_.data(), out, loop_taken, nop,
                                             [ns](Cycles c) { return Time{static_cast<Nanoseconds>(c * ns)}; });
                } else if (run.cycles < clock_.product_below() - kChunkCyclesAtMost) {
                    // Every time of the chunk in the range of one product and one division (a chunk's
                    // steps add at most kChunkCyclesAtMost cycles).
                    edges = held_clear_chunk(run, limit, held_clear_edges_.data(), out, loop_taken, nop,
                                             [clock = clock_](Cycles c) { return clock.time_of_below_product(c); });
                } else {
                    edges = held_clear_chunk(run, limit, held_clear_edges_.data(), out, loop_taken, nop,
                                             [clock = clock_](Cycles c) { return clock.time_of(c); });
                }
                hand_over_held_clear_edges(edges);
            }
            step = run.step, cycles = run.cycles, port_b = run.port_b;
            pic_.set_mask(run.mask);
            dma_.set_command(run.dma);
            static_assert(Ppi8255::kClockLineReleased == 1 << 6 &&
                          static_cast<int>(cable::ClockLevel::Released) == 1);
            ppi_.write_port_b(port_b);
            clock_.set(cycles);
            // The write that opens the receiver again (bit 7 clear, the clock line as it was) is made
            // as a single write is, its next event worked out with the keyboard; then the run goes on.
            if (step == end || step->port != kPortBPort ||
                ((port_b ^ step->value) & Ppi8255::kClockLineReleased) != 0)
                break;
            xt_open_receiver(step->value);
            spend_waits(step->loops * loop_taken, step->nops * nop);
            ++step;
        }
        return static_cast<std::size_t>(step - steps.data());
    }

    // For the INT 09h handler: the byte at the keyboard port, read as the handler reads it, and the
    // receiver freed (XT: the pulse on port B bit 7; AT and Model 30: the read of port 0x60 itself).
    std::uint8_t take_keyboard_byte();

    Ppi8255 const& ppi() const { return ppi_; }
    Pic8259 const& pic() const { return pic_; }
    Dma8237 const& dma() const { return dma_; }
    // The 8042 itself, for its faults (set_stuck_input_buffer); bytes for the keyboard go through
    // port_out, which notes the cycle at which their frame ends.
    Kbc8042& kbc() {
        invalidate();
        return kbc_;
    }

    // An XT frame the keyboard may still end by itself (its last cells released, no edge at its end)
    // lasts at most ten cells of the slowest timing the keyboard accepts, well under a millisecond.
    // For this long after each edge of the clock line the PC tells the keyboard the time at every step.
    static constexpr Nanoseconds kXtSelfTimedWindow = 2 * kMillisecond;

private:
    std::optional<Cycles> quiet_until_slow(std::uint16_t port) const;
    // The ports the board decodes (the list at the top).
    static constexpr std::uint16_t kDmaCommandPort = 0x08;
    static constexpr std::uint16_t kPicMaskPort = 0x21;
    static constexpr std::uint16_t kKeyboardDataPort = 0x60;
    static constexpr std::uint16_t kPortBPort = 0x61;
    static constexpr std::uint16_t kKbcStatusPort = 0x64;
    static constexpr std::uint16_t kModel30DataPort = 0x68;
    static constexpr std::uint16_t kModel30StatusPort = 0x6A;
    // A held-clear run's place and what it has set so far.
    template <typename Step>
    struct HeldClear {
        Step const* step;
        Cycles cycles;
        std::uint8_t port_b, mask, dma;
        bool stopped;  // at a step that is not part of the run
    };
    // The run's steps up to `limit`, their edges written to `edges` (returns how many): every value is
    // a local one, so that writing an edge makes the compiler read nothing again.
    template <typename Step, typename TimeOf>
    static std::size_t held_clear_chunk(HeldClear<Step>& run, Step const* const limit, cable::ClockEdge* const edges,
                                        Cycles const out, Cycles const loop_taken, Cycles const nop,
                                        TimeOf const time_of) {
        Step const* step = run.step;
        Cycles cycles = run.cycles;
        std::uint8_t port_b = run.port_b;
        cable::ClockEdge* edge = edges;
        // The mask and the DMA command are written where they are kept (rarely, and never read in the
        // loop): as values of the loop they would leave too few registers for the rest.
#pragma GCC unroll 4
        for (; step != limit; ++step) {
            Step const s = *step;
            if (s.port == kPortBPort && (s.value & Ppi8255::kClearKeyboard) != 0) [[likely]] {
                // Written at every step and counted only at an edge: whether a data bit moves the line
                // cannot be foreseen, and a branch on it would be guessed wrong half the time.
                *edge = cable::ClockEdge{time_of(cycles + out), static_cast<cable::ClockLevel>((s.value >> 6) & 1)};
                edge += ((port_b ^ s.value) >> 6) & 1;
                port_b = s.value;
            } else if (s.port == kPicMaskPort) {
                run.mask = s.value;
            } else if (s.port == kDmaCommandPort) {
                run.dma = s.value;
            } else {
                run.stopped = true;
                break;
            }
            cycles += out + s.loops * loop_taken + s.nops * nop;
        }
        run.step = step, run.cycles = cycles, run.port_b = port_b;
        return static_cast<std::size_t>(edge - edges);
    }
    void xt_port_b_out(std::uint8_t value) {
        spend(costs().port_out);
        bool was_free = ppi_.receiver_free();
        bool clock_changed = ppi_.write_port_b(value);
        if (clock_changed && keyboard_ != nullptr) xt_clock_edge(was_free);
        // The clock edges of a byte going out keep the receiver held clear: nothing to recompute.
        if (ppi_.receiver_free() != was_free) invalidate();
        if (!next_.valid) run_until(clock_.cycles());
    }
    // The keyboard clock line changed (XT): the keyboard sees the edge.
    void xt_clock_edge(bool was_free);
    // xt_port_b_out for a write that ends a held-clear run, the clock line as it was: the next event
    // worked out as recompute works it out for the XT, in one place.
    void xt_open_receiver(std::uint8_t value);
    void other_port_out(std::uint16_t port, std::uint8_t value);
    // A byte written to the 8042's data port (OUT 60h on the AT).
    void at_data_out(std::uint8_t value) {
        spend(costs().port_out);
        bool const was_sending = kbc_.next_delivery_ns() != kNoTime;
        Time const now = clock_.now();
        kbc_.write_data(now, value);
        if (!was_sending && kbc_.next_delivery_ns() != kNoTime) {
            delivery_cycle_ = cycle_after(now, kAtFrame, frame_cycles_);
            frame_started<cable::Path::At>();
        } else {
            invalidate();
        }
        if (!next_.valid) run_until(clock_.cycles());
    }
    // A byte for the keyboard started its frame at this write (AT, Model 30), delivery_cycle_ its end:
    // the next event set as recompute sets it, without the recompute. With a frame going out the
    // receiver waits for its end, so the next event is that end (after the write's cycle), unless IRQ 1
    // can come now.
    template <cable::Path P>
    void frame_started() {
        if (in_interrupt_ || interrupt_deliverable_on<P>()) {
            invalidate();
            return;
        }
        next_ = NextEvent{.valid = true,
                          .interrupt = false,
                          .keyboard_open = false,
                          .at = next_delivery_on<P>(),
                          .cycle = delivery_cycle_};
        seen_output_changes_ = *output_changes_;
        quiet_before_ = delivery_cycle_;
    }
    std::uint8_t other_port_in(std::uint16_t port);  // every port but the mask

    // The next event, kept until something that can move it happens: a port write, a read that empties
    // a receiver, a delivery, a change of the interrupt flag or mask, a byte taken from the keyboard, a
    // keyboard attached. The keyboard's own queue is another device's (a test or a tool may queue a key
    // there between two steps of a program): while the receiver is open for it, it is asked again at
    // every step at which its count of changes moved (at every step, for a keyboard that keeps none),
    // and its answer turned into a cycle only when it changed. The event is the earliest candidate,
    // but never before now.
    static constexpr Cycles kNever = ~Cycles{0};
    // Times kept as plain nanoseconds, kNoTime for none: an optional<Time> stored and read back whole
    // costs a stall at every step.
    static constexpr Nanoseconds kNoTime = std::numeric_limits<Nanoseconds>::max();
    static Nanoseconds ns_of(std::optional<Time> t) { return t ? t->ns : kNoTime; }
    static_assert(Kbc8042::kNoDelivery == kNoTime && Model30Port::kNoDelivery == kNoTime);
    struct NextEvent {
        bool valid = false;
        bool interrupt = false;      // IRQ 1 can be delivered now
        bool keyboard_open = false;  // the receiver is free to take the keyboard's next byte
        Nanoseconds at = kNoTime;    // the frame's end, or (receiver open) the keyboard's next byte
        Cycles cycle = kNever;       // the same as a cycle, 0 for the interrupt
    };
    void invalidate() {
        next_.valid = false;
        quiet_before_ = 0;
    }
    NextEvent const& pieces() const {
        if (!next_.valid) {
            recompute();  // which asked the keyboard just now
            return next_;
        }
        if (next_.keyboard_open) {
            bool moved = keyboard_needs_time_ && tell_keyboard_time();
            if (!keyboard_counts_changes_ || *output_changes_ != seen_output_changes_) {
                Nanoseconds out = keyboard_output();
                if (out != next_.at) {
                    next_.at = out;
                    next_.cycle = next_.interrupt ? 0 : out != kNoTime ? clock_.cycle_at(Time{out}) : kNever;
                    moved = true;
                }
            }
            if (moved) update_quiet_before();
        } else {
            seen_output_changes_ = *output_changes_;  // not asked while the receiver is closed
        }
        return next_;
    }
    // Does what is due at the current time: whether anything happened, and the cycles an interrupt
    // handler took.
    struct Progress {
        bool made = false;
        Cycles handler_cycles = 0;
    };
    // IRQ 1 taken: the keyboard's interrupt handler run (time stands still in it). Returns the cycles the
    // interrupt and the handler's body cost, which the caller charges.
    Cycles run_keyboard_handler() {
        in_interrupt_ = true;
        quiet_before_ = 0;
        sink_->keyboard_interrupt();
        ++handlers_run_;
        in_interrupt_ = false;
        invalidate();
        return costs().interrupt + costs().keyboard_irq_body;
    }
    void recompute() const;
    // recompute, handle_due_events and run_until with the path known at compile time (no switch on the
    // interface at each of their looks); the plain ones dispatch to them.
    template <cable::Path P>
    void recompute_on() const;
    template <cable::Path P>
    Progress handle_due_events_on();
    template <cable::Path P>
    void run_until_on(Cycles target);
    template <cable::Path P>
    EventReads event_reads_on(Cycles read, std::uint32_t most);
    // One event of an AT byte's exchange in event_reads, where nothing else can come between its events:
    // the frame's end of the only byte going out, handed to the keyboard, or the keyboard's answer at
    // its output time, taken into the free receiver, with IRQ 1 and the handler. Made as
    // handle_due_events_on<At> makes it, with what its recompute then finds where no byte was taken (the
    // keyboard's next byte with the receiver open), in fewer looks: the keyboard is called at the same
    // times, in the same order. False, with nothing done, for any other event.
    bool at_exchange_event(Progress& progress);
    // The next event as recompute_on<At> and recompute_on<Model30> set it with nothing going out, no byte
    // waiting and the receiver open to a keyboard that counts its changes and is never told the time by step.
    void receiver_open_next();
    // How many times IRQ 1 has run the handler (event_reads: whether it ran in a read).
    std::uint64_t handlers_run_ = 0;
    // The keyboard's next byte: asked, unless its count of changes stands where it stood when it was
    // asked last (then the answer is the same).
    Nanoseconds keyboard_output() const {
        seen_output_changes_ = *output_changes_;
        return asked_keyboard_output();
    }
    // The same answer, without marking the count as seen (for a look that does not update next_).
    Nanoseconds asked_keyboard_output() const {
        if (output_asked_ && asked_output_changes_ == *output_changes_) return asked_output_;
        asked_output_ = ns_of(keyboard_->next_output_time());
        asked_output_changes_ = *output_changes_;
        output_asked_ = keyboard_counts_changes_;
        return asked_output_;
    }
    // Where an XT frame may still end by itself, the keyboard is told the time at every step while the
    // receiver is open (left out up to its timer, where it changes nothing). Whether it was told or
    // the watch ran out.
    bool tell_keyboard_time() const;
    // quiet_before_ from next_ and, while the receiver is open, the keyboard's timer.
    void update_quiet_before() const;
    // The chips of path P; the plain forms below switch on the machine's path.
    template <cable::Path P>
    bool receiver_open_on() const {
        if constexpr (P == cable::Path::Xt) return ppi_.receiver_free();
        else if constexpr (P == cable::Path::At) return kbc_.receiver_open();
        else return model30_.receiver_open();
    }
    template <cable::Path P>
    bool receiver_free_on(Time now) const {
        if constexpr (P == cable::Path::Xt) return ppi_.receiver_free();
        else if constexpr (P == cable::Path::At) return kbc_.receiver_free(now);
        else return model30_.receiver_free(now);
    }
    template <cable::Path P>
    bool interrupt_requested_on() const {
        if constexpr (P == cable::Path::Xt) return ppi_.full();
        else if constexpr (P == cable::Path::At) return kbc_.interrupt_requested();
        else return model30_.interrupt_requested();
    }
    template <cable::Path P>
    Nanoseconds next_delivery_on() const {
        if constexpr (P == cable::Path::Xt) return kNoTime;
        else if constexpr (P == cable::Path::At) return kbc_.next_delivery_ns();
        else return model30_.next_delivery_ns();
    }
    template <cable::Path P>
    void receive_on(std::uint8_t byte) {
        if constexpr (P == cable::Path::Xt) ppi_.receive(byte);
        else if constexpr (P == cable::Path::At) kbc_.receive(byte);
        else model30_.receive(byte);
    }
    template <cable::Path P>
    bool interrupt_deliverable_on() const {
        return sink_ != nullptr && !in_interrupt_ && interrupt_flag_ && !pic_.masked(Pic8259::kKeyboardIrq) &&
               interrupt_requested_on<P>();
    }
    // f.template operator()<P>() for the machine's path P.
    template <typename F>
    decltype(auto) on_path(F&& f) const {
        switch (interface_) {
            case cable::Path::Xt: return f.template operator()<cable::Path::Xt>();
            case cable::Path::At: return f.template operator()<cable::Path::At>();
            case cable::Path::Model30: break;
        }
        return f.template operator()<cable::Path::Model30>();
    }
    bool receiver_open() const {
        return on_path([this]<cable::Path P>() { return receiver_open_on<P>(); });
    }

    void run_until(Cycles target);
    void spend_until(Cycles target);
    // The keyboard's timer (cable::Keyboard::idle_through), asked again after each call that may move it.
    Time keyboard_idle_through() const {
        if (!keyboard_idle_known_) {
            keyboard_idle_ = keyboard_->idle_through();
            keyboard_idle_known_ = true;
            keyboard_idle_stays_ =
                keyboard_keeps_idle_ && keyboard_idle_.ns == std::numeric_limits<Nanoseconds>::max();
        }
        return keyboard_idle_;
    }
    // The keyboard told the time `now`, unless that lies within its timer, where telling it changes
    // nothing. Whether it was told.
    bool tell_keyboard_if_due(Time now) const;
    // At a step where the keyboard is told the time, whether telling it would do anything: it has
    // something to do by time, or the watch after the last edge runs out.
    bool telling_time_counts(Time now) const { return now > keyboard_idle_through() || now >= xt_watch_until_; }
    // kNever when nothing will happen by itself.
    Cycles next_event_cycle() const {
        Cycles at = pieces().cycle;
        return at == kNever ? kNever : std::max(at, clock_.cycles());
    }
    Progress handle_due_events();
    bool interrupt_requested() const {
        return on_path([this]<cable::Path P>() { return interrupt_requested_on<P>(); });
    }
    bool interrupt_deliverable() const {
        return on_path([this]<cable::Path P>() { return interrupt_deliverable_on<P>(); });
    }
    // When the byte going out reaches the keyboard (kNoTime: none goes out).
    Nanoseconds next_delivery() const {
        return on_path([this]<cable::Path P>() { return next_delivery_on<P>(); });
    }

    Clock clock_;
    cable::Path interface_;
    cable::Keyboard* keyboard_ = nullptr;
    InterruptSink* sink_ = nullptr;
    bool interrupt_flag_ = true;
    bool in_interrupt_ = false;
    mutable NextEvent next_;
    // The byte going out (AT, Model 30): the first cycle at which its frame ends, and on the Model 30
    // at which its handshake drops (Clock::cycle_at of the chip's times, worked out when the frame
    // starts). A time reached is the cycle reached: time_of(c) >= t exactly when c >= cycle_at(t).
    Cycles delivery_cycle_ = 0;
    Cycles model30_drop_cycle_ = 0;
    // With a whole number of nanoseconds a cycle (n), a frame that starts at the current cycle c (at
    // c * n ns) ends at cycle c + ceil(kAtFrame / n) and its handshake drops at c + ceil(hold / n);
    // 0 for a clock whose cycles are not whole nanoseconds.
    Cycles frame_cycles_ = 0;
    Cycles hold_cycles_ = 0;
    // The first cycle at or after `t`, for a time `after` nanoseconds from the current cycle.
    Cycles cycle_after(Time now, Nanoseconds after, Cycles whole) const {
        return whole != 0 ? clock_.cycles() + whole : clock_.cycle_at(now + after);
    }
    // Model30Port::status at the current cycle, from those cycles.
    std::uint8_t model30_status() const {
        std::uint8_t status = Model30Port::kHandshake;
        Cycles const now = clock_.cycles();
        if (!model30_.sending() || delivery_cycle_ <= now) return status | Model30Port::kReady;
        if (model30_.taken() && now >= model30_drop_cycle_)
            status &= static_cast<std::uint8_t>(~Model30Port::kHandshake);
        return status;
    }
    // A spend that ends before this cycle (while the keyboard's count of changes stands) has nothing to
    // do but count: the next event's cycle and, while an XT frame may end by itself, the first cycle at
    // which telling the keyboard the time counts; 0 while the next event is not kept, inside the
    // interrupt handler, and with the receiver open to a keyboard that keeps no count.
    mutable Cycles quiet_before_ = 0;
    mutable Time keyboard_idle_{};
    mutable bool keyboard_idle_known_ = false;
    // cable::Keyboard::byte_calls_keep_idle of the keyboard attached.
    bool keyboard_keeps_idle_ = false;
    // After a byte given to the keyboard or taken from it (AT, Model 30): its timer is asked again,
    // unless it stood at the end of time with a keyboard whose byte calls leave it there.
    void byte_call_made() { keyboard_idle_known_ = keyboard_idle_known_ && keyboard_idle_stays_; }
    // Whether the timer last asked stands through such calls (worked out when it is asked).
    mutable bool keyboard_idle_stays_ = false;
    // The keyboard's count of changes to its next output time and the value at which it was asked last.
    static constexpr std::uint64_t kNoChanges = 0;
    bool keyboard_counts_changes_ = false;
    std::uint64_t const* output_changes_ = &kNoChanges;
    mutable std::uint64_t seen_output_changes_ = 0;
    // The keyboard's last answer to next_output_time() and its count then (output_asked_: kept).
    mutable bool output_asked_ = false;
    mutable std::uint64_t asked_output_changes_ = 0;
    mutable Nanoseconds asked_output_ = kNoTime;
    // An edge of the XT clock line came; until xt_watch_until_ has passed and the keyboard has been told
    // so, it may end a frame by time alone.
    mutable bool keyboard_needs_time_ = false;
    Time xt_watch_until_{};
    // The cycle at which the watch runs out, worked out once for each last edge.
    Cycles xt_watch_cycle_ = 0;
    // Hands the first `count` edges of a run to the keyboard.
    void hand_over_held_clear_edges(std::size_t count);
    // The clock edges of a run of held-clear writes, not yet handed to the keyboard.
    static constexpr std::size_t kHeldClearEdges = 32;
    // What a chunk's steps can add to the clock: each an OUT and up to 65,535 LOOPs and NOPs, well
    // under 2^40 cycles for a chunk on any processor.
    static constexpr Cycles kChunkCyclesAtMost = Cycles{1} << 40;
    std::array<cable::ClockEdge, kHeldClearEdges> held_clear_edges_{};
    Ppi8255 ppi_;
    Pic8259 pic_;
    Dma8237 dma_;
    Kbc8042 kbc_;
    Model30Port model30_;
};

}  // namespace glyph::pc::hw
