// The virtual PC: the Pc interface on the virtual motherboard, its BIOS and a DOS console.
//
// The processor's work is charged to the clock as it happens; the BIOS keyboard handler runs on IRQ 1;
// the DOS console takes keystrokes from the BIOS buffer, into which the user's keys (UserInput) are
// put as they are asked for. A read that must wait lets the keyboard's scheduled bytes arrive first,
// then blocks on the user's input.
#include "pc/virtual_pc.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>

#include "pc/bios/data_area.h"
#include "pc/bios/keyboard_buffer.h"
#include "pc/bios/keyboard_handler.h"
#include "pc/bios/keyboard_service.h"
#include "pc/bios/video.h"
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

namespace {


constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kCarriageReturn = 0x0D, kLineFeed = 0x0A;
constexpr std::uint8_t kCtrlC = 0x03;
// DOS's console line buffer (function 0Ah, as the C library's read of handle 0 uses it) holds 128
// bytes with the CR: 127 characters.
constexpr std::size_t kLineCapacity = 127;
constexpr std::string_view kBreakEcho = "^C\r\n";
constexpr int kBreakExitCode = 1;
constexpr int kMaxMarkersSkipped = 0x8000;

// A grey key stored with the enhanced keyboard's marker E0h as its character (and a scan code) reads
// through DOS as two bytes, E0h and then the scan code, as 00h and the scan code do for the other
// extended keys (Microsoft Knowledge Base Q57888: the first byte is "either 0xE0 or 0x00"). The character
// E0h typed with Alt and the keypad (scan code 0) is one byte. Only 10h/11h deliver the marker.
constexpr bool is_extended_prefix(KeystrokeWord word) {
    return (word & 0xFF) == 0xE0 && (word >> 8) != 0;
}

}  // namespace

struct VirtualPc::Impl final : hw::InterruptSink {
    Impl(MachineConfig const& machine, DosFiles& dos_files, UserInput& user_input, ConsoleOutput& console)
        : config(machine),
          interface(machine.keyboard_interface.value_or(interface_for_model_byte(machine.model_byte))),
          files(dos_files),
          input(user_input),
          output(console),
          board(hw::processor_for_model_byte(machine.model_byte), machine.clock_khz, interface),
          buffer(memory),
          handler(memory, machine.layout,
                  bios::KeyboardHandler::Hooks{[this] { beep(); }, [this] { break_pending = true; }}),
          video(memory, [this] { beep(); }) {
        bios::initialise_data_area(memory, machine.model_byte, machine.video_mode);
        dos_reading = dos_read_functions(machine.model_byte);
        board.set_interrupt_sink(this);
    }

    // How DOS's console reads the keyboard, decided when DOS starts: DOS 4 and later use INT 16h 10h/11h
    // when the BIOS reports an enhanced keyboard (0040:0096 bit 4), so the enhanced keyboard's own
    // keystrokes (F11, F12, Ctrl or Alt with the grey keys, ...) reach DOS input; older DOS, and any DOS
    // on an XT's BIOS, which has no such functions, use 00h/01h. (Microsoft Knowledge Base Q81740; RBIL
    // INT 16h AH=10h, MEM 0040h:0096h.)
    bios::ReadFunctions dos_read_functions(std::uint8_t model_byte) {
        bool const xt_bios = interface_for_model_byte(model_byte) == KeyboardInterface::Xt;
        bool const enhanced =
            (memory.read(memory::kBiosDataSegment, memory::kKeyboardFlags3) & bios::flags::kEnhancedKeyboard) != 0;
        return !xt_bios && enhanced ? bios::ReadFunctions::Enhanced : bios::ReadFunctions::Standard;
    }

    void keyboard_interrupt() override { handler.on_byte(board.take_keyboard_byte()); }

    hw::Costs const& costs() const { return board.costs(); }
    void spend(hw::Cycles cycles) { board.spend(cycles); }

    void beep() {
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
        break_pending = true;
        buffer.store(0x0000);
    }

    // The host's check, at most once per kHostCheckPeriodNs of host time; the host clock is read on
    // every 16th call only, so that a wait's short steps cost it next to nothing.
    void host_check_tick() {
        if (!host_check || (++host_check_calls & 15) != 0) return;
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

    // A fast wait's skip: how many of the next `most` polls, `unit` cycles each, see nothing new, and
    // the clock moved past them. A poll looks at the machine `look` cycles into its unit (its service's
    // body before the status it returns); `port` is what it reads (0: memory or the BIOS buffer), and
    // `asks_input` whether it asks the user's input, as the BIOS and DOS status calls do. Every skipped
    // unit ends before the machine's next event and looks before the user's next scripted event.
    std::uint32_t skip_quiet_polls(std::uint16_t port, hw::Cycles unit, hw::Cycles look, bool asks_input,
                                   std::uint32_t most) {
        if (most == 0 || unit == 0) return 0;
        auto bound = board.quiet_until(port);
        if (!bound) return 0;
        hw::Cycles start = board.clock().cycles();
        if (*bound <= start) return 0;
        hw::Cycles units = (*bound - start - 1) / unit;
        if (asks_input && !input_ended) {
            if (auto at = input.next_event_at()) {
                hw::Cycles ready = board.clock().cycle_at(*at);
                if (ready <= start + look) return 0;
                units = std::min(units, (ready - 1 - start - look) / unit + 1);
            }
        }
        auto skipped = static_cast<std::uint32_t>(std::min<hw::Cycles>(units, most));
        board.skip_to(start + skipped * unit);
        return skipped;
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
        auto const slept = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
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

    // The next keystroke for INT 16h 00h (and DOS's console, which reads through it). Nothing when none
    // can come any more. `dos`: a DOS function waits, so Ctrl-Break and Ctrl-C act meanwhile.
    std::optional<KeystrokeWord> wait_key(bool dos) {
        int markers_skipped = 0;
        for (;;) {
            if (dos) check_break();
            if (auto word = bios::keyboard_read(buffer, dos ? dos_reading : bios::ReadFunctions::Standard)) {
                // DOS swallows the word the BIOS stores for Ctrl-Break (a bounded number of them, should
                // a program have pointed the buffer at a run of zeros).
                if (dos && *word == 0x0000 && ++markers_skipped < kMaxMarkersSkipped) continue;
                return word;
            }
            if (poll_user()) continue;
            if (auto next = board.next_event()) {
                host_check_tick();
                if (*next > board.now()) {
                    board.advance_to(*next);
                } else {
                    spend(costs().interrupt + costs().keyboard_status_body);
                }
                continue;
            }
            if (input_ended) return std::nullopt;
            draw_before_wait();
            UserEvent event = input.wait(board.now());
            if (event.at && *event.at > board.now()) board.advance_to(*event.at);
            apply(event);
        }
    }

    // DOS's check for Ctrl-Break and Ctrl-C, made by every console function.
    void check_break() {
        bool pending = break_pending;
        if (!pending) {
            auto word = bios::keyboard_status(buffer, dos_reading);
            if (word && (*word & 0xFF) == kCtrlC) {
                buffer.take();
                pending = true;
            }
        }
        if (!pending) return;
        break_pending = false;
        if (auto word = buffer.peek(); word && *word == 0x0000) buffer.take();
        if (break_handler) {
            auto handler_copy = break_handler;
            handler_copy();
            return;
        }
        console_write(kBreakEcho);
        throw ProgramExit{kBreakExitCode};
    }

    // Bytes to the console: the screen while the console is on it, else the ConsoleOutput.
    void console_write(std::string_view bytes) {
        if (console_on_screen) {
            for (char c : bytes) video.teletype(static_cast<std::uint8_t>(c));
            return;
        }
        beeps += static_cast<int>(std::count(bytes.begin(), bytes.end(), static_cast<char>(kBell)));
        output.write(bytes);
    }

    // One line typed on the console, as DOS reads it for the C library.
    void read_console_line() {
        std::string line;
        for (;;) {
            auto word = wait_key(true);
            if (!word) {
                // Input ended: what was typed is delivered, without a line end.
                stdin_bytes.insert(stdin_bytes.end(), line.begin(), line.end());
                stdin_ended = true;
                return;
            }
            auto character = static_cast<std::uint8_t>(*word & 0xFF);
            if (!stdin_console) {
                if (character == 0) continue;
                stdin_bytes.push_back(character == kCarriageReturn ? '\n' : static_cast<char>(character));
                return;
            }
            if (is_extended_prefix(*word)) character = 0;
            switch (character) {
                case 0x00:
                case kLineFeed:
                    // Extended keys and Ctrl-Enter do not edit the line.
                    break;
                case kCarriageReturn:
                    console_write("\r\n");
                    stdin_bytes.insert(stdin_bytes.end(), line.begin(), line.end());
                    stdin_bytes.push_back('\n');
                    return;
                case kBackspace:
                    if (!line.empty()) {
                        line.pop_back();
                        console_write("\b \b");
                    }
                    break;
                default:
                    if (line.size() >= kLineCapacity) {
                        beep();
                        break;
                    }
                    line.push_back(static_cast<char>(character));
                    console_write(std::string_view(line).substr(line.size() - 1));
                    break;
            }
        }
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
    std::function<void(std::span<const std::uint8_t>)> trace;
    std::function<void()> break_handler;
    std::function<void()> before_wait;
    bios::ReadFunctions dos_reading = bios::ReadFunctions::Standard;
    std::function<void()> while_working;
    int tick_countdown = kTickCalls;
    std::chrono::steady_clock::time_point last_drawn{};
    int idle_polls = 0;
    Time idle_since{};
    Time last_idle_poll{};
    bool console_on_screen = false;
    bool stdin_console = true;
    bool input_ended = false;
    bool break_pending = false;
    bool literal_waits = false;
    std::function<void()> host_check;
    std::uint32_t host_check_calls = 0;
    std::chrono::steady_clock::time_point last_host_check{};
    std::optional<std::uint8_t> pending_scan_code;  // the second byte of an extended key (08h)
    std::deque<char> stdin_bytes;                   // the rest of the line read on standard input
    bool stdin_ended = false;
    int beeps = 0;
};

VirtualPc::VirtualPc(MachineConfig config, DosFiles& files, UserInput& input, ConsoleOutput& output)
    : impl_(std::make_unique<Impl>(config, files, input, output)) {}
VirtualPc::~VirtualPc() = default;

void VirtualPc::attach_keyboard(cable::Keyboard* keyboard) { impl_->board.attach_keyboard(keyboard); }
void VirtualPc::set_trace(std::function<void(std::span<const std::uint8_t>)> sink) { impl_->trace = std::move(sink); }
void VirtualPc::set_console_on_screen(bool on) { impl_->console_on_screen = on; }
void VirtualPc::set_before_wait(std::function<void()> hook) { impl_->before_wait = std::move(hook); }
void VirtualPc::set_while_working(std::function<void()> hook) { impl_->while_working = std::move(hook); }
void VirtualPc::set_stdin_is_console(bool console) { impl_->stdin_console = console; }
void VirtualPc::set_literal_waits(bool literal) { impl_->literal_waits = literal; }
void VirtualPc::set_host_check(std::function<void()> check) { impl_->host_check = std::move(check); }
void VirtualPc::request_break() { impl_->ctrl_break(); }
void VirtualPc::set_fault_stuck_input_buffer(bool stuck) { impl_->board.kbc().set_stuck_input_buffer(stuck); }
int VirtualPc::beep_count() const { return impl_->beeps; }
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
    for (PortStep const& step : steps) {
        // The step's write and its waits, each as one call of the program.
        pc.tick(1 + (step.loops > 0) + (step.nops > 0));
        pc.idle_polls = 0;
        pc.board.port_out(step.port, step.value);
        pc.board.spend_waits(step.loops * loop_taken, step.nops * nop);
    }
}

// ---- memory ------------------------------------------------------------------------------------

std::uint8_t VirtualPc::peek(std::uint16_t segment, std::uint16_t offset) {
    impl_->tick();
    impl_->spend(impl_->costs().memory_read);
    return impl_->memory.read(segment, offset);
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
    return impl_->wait_key(false);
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
    impl_->check_break();
    if (impl_->pending_scan_code) return true;
    impl_->poll_user();
    if (impl_->buffer.empty()) impl_->idle_status_poll();
    impl_->check_break();
    // DOS's CON driver skips the Ctrl-Break marker.
    for (int i = 0; i < kMaxMarkersSkipped; ++i) {
        auto word = bios::keyboard_status(impl_->buffer, impl_->dos_reading);
        if (!word) return false;
        if (*word != 0x0000) return true;
        impl_->buffer.take();
    }
    return true;
}

std::optional<std::uint8_t> VirtualPc::dos_read_char() {
    impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    impl_->check_break();
    if (auto scan = impl_->pending_scan_code) {
        impl_->pending_scan_code.reset();
        return scan;
    }
    auto word = impl_->wait_key(true);
    if (!word) return std::nullopt;
    auto character = static_cast<std::uint8_t>(*word & 0xFF);
    if (character == 0 || is_extended_prefix(*word)) impl_->pending_scan_code = static_cast<std::uint8_t>(*word >> 8);
    return character;
}

std::optional<std::uint8_t> VirtualPc::stdin_read_char() {
    if (impl_->stdin_bytes.empty() && !impl_->stdin_ended) {
        impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
        impl_->check_break();
        impl_->read_console_line();
    }
    if (impl_->stdin_bytes.empty()) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(impl_->stdin_bytes.front());
    impl_->stdin_bytes.pop_front();
    return byte;
}

void VirtualPc::dos_write(std::string_view bytes) {
    impl_->tick();
    impl_->spend(impl_->costs().interrupt + impl_->costs().dos_body);
    impl_->check_break();
    impl_->console_write(bytes);
}

// ---- DOS files ---------------------------------------------------------------------------------

std::FILE* VirtualPc::open_file(std::string_view dos_name, FileMode mode) { return impl_->files.open(dos_name, mode); }
bool VirtualPc::delete_file(std::string_view dos_name) { return impl_->files.remove(dos_name); }
bool VirtualPc::find_first(std::string_view dos_pattern, FileFind& find) {
    return impl_->files.find_first(dos_pattern, find);
}
bool VirtualPc::find_next(FileFind& find) { return impl_->files.find_next(find); }
int VirtualPc::current_drive() { return impl_->files.current_drive(); }
bool VirtualPc::set_current_drive(int drive) { return impl_->files.set_current_drive(drive); }
std::optional<std::string> VirtualPc::current_directory(int drive) { return impl_->files.current_directory(drive); }
bool VirtualPc::change_directory(std::string_view dos_path) { return impl_->files.change_directory(dos_path); }

// ---- Ctrl-Break, time, trace -------------------------------------------------------------------

void VirtualPc::set_break_handler(std::function<void()> handler) { impl_->break_handler = std::move(handler); }
// ---- fast waits ----------------------------------------------------------------------------------
// Each makes its polls as the literal loop does (Pc's), and after every poll that found nothing skips the
// polls that cannot find anything else: they would read the same value at times before anything can
// change it. So the count, the value and the virtual time are the literal loop's.

PollResult VirtualPc::poll_port(Port port, PollUntil until, std::uint32_t limit) {
    if (impl_->literal_waits) return Pc::poll_port(port, until, limit);
    PollResult result;
    hw::Cycles unit = impl_->costs().port_in;
    while (result.polls < limit) {
        impl_->host_check_tick();
        result.value = port_in(port);
        ++result.polls;
        if (until.met(result.value)) {
            result.met = true;
            break;
        }
        result.polls += impl_->skip_quiet_polls(port, unit, unit, false, limit - result.polls);
    }
    return result;
}

PollResult VirtualPc::poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until, std::uint32_t limit) {
    if (impl_->literal_waits) return Pc::poll_word(segment, offset, until, limit);
    PollResult result;
    // Memory changes only by the keyboard interrupt's handler, which runs at the machine's events.
    hw::Cycles unit = 2 * impl_->costs().memory_read;
    while (result.polls < limit) {
        impl_->host_check_tick();
        result.value = peek_word(segment, offset);
        ++result.polls;
        if (until.met(result.value)) {
            result.met = true;
            break;
        }
        // The handler may have run during the read of the high byte, after the low byte was read.
        auto& memory = impl_->memory;
        if ((memory.read(segment, offset) | memory.read(segment, static_cast<std::uint16_t>(offset + 1)) << 8) !=
            result.value)
            continue;
        result.polls += impl_->skip_quiet_polls(0, unit, unit, false, limit - result.polls);
    }
    return result;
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
        result.polls += impl_->skip_quiet_polls(0, unit, unit, true, limit - result.polls);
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
        if (impl_->break_pending || impl_->pending_scan_code || impl_->buffer.peek()) continue;
        result.polls += impl_->skip_quiet_polls(0, look + loop, look, true, limit - result.polls);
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
    while (pc.buffer.empty() && !pc.break_pending && !pc.input_ended && pc.input.follows_host_time()) {
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pc.sleep_on_input(std::min(left, kIdleSleep));
    }
}

}  // namespace glyph::pc
