// The motherboard: port decoding, the interrupt flag, and time moving with its events in order.
#include "pc/hw/motherboard.h"

#include <algorithm>
#include <limits>

namespace glyph::pc::hw {

namespace {

constexpr std::uint8_t kOpenBus = 0xFF;

// On AT-class machines port 0x61 bit 4 toggles with every memory refresh cycle, one per 15.085 us
// (IBM PC AT Technical Reference, system board: refresh request from timer 1 channel every 15.085 us).
constexpr Nanoseconds kRefreshPeriod = 15'085;
constexpr std::uint8_t kRefreshToggle = 0b0001'0000;

// Tells the keyboard that time has reached `now`, so that it can finish what only time ends (an XT
// frame whose last cells are 1s ends without a clock edge). Only when the cable has that call.
template <typename Keyboard>
void tell_time(Keyboard* keyboard, Time now) {
    if constexpr (requires(Keyboard & k) { k.advance(now); }) keyboard->advance(now);
}

}  // namespace

inline bool Motherboard::tell_keyboard_if_due(Time now) const {
    if (now <= keyboard_idle_through()) return false;
    tell_time(keyboard_, now);
    keyboard_idle_known_ = false;
    return true;
}

Motherboard::Motherboard(Processor processor, std::uint32_t clock_khz, cable::Path keyboard_interface)
    : clock_(processor, clock_khz), interface_(keyboard_interface) {
    if (clock_.whole_nanoseconds()) {
        auto const n = static_cast<Nanoseconds>(clock_.nanoseconds_a_cycle());
        frame_cycles_ = static_cast<Cycles>((kAtFrame + n - 1) / n);
        hold_cycles_ = static_cast<Cycles>((kRequestToSendHold + n - 1) / n);
    }
}

std::uint8_t Motherboard::other_port_in(std::uint16_t port) {
    spend(costs().port_in);
    std::uint8_t value = kOpenBus;
    switch (port) {
        case kDmaCommandPort: value = dma_.status(); break;
        case kPortBPort:
            if (interface_ == cable::Path::Xt) {
                value = ppi_.port_b();
            } else {
                value = ppi_.port_b() & 0x0F;
                if ((clock_.now().ns / kRefreshPeriod) & 1) value |= kRefreshToggle;
            }
            break;
        case kKeyboardDataPort:
            switch (interface_) {
                case cable::Path::Xt: value = ppi_.port_a(); break;
                case cable::Path::At:
                    value = kbc_.read_data();
                    invalidate();
                    break;
                case cable::Path::Model30:
                    value = model30_.read_received();
                    invalidate();
                    break;
            }
            break;
        case kKbcStatusPort:
            if (interface_ == cable::Path::At) value = kbc_.status(clock_.now());
            break;
        case kModel30DataPort:
            if (interface_ == cable::Path::Model30) value = model30_.last_written();
            break;
        case kModel30StatusPort:
            if (interface_ == cable::Path::Model30) value = model30_status();
            break;
        default: break;
    }
    // A read of the data port may have freed the receiver for the keyboard's next byte. Nothing else
    // can be due now: the spend above went through everything up to now, and where the keyboard is
    // told the time at every step it was told this time last.
    if (!next_.valid) run_until(clock_.cycles());
    return value;
}

void Motherboard::xt_clock_edge(bool was_free) {
    Time now = clock_.now();
    keyboard_->clock_line(now, ppi_.clock_released() ? cable::ClockLevel::Released : cable::ClockLevel::Low);
    keyboard_idle_known_ = false;
    keyboard_needs_time_ = true;
    xt_watch_until_ = now + kXtSelfTimedWindow;
    xt_watch_cycle_ = clock_.cycle_at(xt_watch_until_);
    // With the receiver open the keyboard may now send sooner.
    if (was_free) invalidate();
}

void Motherboard::xt_open_receiver(std::uint8_t value) {
    Cycles const target = clock_.cycles() + costs().port_out;
    // The common case: nothing due during the write's cycles, a keyboard that counts its changes, and
    // no byte waiting (the write frees the receiver). Anything else as a single write.
    if (!(target < quiet_before_ && *output_changes_ == seen_output_changes_) || in_interrupt_ ||
        keyboard_ == nullptr || !keyboard_counts_changes_ || ppi_.full() || !ppi_.clock_released() ||
        (value & Ppi8255::kClearKeyboard) != 0) {
        xt_port_b_out(value);
        return;
    }
    clock_.set(target);
    ppi_.write_port_b(value);
    // recompute with the receiver free: no delivery on the XT, no IRQ 1 without a byte waiting, the
    // keyboard told the time where it may end a frame by itself, and then asked for its next byte.
    Time const now = clock_.now();
    if (keyboard_needs_time_) {
        (void)tell_keyboard_if_due(now);
        if (now >= xt_watch_until_) keyboard_needs_time_ = false;
    }
    Nanoseconds const at = keyboard_output();
    Cycles const cycle = at == kNoTime ? kNever : clock_.cycle_at(Time{at});
    next_ = NextEvent{.valid = true, .interrupt = false, .keyboard_open = true, .at = at, .cycle = cycle};
    // update_quiet_before with the receiver open to a keyboard that counts its changes.
    quiet_before_ = cycle;
    if (keyboard_needs_time_) {
        Time const idle = keyboard_idle_through();
        if (idle.ns < std::numeric_limits<Nanoseconds>::max())
            quiet_before_ = std::min(quiet_before_, clock_.cycle_at(idle + 1));
        quiet_before_ = std::min(quiet_before_, xt_watch_cycle_);
    }
    // run_until(now): its first look finds this event; only one due now is more than a look.
    if (cycle != kNever && cycle <= clock_.cycles()) run_until(clock_.cycles());
}

void Motherboard::hand_over_held_clear_edges(std::size_t count) {
    if (count == 0 || keyboard_ == nullptr) return;
    keyboard_->clock_edges(std::span<cable::ClockEdge const>(held_clear_edges_.data(), count));
    // As after each edge of a single write; the receiver stayed closed, so the next event stands.
    keyboard_idle_known_ = false;
    keyboard_needs_time_ = true;
    xt_watch_until_ = held_clear_edges_[count - 1].t + kXtSelfTimedWindow;
    xt_watch_cycle_ = clock_.cycle_at(xt_watch_until_);
}

void Motherboard::other_port_out(std::uint16_t port, std::uint8_t value) {
    spend(costs().port_out);
    switch (port) {
        case kDmaCommandPort: dma_.set_command(value); break;
        case kPicMaskPort:
            pic_.set_mask(value);
            // The mask moves the next event only through IRQ 1, which needs a byte waiting.
            if (interrupt_requested()) invalidate();
            break;
        case kPortBPort: {
            // Port B of an AT or a Model 30: no keyboard clock line on it (the XT's is inline).
            bool was_free = ppi_.receiver_free();
            ppi_.write_port_b(value);
            if (ppi_.receiver_free() != was_free) invalidate();
            break;
        }
        case kKeyboardDataPort:
            // (The 8042's is at_data_out.) Port A of the XT's 8255 and the Model 30's port 0x60 are
            // read-only.
            invalidate();
            break;
        case kKbcStatusPort:
            if (interface_ == cable::Path::At) kbc_.write_command(clock_.now(), value);
            invalidate();
            break;
        case kModel30DataPort:
            if (interface_ == cable::Path::Model30) {
                Time const now = clock_.now();
                if (model30_.write_data(now, value, keyboard_ != nullptr)) {
                    model30_drop_cycle_ = cycle_after(now, kRequestToSendHold, hold_cycles_);
                    delivery_cycle_ = cycle_after(now, kAtFrame, frame_cycles_);
                    frame_started<cable::Path::Model30>();
                    break;
                }
            }
            invalidate();
            break;
        default: break;
    }
    if (!next_.valid) run_until(clock_.cycles());
}

void Motherboard::advance_to(Time t) {
    Cycles target = clock_.cycle_at(t);
    run_until(std::max(target, clock_.cycles()));
}

std::uint8_t Motherboard::take_keyboard_byte() {
    invalidate();
    switch (interface_) {
        case cable::Path::Xt: {
            std::uint8_t byte = ppi_.port_a();
            // The handler's pulse: bit 7 up and down again, the clock line untouched.
            std::uint8_t port_b = ppi_.port_b();
            ppi_.write_port_b(port_b | Ppi8255::kClearKeyboard);
            ppi_.write_port_b(port_b);
            return byte;
        }
        case cable::Path::At: return kbc_.read_data();
        case cable::Path::Model30: return model30_.read_received();
    }
    return kOpenBus;
}

void Motherboard::recompute() const {
    on_path([this]<cable::Path P>() { recompute_on<P>(); });
}

template <cable::Path P>
void Motherboard::recompute_on() const {
    Nanoseconds delivery = next_delivery_on<P>();
    next_.interrupt = interrupt_deliverable_on<P>();
    // While a frame goes out the receiver is busy until it ends, and that delivery comes first: the
    // keyboard's byte counts only when nothing goes out.
    next_.keyboard_open = keyboard_ != nullptr && delivery == kNoTime && receiver_open_on<P>();
    if (next_.keyboard_open) {
        if (keyboard_needs_time_) tell_keyboard_time();
        next_.at = keyboard_output();
    } else {
        next_.at = delivery;
        seen_output_changes_ = *output_changes_;
    }
    if (next_.interrupt) {
        next_.cycle = 0;
    } else if (next_.at == kNoTime) {
        next_.cycle = kNever;
    } else if (!next_.keyboard_open && P != cable::Path::Xt) {
        next_.cycle = delivery_cycle_;  // the frame's end, worked out when it started
    } else {
        next_.cycle = clock_.cycle_at(Time{next_.at});
    }
    next_.valid = true;
    if constexpr (P == cable::Path::Xt) {
        update_quiet_before();
    } else {
        // update_quiet_before() where no keyboard is told the time by step (only XT clock edges ask
        // for that): the next event's cycle, or 0 inside the handler or with the receiver open to a
        // keyboard that keeps no count.
        quiet_before_ = in_interrupt_ || (next_.keyboard_open && !keyboard_counts_changes_) ? 0 : next_.cycle;
    }
}

void Motherboard::update_quiet_before() const {
    // Inside the handler time stands still.
    if (in_interrupt_) {
        quiet_before_ = 0;
        return;
    }
    quiet_before_ = next_.cycle;
    if (!next_.keyboard_open) return;
    if (!keyboard_counts_changes_) {
        quiet_before_ = 0;
        return;
    }
    if (keyboard_needs_time_) {
        Time idle = keyboard_idle_through();
        if (idle.ns < std::numeric_limits<Nanoseconds>::max())
            quiet_before_ = std::min(quiet_before_, clock_.cycle_at(idle + 1));
        quiet_before_ = std::min(quiet_before_, xt_watch_cycle_);
    }
}

bool Motherboard::tell_keyboard_time() const {
    Time now = clock_.now();
    // Up to the keyboard's timer, telling it the time changes nothing: it is left out.
    bool told = tell_keyboard_if_due(now);
    if (now >= xt_watch_until_) {
        keyboard_needs_time_ = false;
        told = true;
    }
    return told;
}

std::optional<Time> Motherboard::next_event() const {
    NextEvent const& p = pieces();
    Time now = clock_.now();
    if (p.interrupt) return now;
    if (p.at == kNoTime) return std::nullopt;
    return std::max(Time{p.at}, now);
}

std::optional<Cycles> Motherboard::quiet_until_slow(std::uint16_t port) const {
    if (in_interrupt_) return std::nullopt;
    NextEvent const& p = pieces();
    // With the receiver closed, or open to a keyboard that counts its changes and needs no tells, a
    // second look finds what this one found: the bound is this look's cycle.
    Cycles bound = !p.keyboard_open || (keyboard_counts_changes_ && !keyboard_needs_time_)
                       ? (p.cycle == kNever ? kNever : std::max(p.cycle, clock_.cycles()))
                       : next_event_cycle();
    auto before = [&bound, this](Time t) { bound = std::min(bound, clock_.cycle_at(t)); };
    // The keyboard may end an XT frame by time: every step tells it the time, and only the steps up to
    // its timer and before the watch runs out change nothing.
    if (p.keyboard_open && keyboard_needs_time_) {
        Time idle = keyboard_idle_through();
        if (idle.ns < std::numeric_limits<Nanoseconds>::max()) before(idle + 1);
        before(xt_watch_until_);
    }
    switch (port) {
        case kPortBPort:
            if (interface_ != cable::Path::Xt) before(Time{(clock_.now().ns / kRefreshPeriod + 1) * kRefreshPeriod});
            break;
        case kKeyboardDataPort:
            // Reading takes the byte on the AT and the Model 30.
            if (interface_ != cable::Path::Xt) return std::nullopt;
            break;
        case kModel30StatusPort:
            if (interface_ == cable::Path::Model30) {
                if (auto change = model30_.next_status_change(clock_.now())) before(*change);
            }
            break;
        default:
            // The 8042's status changes only when its frame ends, which is an event; the other ports
            // keep what was written.
            break;
    }
    return bound;
}

Motherboard::Progress Motherboard::handle_due_events() {
    return on_path([this]<cable::Path P>() { return handle_due_events_on<P>(); });
}

template <cable::Path P>
Motherboard::Progress Motherboard::handle_due_events_on() {
    Time now = clock_.now();
    Progress progress;
    for (Nanoseconds due; (due = next_delivery_on<P>()) != kNoTime;) {
        if (Time{due} > now) break;
        Time at{};
        std::uint8_t byte = 0;
        if constexpr (P == cable::Path::At) {
            auto done = kbc_.finish_delivery();
            // The next queued byte starts at this one's end, a time between two cycles.
            if (Nanoseconds next = kbc_.next_delivery_ns(); next != kNoTime)
                delivery_cycle_ = clock_.cycle_at(Time{next});
            at = done.at, byte = done.byte;
        } else {
            auto done = model30_.finish_delivery();
            at = done.at, byte = done.byte;
        }
        invalidate();
        if (keyboard_ != nullptr) {
            keyboard_->receive_byte(at, interface_, byte);
            byte_call_made();
        }
        progress.made = true;
    }
    if (keyboard_ != nullptr && receiver_free_on<P>(now)) {
        (void)tell_keyboard_if_due(now);
        if (Nanoseconds out = asked_keyboard_output(); out != kNoTime && Time{out} <= now) {
            receive_on<P>(keyboard_->take_output(now));
            if constexpr (P == cable::Path::Xt) keyboard_idle_known_ = false;
            else byte_call_made();
            invalidate();
            progress.made = true;
        }
    }
    if (interrupt_deliverable_on<P>()) {
        progress.handler_cycles = run_keyboard_handler();
        progress.made = true;
    }
    return progress;
}

void Motherboard::spend_until(Cycles target) {
    // Off the XT nothing is told the time by step: run_until does the same in one look.
    if (in_interrupt_) return;
    if (interface_ == cable::Path::At) return run_until_on<cable::Path::At>(target);
    if (interface_ == cable::Path::Model30) return run_until_on<cable::Path::Model30>(target);
    if (next_.valid && next_.keyboard_open && keyboard_needs_time_) return run_until(target);
    if (!in_interrupt_ && next_event_cycle() > target && !(next_.keyboard_open && keyboard_needs_time_)) {
        clock_.set(target);
        return;
    }
    run_until(target);
}

Motherboard::EventReads Motherboard::event_reads(Cycles read, std::uint32_t most) {
    if (interface_ == cable::Path::At) return event_reads_on<cable::Path::At>(read, most);
    if (interface_ == cable::Path::Model30) return event_reads_on<cable::Path::Model30>(read, most);
    return {};
}

[[gnu::always_inline]] inline void Motherboard::receiver_open_next() {
    // recompute_on (AT, Model 30) with nothing going out, no byte waiting, the receiver open and the
    // keyboard never told the time by step: the keyboard's next byte, at its cycle.
    Nanoseconds const at = keyboard_output();
    Cycles const cycle = at == kNoTime ? kNever : clock_.cycle_at(Time{at});
    next_ = NextEvent{.valid = true, .interrupt = false, .keyboard_open = true, .at = at, .cycle = cycle};
    quiet_before_ = cycle;
}

[[gnu::always_inline]] inline bool Motherboard::at_exchange_event(Progress& progress) {
    // The receiver open to a keyboard that counts its changes and is never told the time by step, with
    // nothing waiting in it and the handler there to take what comes.
    if (next_.interrupt || keyboard_ == nullptr || !keyboard_counts_changes_ || keyboard_needs_time_ ||
        sink_ == nullptr || !kbc_.receiver_open())
        return false;
    Time const now = clock_.now();
    if (next_.keyboard_open) {
        // The keyboard's byte: only while nothing goes out (a frame keeps the receiver busy to its end).
        if (kbc_.next_delivery_ns() != kNoTime) return false;
    } else {
        // The frame's end of the only byte going out, at the cycle worked out when it started.
        if (!kbc_.sending_last() || next_.cycle != delivery_cycle_) return false;
        Kbc8042::Delivery const done = kbc_.finish_delivery();
        invalidate();
        keyboard_->receive_byte(done.at, cable::Path::At, done.byte);
        byte_call_made();
        progress.made = true;
    }
    // The receiver is free: the keyboard told the time where that does anything, and its byte taken if due.
    (void)tell_keyboard_if_due(now);
    if (Nanoseconds const out = asked_keyboard_output(); out == kNoTime || Time{out} > now) {
        // Nothing taken (after a frame's end, the keyboard's next byte is the next event).
        if (progress.made) receiver_open_next();
        return true;
    }
    kbc_.receive(keyboard_->take_output(now));
    byte_call_made();
    invalidate();
    progress.made = true;
    if (interrupt_flag_ && !pic_.masked(Pic8259::kKeyboardIrq) && kbc_.interrupt_requested()) {
        progress.handler_cycles = run_keyboard_handler();
        // The handler took the byte: the receiver is open again, with nothing going out.
        if (kbc_.receiver_open() && kbc_.next_delivery_ns() == kNoTime) receiver_open_next();
    }
    return true;
}

std::uint8_t Motherboard::model30_frame_end_read() {
    Cycles const start = clock_.cycles();
    Cycles target = start + costs().port_in;
    // The byte going out alone, its frame's end the next event and within the read, the receiver open
    // behind it to a keyboard that counts its changes and is never told the time by step.
    if (interface_ != cable::Path::Model30 || in_interrupt_ || !next_.valid || next_.interrupt ||
        next_.keyboard_open || !model30_.sending() || next_.cycle != delivery_cycle_ || delivery_cycle_ > target ||
        keyboard_ == nullptr || !keyboard_counts_changes_ || keyboard_needs_time_ || !model30_.receiver_open())
        return port_in(kModel30StatusPort);
    // The read's spend as run_until_on makes it: the frame's end at its cycle (pieces() with the receiver
    // closed: the keyboard's count seen, not asked).
    seen_output_changes_ = *output_changes_;
    clock_.set(std::max(delivery_cycle_, start));
    Time const now = clock_.now();
    Model30Port::Delivery const done = model30_.finish_delivery();
    invalidate();
    keyboard_->receive_byte(done.at, cable::Path::Model30, done.byte);
    byte_call_made();
    // The receiver is free: the keyboard told the time where that does anything, and its byte taken if due.
    (void)tell_keyboard_if_due(now);
    if (Nanoseconds const out = asked_keyboard_output(); out == kNoTime || Time{out} > now) {
        // Nothing taken: the keyboard's next byte is the next event; the rest of the read counted, unless
        // that byte falls in it.
        receiver_open_next();
        if (next_.cycle == kNever || std::max(next_.cycle, clock_.cycles()) > target)
            clock_.set(std::max(target, clock_.cycles()));
        else run_until_on<cable::Path::Model30>(target);
    } else {
        // A byte at once: taken, IRQ 1 where it can come, and the rest of the read as the run makes it.
        model30_.receive(keyboard_->take_output(now));
        byte_call_made();
        invalidate();
        if (interrupt_deliverable_on<cable::Path::Model30>()) {
            Cycles const handler = run_keyboard_handler();
            target += handler;
            clock_.set(clock_.cycles() + handler);
        }
        run_until_on<cable::Path::Model30>(target);
    }
    // port_in's read at the read's end.
    std::uint8_t const value = model30_status();
    if (!next_.valid) run_until(clock_.cycles());
    return value;
}

template <cable::Path P>
Motherboard::EventReads Motherboard::event_reads_on(Cycles read, std::uint32_t most) {
    EventReads made;
    if (read == 0) return made;
    std::uint64_t const handlers = handlers_run_;
    while (made.reads < most && !in_interrupt_) {
        // The next event as a wait's look finds it (quiet_until): kept, and with the receiver open to the
        // keyboard, its count of changes where it stood when it was asked.
        if (!next_.valid) recompute_on<P>();
        if (next_.keyboard_open && (!keyboard_counts_changes_ || *output_changes_ != seen_output_changes_)) break;
        if (next_.cycle == kNever) break;
        Cycles const now = clock_.cycles();
        Cycles const event = std::max(next_.cycle, now);
        // The read that reaches it: the first whose end is at or after it (the next one, when it is due now).
        Cycles const reads = event == now ? 1 : (event - now + read - 1) / read;
        if (reads > most - made.reads) break;
        Cycles const end = now + reads * read;
        // That read's spend: the event at its cycle, then the rest of the read as run_until makes it.
        clock_.set(event);
        Progress progress;
        if constexpr (P == cable::Path::At) {
            if (!at_exchange_event(progress)) progress = handle_due_events_on<P>();
        } else {
            progress = handle_due_events_on<P>();
        }
        clock_.set(clock_.cycles() + progress.handler_cycles);
        Cycles const target = end + progress.handler_cycles;
        if (progress.made) {
            // The run's next look: the next event (kept where the exchange's event worked it out), and the
            // rest of the run only when it falls in this read.
            if (!next_.valid) recompute_on<P>();
            if (next_.cycle != kNever && std::max(next_.cycle, clock_.cycles()) <= target) run_until_on<P>(target);
            else clock_.set(std::max(target, clock_.cycles()));
        } else if (clock_.cycles() < target) {
            clock_.set(clock_.cycles() + 1);
            run_until_on<P>(target);
        } else {
            clock_.set(std::max(target, clock_.cycles()));
        }
        made.reads += static_cast<std::uint32_t>(reads);
        if (handlers_run_ != handlers) {
            made.handler_ran = true;
            break;
        }
    }
    return made;
}

void Motherboard::run_until(Cycles target) {
    // Inside the handler time stands still; its cycles are counted as a whole when it returns.
    if (in_interrupt_) return;
    on_path([this, target]<cable::Path P>() { run_until_on<P>(target); });
}

template <cable::Path P>
void Motherboard::run_until_on(Cycles target) {
    for (;;) {
        // next_event_cycle(), recomputed as the path's own
        Cycles at = kNever;
        if (next_.valid) {
            at = pieces().cycle;
        } else {
            recompute_on<P>();
            at = next_.cycle;
        }
        Cycles const event = at == kNever ? kNever : std::max(at, clock_.cycles());
        if (event > target) {
            // Only a keyboard that may end an XT frame by itself can have something new at the target:
            // look again there, telling it the time, unless telling it changes nothing. (Off the XT the
            // keyboard is never told the time by step: the first event after the target ends the run.)
            if constexpr (P == cable::Path::Xt) {
                if (clock_.cycles() >= target) break;
                clock_.set(target);
                if (!(next_.keyboard_open && keyboard_needs_time_) || !telling_time_counts(clock_.now())) break;
                continue;
            }
            break;
        }
        clock_.set(event);
        Progress progress = handle_due_events_on<P>();
        target += progress.handler_cycles;
        clock_.set(clock_.cycles() + progress.handler_cycles);
        // A handler that left its byte, or a keyboard that announced a byte it then did not give:
        // let time go on rather than loop on the same instant.
        if (!progress.made) {
            if (clock_.cycles() >= target) break;
            clock_.set(clock_.cycles() + 1);
        }
    }
    clock_.set(std::max(target, clock_.cycles()));
}

}  // namespace glyph::pc::hw
