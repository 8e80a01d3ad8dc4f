// The virtual PC: the Pc interface on the virtual motherboard, its BIOS and DOS.
//
// The processor's work is charged to the clock as it happens; the BIOS keyboard handler runs on IRQ 1;
// DOS's console (pc/dos/console.h) takes keystrokes from the BIOS buffer, into which the user's keys
// (UserInput) are put as they are asked for. A read that must wait lets the keyboard's scheduled bytes
// arrive first, then blocks on the user's input.
#include "pc/virtual_pc.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "pc/bios/data_area.h"
#include "pc/bios/keyboard_buffer.h"
#include "pc/bios/keyboard_handler.h"
#include "pc/bios/keyboard_service.h"
#include "pc/bios/video.h"
#include "pc/dos/console.h"
#include "pc/file_write.h"
#include "pc/hw/memory.h"
#include "pc/hw/motherboard.h"

namespace glyph::pc {

KeyboardInterface interface_for_model_byte(std::uint8_t model_byte) {
    switch (model_byte) {
        case 0xFE:
        case 0xFF:
        case 0xFB:
        case 0xFD: return KeyboardInterface::Xt;
        case 0xFA: return KeyboardInterface::Model30;
        default: return KeyboardInterface::At;
    }
}

struct VirtualPc::Impl final : hw::InterruptSink, dos::Console::Machine {
    Impl(MachineConfig const& machine, DosFiles& dos_files, UserInput& user_input, ConsoleOutput& user_output)
        : config(machine),
          interface(machine.keyboard_interface.value_or(interface_for_model_byte(machine.model_byte))),
          files(dos_files),
          input(user_input),
          output(user_output),
          board(hw::processor_for_model_byte(machine.model_byte), machine.clock_khz, interface),
          buffer(memory),
          handler(memory, machine.layout,
                  bios::KeyboardHandler::Hooks{[this] { beep(); }, [this] { console.break_pressed(); }}),
          video(memory, [this] { beep(); }),
          console(*this, buffer, video, output) {
        bios::initialise_data_area(memory, machine.model_byte, machine.video_mode);
        // DOS starts: an XT's BIOS has no enhanced read functions.
        console.start(dos::console_read_functions(
            memory, interface_for_model_byte(machine.model_byte) == KeyboardInterface::Xt));
        board.set_interrupt_sink(this);
    }

    void keyboard_interrupt() override { handler.on_byte(board.take_keyboard_byte()); }

    hw::Costs const& costs() const { return board.costs(); }
    void spend(hw::Cycles cycles) { board.spend(cycles); }

    // One byte of memory as the processor reads it (VirtualPc::peek), and a word as two of them
    // (Pc::peek_word): the polling wait reads this way without a call through the PC per byte.
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) {
        tick();
        spend(costs().memory_read);
        return memory.read(segment, offset);
    }
    std::uint16_t read_word(std::uint16_t segment, std::uint16_t offset) {
        auto low = read_byte(segment, offset);
        auto high = read_byte(segment, static_cast<std::uint16_t>(offset + 1));
        return static_cast<std::uint16_t>(low | (high << 8));
    }

    void beep() override {
        ++beeps;
        output.write(std::string_view("\a", 1));
    }

    // The user's event, as it reaches the machine.
    void apply(UserEvent const& event) {
        using Kind = UserEvent::Kind;
        switch (event.kind) {
            case Kind::Keystroke:
                if (!buffer.store(event.word)) beep();
                break;
            case Kind::Modifiers: {
                auto flags = memory.read(memory::kBiosDataSegment, memory::kShiftFlags);
                memory.write(memory::kBiosDataSegment, memory::kShiftFlags,
                             static_cast<std::uint8_t>((flags & 0xF0) | (event.shift_flags & 0x0F)));
                break;
            }
            case Kind::Break: ctrl_break(); break;
            case Kind::End: input_ended = true; break;
        }
    }

    // What the BIOS does for Ctrl-Break.
    void ctrl_break() {
        buffer.clear();
        memory.write(memory::kBiosDataSegment, memory::kBreakFlag,
                     memory.read(memory::kBiosDataSegment, memory::kBreakFlag) | bios::flags::kBreakPressed);
        console.break_pressed();
        buffer.store(0x0000);
    }

    // The host's check, at most once per kHostCheckPeriodNs of host time; the host clock is read on
    // every 64th call only, so that a wait's short steps cost it next to nothing.
    void host_check_tick() {
        if (!host_check || (++host_check_calls & 63) != 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_host_check < std::chrono::nanoseconds(VirtualPc::kHostCheckPeriodNs)) return;
        last_host_check = now;
        auto check = host_check;
        check();
    }

    hw::Cycles counted_loop_cycles(std::uint64_t iterations) const {
        auto per_pass = costs().counted_loop;
        constexpr auto kMax = std::numeric_limits<hw::Cycles>::max() / 2;
        return iterations > kMax / per_pass ? kMax : iterations * per_pass;
    }

    // A status wait's skip (the BIOS and DOS keystroke status calls, which read the BIOS buffer and ask
    // the user's input): how many of the next `most` polls, `unit` cycles each, see nothing new, and
    // the clock moved past them. A poll looks at the machine `look` cycles into its unit (its service's
    // body before the status it returns). Every skipped unit ends before the machine's next event and
    // looks before the user's next scripted event. (Waits on a port or memory: skip_quiet_reads.)
    std::uint32_t skip_quiet_polls(hw::Cycles unit, hw::Cycles look, std::uint32_t most) {
        if (most == 0 || unit == 0) return 0;
        auto bound = board.quiet_until(0);
        if (!bound) return 0;
        hw::Cycles start = board.clock().cycles();
        if (*bound <= start) return 0;
        hw::Cycles units = (*bound - start - 1) / unit;
        if (!input_ended) {
            if (auto at = input.next_event_at()) {
                hw::Cycles ready = input_event_cycle(*at);
                if (ready <= start + look) return 0;
                units = std::min(units, (ready - 1 - start - look) / unit + 1);
            }
        }
        auto skipped = static_cast<std::uint32_t>(std::min<hw::Cycles>(units, most));
        board.skip_to(start + skipped * unit);
        return skipped;
    }

    // The first cycle at or after the user's next scripted event, kept for the next skip (a script's
    // next event stands while the program polls).
    hw::Cycles input_event_cycle(Time at) {
        if (at != input_event_at || !input_event_known) {
            input_event_at = at;
            input_event_cycle_at = board.clock().cycle_at(at);
            input_event_known = true;
        }
        return input_event_cycle_at;
    }
    Time input_event_at{};
    hw::Cycles input_event_cycle_at = 0;
    bool input_event_known = false;

    // The skip of a wait that reads a port or memory and asks nothing of the user's input,
    // where a poll looks at its end (`unit` cycles in).
    [[gnu::always_inline]] std::uint32_t skip_quiet_reads(std::uint16_t port, hw::Cycles unit, std::uint32_t most) {
        if (most == 0) return 0;
        auto bound = board.quiet_until(port);
        if (!bound) return 0;
        hw::Cycles start = board.clock().cycles();
        if (*bound <= start) return 0;
        auto skipped = static_cast<std::uint32_t>(std::min<hw::Cycles>((*bound - start - 1) / unit, most));
        board.skip_to(start + skipped * unit);
        return skipped;
    }

    // The fast poll_port and poll_word (VirtualPc's), also for answered_write.
    [[gnu::always_inline]] PollResult poll_port(Port port, PollUntil until, std::uint32_t limit) {
        PollResult result;
        hw::Cycles unit = costs().port_in;
        bool const looks = board.status_held(port).has_value();
        while (result.polls < limit) {
            host_check_tick();
            // A status port's reads that end before anything changes read what it shows now: counted
            // before the first of them is made (for the other ports, after a read).
            if (auto const held = looks ? board.status_held(port) : std::nullopt; held && !until.met(*held)) {
                if (std::uint32_t const skipped = skip_quiet_reads(port, unit, limit - result.polls); skipped > 0) {
                    result.polls += skipped;
                    result.value = *held;
                    if (result.polls == limit) break;
                }
            }
            // port_in(port), without the call.
            tick();
            result.value = board.port_in(port);
            ++result.polls;
            if (until.met(result.value)) {
                result.met = true;
                break;
            }
            if (!looks) result.polls += skip_quiet_reads(port, unit, limit - result.polls);
        }
        return result;
    }
    [[gnu::always_inline]] PollResult poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until,
                                                std::uint32_t limit) {
        PollResult result;
        // Memory changes only by the keyboard interrupt's handler, which runs at the machine's events.
        hw::Cycles unit = 2 * costs().memory_read;
        auto const held = [&] {
            return static_cast<std::uint16_t>(memory.read(segment, offset) |
                                              memory.read(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
        };
        hw::Cycles const read = costs().memory_read;
        while (result.polls < limit) {
            host_check_tick();
            // The polls that end before the machine's next event read what memory holds now: counted
            // before the first of them is made. (After a poll during whose high byte the handler ran,
            // memory holds what the next poll reads, if it is quiet.)
            if (std::uint16_t const word = held(); !until.met(word)) {
                // Off the XT, straight from event to event, until a read in which the handler ran: every
                // read before it read what memory held.
                std::uint64_t const reads_left = 2 * std::uint64_t{limit - result.polls};
                auto const most = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(reads_left, std::numeric_limits<std::uint32_t>::max()));
                if (auto const made = board.event_reads(read, most); made.reads > 0) {
                    result.polls += made.reads / 2;
                    std::uint16_t const now = held();
                    if (made.reads % 2 == 0) {
                        // The last read was a poll's high byte: its low byte was read before.
                        result.value =
                            made.handler_ran ? static_cast<std::uint16_t>((word & 0x00FF) | (now & 0xFF00)) : word;
                    } else {
                        // The last read was a poll's low byte, read at its end; the high byte's read follows.
                        std::uint8_t const high = read_byte(segment, static_cast<std::uint16_t>(offset + 1));
                        ++result.polls;
                        result.value = static_cast<std::uint16_t>((now & 0x00FF) | high << 8);
                    }
                    if (until.met(result.value)) {
                        result.met = true;
                        break;
                    }
                    continue;
                }
                if (std::uint32_t const skipped = skip_quiet_reads(0, unit, limit - result.polls); skipped > 0) {
                    result.polls += skipped;
                    result.value = word;
                    if (result.polls == limit) break;
                }
            }
            result.value = read_word(segment, offset);
            ++result.polls;
            if (until.met(result.value)) {
                result.met = true;
                break;
            }
        }
        return result;
    }

    // The two waits after a Model-30 byte's write (handshake_write), straight to the reads at which the
    // status changes, where the byte goes out and a keyboard takes it: until the handshake drops every
    // read shows it up and the interface busy, from the drop on down, and at the frame's end (an event,
    // that read made as a read) ready with the handshake up again. The first wait ends at the first read
    // that reaches the drop, the second at the read that reaches the frame's end, when those reads meet
    // their conditions and the ones before do not; otherwise the waits are made as poll_port makes them
    // (false: nothing done).
    bool handshake_waits(HandshakeWrite const& write) {
        auto const frame = board.model30_frame(write.status_port);
        if (!frame) return false;
        constexpr std::uint8_t kUp = hw::Model30Port::kHandshake, kDown = 0;
        hw::Cycles const start = board.clock().cycles(), read = costs().port_in;
        hw::Cycles const drop_reads = frame->drop <= start + read ? 1 : (frame->drop - start + read - 1) / read;
        hw::Cycles const dropped = start + drop_reads * read;
        if (dropped >= frame->delivery || drop_reads > write.limit || !write.first.met(kDown) ||
            (drop_reads > 1 && write.first.met(kUp)) || write.second.met(kDown))
            return false;
        // The reads before the one that reaches the frame's end, all reading the handshake down.
        hw::Cycles const before = (frame->delivery - dropped + read - 1) / read - 1;
        if (before >= write.limit) return false;
        board.skip_to(dropped + before * read);
        tick(static_cast<int>(std::min<hw::Cycles>(drop_reads + before, kTickCalls)));  // the count only paces
        host_check_tick();
        // port_in(port), without the call: the read in which the frame ends.
        tick();
        if (std::uint8_t const value = board.model30_frame_end_read(); !write.second.met(value))
            (void)poll_port(write.status_port, write.second, write.limit - static_cast<std::uint32_t>(before) - 1);
        return true;
    }

    // Takes one ready event of the user's input, if there is room for a keystroke. True when one came.
    bool poll_user() {
        if (input_ended || buffer.full()) return false;
        auto event = input.poll(board.now());
        if (!event) return false;
        apply(*event);
        return true;
    }

    // Counts the program's calls into the PC; every kTickCalls of them the host clock is read, and the
    // while-working hook runs when kWorkingRedrawInterval has passed since the screen was last drawn.
    // `calls`: the calls a batch of them stands for (port_out_sequence).
    static constexpr int kTickCalls = 256;
    void tick(int calls = 1) {
        if ((tick_countdown -= calls) > 0) return;
        tick_countdown = kTickCalls;
        if (!while_working) return;
        auto const host_now = std::chrono::steady_clock::now();
        if (host_now - last_drawn < kWorkingRedrawInterval) return;
        last_drawn = host_now;
        while_working();
    }

    void draw_before_wait() {
        if (!before_wait) return;
        before_wait();
        last_drawn = std::chrono::steady_clock::now();
    }

    // Sleeps on the user's input for at most `limit` of host time and moves the clock on by the time
    // slept; applies the event that ended the sleep, if one did. True when one came.
    bool sleep_on_input(std::chrono::milliseconds limit) {
        auto const start = std::chrono::steady_clock::now();
        auto event = input.wait_for(board.now(), limit);
        auto const slept =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        board.advance_to(board.now() + slept.count());
        if (!event) return false;
        apply(*event);
        return true;
    }

    // A keystroke status poll that found nothing: counts the run of such polls and, once the program is
    // plainly waiting for the user (see kIdlePolls), sleeps on the input instead of letting it spin.
    void idle_status_poll() {
        if (input_ended || !input.follows_host_time()) return;
        Time const now = board.now();
        if (idle_polls == 0 || now - last_idle_poll > kIdleGap || board.next_event()) {
            idle_polls = 0;
            idle_since = now;
        }
        ++idle_polls;
        last_idle_poll = now;
        if (idle_polls < kIdlePolls || now - idle_since < kIdleSpan) return;
        draw_before_wait();
        sleep_on_input(kIdleSleep);
        last_idle_poll = board.now();
    }

    // The next keystroke for INT 16h 00h. Nothing when none can come any more.
    std::optional<KeystrokeWord> wait_key() {
        for (;;) {
            if (auto word = bios::keyboard_read(buffer)) return word;
            if (!await_keystroke()) return std::nullopt;
        }
    }

    // One step of a read that waits for a keystroke (INT 16h 00h, DOS's console): the user's next
    // event, else the keyboard's next byte, else a block on the user's input.
    bool await_keystroke() override {
        if (poll_user()) return true;
        if (auto next = board.next_event(); next && (!input_ended || board.next_event_certain())) {
            host_check_tick();
            if (*next > board.now()) {
                board.advance_to(*next);
            } else {
                spend(costs().interrupt + costs().keyboard_status_body);
            }
            return true;
        }
        if (input_ended) return false;
        draw_before_wait();
        UserEvent event = input.wait(board.now());
        if (event.at && *event.at > board.now()) board.advance_to(*event.at);
        apply(event);
        return true;
    }

    // A status call's look at the user's input (DOS 0Bh), as INT 16h 01h looks.
    void look_for_keystroke() override {
        poll_user();
        if (buffer.empty()) idle_status_poll();
    }

    MachineConfig config;
    KeyboardInterface interface;
    DosFiles& files;
    UserInput& input;
    ConsoleOutput& output;
    hw::Memory memory;
    hw::Motherboard board;
    bios::KeyboardBuffer buffer;
    bios::KeyboardHandler handler;
    bios::VideoBios video;
    dos::Console console;
    std::function<void(std::span<const std::uint8_t>)> trace;
    std::function<void()> before_wait;
    std::function<void()> while_working;
    int tick_countdown = kTickCalls;
    std::chrono::steady_clock::time_point last_drawn{};
    int idle_polls = 0;
    Time idle_since{};
    Time last_idle_poll{};
    bool input_ended = false;
    bool literal_waits = false;
    std::function<void()> host_check;
    std::uint32_t host_check_calls = 0;
    std::chrono::steady_clock::time_point last_host_check{};
    int beeps = 0;
};

VirtualPc::VirtualPc(MachineConfig config, DosFiles& files, UserInput& input, ConsoleOutput& output)
    : impl_(std::make_unique<Impl>(config, files, input, output)) {
    // Inside long file reads: the host's check, and a Ctrl-Break taken at once (a DOS call's break check).
    files.set_read_check([this] {
        if (impl_->host_check) {
            auto check = impl_->host_check;
            check();
        }
        if (impl_->console.break_pending()) (void)dos_input_status();
    });
}
VirtualPc::~VirtualPc() {
    impl_->files.set_read_check({});
    impl_->files.set_before_block({});
}

void VirtualPc::attach_keyboard(cable::Keyboard* keyboard) { impl_->board.attach_keyboard(keyboard); }
void VirtualPc::set_trace(std::function<void(std::span<const std::uint8_t>)> sink) { impl_->trace = std::move(sink); }
void VirtualPc::set_console_on_screen(bool on) { impl_->console.set_on_screen(on); }
void VirtualPc::set_before_wait(std::function<void()> hook) { impl_->before_wait = std::move(hook); }
void VirtualPc::set_before_blocking_read(std::function<void()> hook) {
    impl_->files.set_before_block(std::move(hook));
}
void VirtualPc::set_while_working(std::function<void()> hook) { impl_->while_working = std::move(hook); }
void VirtualPc::set_stdin_is_console(bool console) { impl_->console.set_stdin_is_console(console); }
void VirtualPc::set_literal_waits(bool literal) { impl_->literal_waits = literal; }
void VirtualPc::set_host_check(std::function<void()> check) { impl_->host_check = std::move(check); }
void VirtualPc::request_break() { impl_->ctrl_break(); }
void VirtualPc::set_fault_stuck_input_buffer(bool stuck) { impl_->board.kbc().set_stuck_input_buffer(stuck); }
int VirtualPc::beep_count() const { return impl_->beeps + impl_->console.bells_written(); }
KeyboardInterface VirtualPc::keyboard_interface() const { return impl_->interface; }

std::span<const std::uint8_t> VirtualPc::video_memory() const { return impl_->video.screen(); }

VirtualPc::Cursor VirtualPc::cursor() const {
    auto& video = impl_->video;
    return Cursor{video.cursor_row(0), video.cursor_column(0), video.cursor_start_line(), video.cursor_end_line()};
}

// ---- processor and ports -----------------------------------------------------------------------

std::uint8_t VirtualPc::port_in(Port port) {
    impl_->tick();
    return impl_->board.port_in(port);
}
void VirtualPc::port_out(Port port, std::uint8_t value) {
    impl_->tick();
    // The program talks to the hardware: it is not waiting for the user.
    impl_->idle_polls = 0;
    impl_->board.port_out(port, value);
}
void VirtualPc::disable_interrupts() { impl_->board.disable_interrupts(); }
void VirtualPc::enable_interrupts() { impl_->board.enable_interrupts(); }

void VirtualPc::loop_instructions(std::uint32_t iterations) {
    impl_->tick();
    impl_->idle_polls = 0;
    // As the interface counts them: `iterations` LOOPs taken, each at the taken cost. (The one LOOP that
    // falls through at the end of a real loop costs 12 cycles less on the 8088; the keyboard's receiver
    // derives its cell time from the same count, so both sides agree on this reading.)
    impl_->spend(static_cast<hw::Cycles>(iterations) * impl_->costs().loop_taken);
}

void VirtualPc::no_operations(std::uint32_t count) {
    impl_->tick();
    impl_->idle_polls = 0;
    impl_->spend(count * impl_->costs().nop);
}

void VirtualPc::counted_loop(std::uint64_t iterations) {
    impl_->tick();
    // A counted delay is the program's own timing (a machine wait), never a wait for the user.
    impl_->idle_polls = 0;
    impl_->spend(impl_->counted_loop_cycles(iterations));
}

void VirtualPc::port_out_sequence(std::span<PortStep const> steps) {
    if (impl_->literal_waits) return Pc::port_out_sequence(steps);
    // What the single calls do, in their order, without a call into the PC for each.
    Impl& pc = *impl_;
    hw::Cycles const loop_taken = pc.costs().loop_taken;
    hw::Cycles const nop = pc.costs().nop;
    for (std::size_t i = 0; i < steps.size();) {
        // Writes on the XT that only set chip registers while nothing is due: counted, their clock
        // edges handed to the keyboard together (see Motherboard).
        if (std::size_t run = pc.board.xt_quiet_run(steps.subspan(i), loop_taken, nop); run > 0) {
            i += run;
            continue;
        }
        PortStep const& step = steps[i++];
        pc.board.port_out(step.port, step.value);
        pc.board.spend_waits(step.loops * loop_taken, step.nops * nop);
    }
    // The host's count, once for the sequence (a step for a call: it paces only the host's checks).
    pc.idle_polls = 0;
    pc.tick(static_cast<int>(steps.size()));
}

// ---- memory ------------------------------------------------------------------------------------

std::uint8_t VirtualPc::peek(std::uint16_t segment, std::uint16_t offset) {
    return impl_->read_byte(segment, offset);
}

void VirtualPc::poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    impl_->tick();
    impl_->spend(impl_->costs().memory_write);
    impl_->memory.write(segment, offset, value);
}

// ---- BIOS ----------------------------------------------------------------------------------------

std::optional<KeystrokeWord> VirtualPc::bios_key_status() {
    impl_->tick();
    impl_->spend(impl_->costs().interrupt + impl_->costs().keyboard_status_body);
    impl_->poll_user();
    if (impl_->buffer.empty()) impl_->idle_status_poll();
    return bios::keyboard_status(impl_->buffer);
}

std::optional<KeystrokeWord> VirtualPc::bios_read_key() {
    impl_->spend(impl_->costs().interrupt + impl_->costs().keyboard_read_body);
    return impl_->wait_key();
}

std::uint8_t VirtualPc::video_mode() {
    impl_->spend(impl_->costs().interrupt + impl_->costs().video_body);
    return impl_->video.mode();
}

void VirtualPc::set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    impl_->spend(impl_->costs().interrupt + impl_->costs().video_body);
    impl_->video.set_cursor_shape(start_line, end_line);
}

void VirtualPc::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    impl_->spend(impl_->costs().interrupt + impl_->costs().video_body);
    impl_->video.set_cursor_position(page, row, column);
}

std::uint16_t VirtualPc::read_char_attr(std::uint8_t page) {
    impl_->spend(impl_->costs().interrupt + impl_->costs().video_body);
    return impl_->video.read_char_attr(page);
}

void VirtualPc::write_char_attr(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                                std::uint16_t count) {
    impl_->tick();
    impl_->spend(impl_->costs().interrupt + impl_->costs().video_body);
    impl_->video.write_char_attr(page, character, attribute, count);
}

// ---- DOS console -------------------------------------------------------------------------------

bool VirtualPc::dos_input_status() {
    impl_->tick();
    impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    return impl_->console.input_status();
}

std::optional<std::uint8_t> VirtualPc::dos_read_char() {
    impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    return impl_->console.read_char();
}

std::optional<std::uint8_t> VirtualPc::stdin_read_char() {
    // A call that reads a new line costs DOS's call; the rest of the line is the C library's buffer.
    if (!impl_->console.stdin_buffered()) impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    return impl_->console.stdin_read_char();
}

void VirtualPc::dos_write(std::string_view bytes) {
    impl_->tick();
    impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    impl_->console.write(bytes);
}

// ---- DOS files ---------------------------------------------------------------------------------

std::FILE* VirtualPc::open_file(std::string_view dos_name, FileMode mode) {
    return impl_->files.open(dos_name, mode);
}
bool VirtualPc::delete_file(std::string_view dos_name) { return impl_->files.remove(dos_name); }
void VirtualPc::discard_file(std::FILE* file) { (void)discard_write_stream(file); }
bool VirtualPc::find_first(std::string_view dos_pattern, FileFind& find) {
    return impl_->files.find_first(dos_pattern, find);
}
bool VirtualPc::find_next(FileFind& find) { return impl_->files.find_next(find); }
int VirtualPc::current_drive() { return impl_->files.current_drive(); }
bool VirtualPc::set_current_drive(int drive) { return impl_->files.set_current_drive(drive); }
std::optional<std::string> VirtualPc::current_directory(int drive) { return impl_->files.current_directory(drive); }
bool VirtualPc::change_directory(std::string_view dos_path) { return impl_->files.change_directory(dos_path); }

// ---- Ctrl-Break, time, trace -------------------------------------------------------------------

void VirtualPc::set_break_handler(std::function<void()> handler) {
    impl_->console.set_break_handler(std::move(handler));
}
// ---- fast waits ----------------------------------------------------------------------------------
// Each makes its polls as the literal loop does (Pc's), and after every poll that found nothing skips the
// polls that cannot find anything else: they would read the same value at times before anything can
// change it. So the count, the value and the virtual time are the literal loop's.

PollResult VirtualPc::poll_port(Port port, PollUntil until, std::uint32_t limit) {
    if (impl_->literal_waits) return Pc::poll_port(port, until, limit);
    return impl_->poll_port(port, until, limit);
}

PollResult VirtualPc::poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until, std::uint32_t limit) {
    if (impl_->literal_waits) return Pc::poll_word(segment, offset, until, limit);
    return impl_->poll_word(segment, offset, until, limit);
}

PollResult VirtualPc::answered_write(AnsweredWrite const& write) {
    if (impl_->literal_waits) return Pc::answered_write(write);
    // What the single calls do, in their order, without a call into the PC for each.
    Impl& pc = *impl_;
    hw::Motherboard& board = pc.board;
    board.disable_interrupts();
    // peek_word and poke_word: with interrupts off, memory changes only by the program's writes.
    hw::Cycles const read = pc.costs().memory_read, written = pc.costs().memory_write;
    auto const high_offset = static_cast<std::uint16_t>(write.offset + 1);
    auto const cleared = [&] {
        auto const low = pc.memory.read(write.segment, write.offset);
        auto const high = pc.memory.read(write.segment, high_offset);
        return static_cast<std::uint16_t>((low | high << 8) & ~write.clear);
    };
    if (hw::Cycles const all = 2 * read + 2 * written; board.quiet_through(all)) {
        // Nothing due before the four accesses end: each spend would only count.
        std::uint16_t const word = cleared();
        pc.memory.write(write.segment, write.offset, static_cast<std::uint8_t>(word & 0xFF));
        pc.memory.write(write.segment, high_offset, static_cast<std::uint8_t>(word >> 8));
        board.skip_to(board.clock().cycles() + all);
    } else {
        board.spend(read);
        board.spend(read);
        std::uint16_t const word = cleared();
        board.spend(written);
        pc.memory.write(write.segment, write.offset, static_cast<std::uint8_t>(word & 0xFF));
        board.spend(written);
        pc.memory.write(write.segment, high_offset, static_cast<std::uint8_t>(word >> 8));
    }
    pc.tick(4);
    (void)pc.poll_port(write.status_port, write.status_free, write.status_limit);
    // port_out, then STI.
    pc.tick();
    pc.idle_polls = 0;
    board.port_out(write.data_port, write.value);
    board.enable_interrupts();
    return pc.poll_word(write.segment, write.offset, write.answered, write.answer_limit);
}

void VirtualPc::handshake_write(HandshakeWrite const& write) {
    if (impl_->literal_waits) return Pc::handshake_write(write);
    // What the single calls do, in their order, without a call into the PC for each.
    Impl& pc = *impl_;
    (void)pc.poll_port(write.status_port, write.ready, write.limit);
    pc.tick();
    pc.idle_polls = 0;
    pc.board.port_out(write.data_port, write.value);
    if (pc.handshake_waits(write)) return;
    (void)pc.poll_port(write.status_port, write.first, write.limit);
    (void)pc.poll_port(write.status_port, write.second, write.limit);
}

PollResult VirtualPc::poll_key_status(std::uint32_t limit) {
    if (impl_->literal_waits) return Pc::poll_key_status(limit);
    PollResult result;
    hw::Cycles unit = impl_->costs().interrupt + impl_->costs().keyboard_status_body;
    while (result.polls < limit) {
        impl_->host_check_tick();
        auto word = bios_key_status();
        ++result.polls;
        if (word) {
            result.value = *word;
            result.met = true;
            break;
        }
        if (impl_->buffer.peek()) continue;
        result.polls += impl_->skip_quiet_polls(unit, unit, limit - result.polls);
    }
    return result;
}

PollResult VirtualPc::poll_input_status(std::uint32_t limit, std::uint64_t passes) {
    if (impl_->literal_waits) return Pc::poll_input_status(limit, passes);
    PollResult result;
    hw::Cycles look = impl_->costs().interrupt + impl_->costs().dos_body;
    hw::Cycles loop = passes > 0 ? impl_->counted_loop_cycles(passes) : 0;
    while (result.polls < limit) {
        impl_->host_check_tick();
        bool waiting = dos_input_status();
        ++result.polls;
        if (waiting) {
            result.met = true;
            break;
        }
        if (passes > 0) counted_loop(passes);
        // A break to take, an extended key's second code, or a keystroke that came during the counted
        // loop ends the stretch: the next call acts on it.
        if (impl_->console.answer_pending() || impl_->buffer.peek()) continue;
        result.polls += impl_->skip_quiet_polls(look + loop, look, limit - result.polls);
    }
    return result;
}

Time VirtualPc::now() { return impl_->board.now(); }

void VirtualPc::trace_link_sequence(std::span<const std::uint8_t> bytes) {
    if (impl_->trace) impl_->trace(bytes);
}

void VirtualPc::hold_for_user(Nanoseconds duration) {
    auto& pc = *impl_;
    if (pc.input_ended || !pc.input.follows_host_time()) return;
    pc.draw_before_wait();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration);
    while (pc.buffer.empty() && !pc.console.break_pending() && !pc.input_ended && pc.input.follows_host_time()) {
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pc.sleep_on_input(std::min(left, kIdleSleep));
    }
}

}  // namespace glyph::pc
