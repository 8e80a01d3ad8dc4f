// The virtual PC: the Pc interface implemented on the host.
//
// It owns the machine's clock, its memory (1 MiB of real-mode address space: BIOS data area, text video
// memory, the model byte), the chips the programs drive (8255 port B, 8259 mask, 8237 command register,
// 8042, the class-3 byte interface), the BIOS (keyboard handler and buffer with the national keyboard
// driver, INT 16h, INT 10h) and DOS (its console, pc/dos/console.h, and files through DosFiles). The
// keyboard attaches at the cable (pc/cable.h); the user's keys come from a UserInput and standard
// output goes to a ConsoleOutput, or, while the console is on the screen, into text video memory as
// DOS's teletype output does.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "pc/keyb/keyboard_driver.h"
#include "pc/cable.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/pc.h"
#include "pc/screen_source.h"

namespace glyph::pc {

// While a program works, the screen is drawn at least this often in host time (see set_while_working).
constexpr std::chrono::milliseconds kWorkingRedrawInterval{40};

// A program that only polls the keystroke status (INT 16h 01h, INT 21h 0Bh), with nothing on its way
// from the keyboard and nothing between the polls but a little work (no port written, no counted delay
// loop, at most kIdleGap of virtual time), is waiting for the user once it has polled kIdlePolls times over kIdleSpan of virtual time. Where the
// user types in real time (UserInput::follows_host_time), the PC then sleeps on the input at each poll,
// up to kIdleSleep of host time, and moves its clock on by the host time slept: the host does not spin,
// the program's own time-outs run in real time as on the real machine, and a key, a Shift or Ctrl
// pressed or let go, reaches the program at once. The thresholds are above the longest poll run of a
// machine wait (the read-back's 2,560 status polls, 121 ms at 4.77 MHz), which therefore never sleeps.
constexpr Nanoseconds kIdleGap = 1 * kMillisecond;
constexpr int kIdlePolls = 4096;
constexpr Nanoseconds kIdleSpan = 250 * kMillisecond;
constexpr std::chrono::milliseconds kIdleSleep{10};

// The keyboard interface the machine has: the path its bytes to the keyboard take (one enum for both).
using KeyboardInterface = cable::Path;

// The interface a model byte stands for: FE, FF, FB, FD an XT, FA a Model 30, anything else an AT.
KeyboardInterface interface_for_model_byte(std::uint8_t model_byte);

struct MachineConfig {
    std::uint8_t model_byte = 0xFC;
    std::optional<KeyboardInterface> keyboard_interface;  // default: the one the model byte stands for
    std::uint32_t clock_khz = 8000;
    Country layout = Country::Us;  // the national keyboard driver
    std::uint8_t video_mode = 3;   // 3 colour text, 7 monochrome
};

class VirtualPc final : public Pc, public ScreenSource {
public:
    VirtualPc(MachineConfig config, DosFiles& files, UserInput& input, ConsoleOutput& output);
    ~VirtualPc() override;
    VirtualPc(VirtualPc const&) = delete;
    VirtualPc& operator=(VirtualPc const&) = delete;

    // The keyboard at the other end of the cable (null: nothing attached; nothing ever answers).
    void attach_keyboard(cable::Keyboard* keyboard);

    // Where the link trace goes (nothing: not traced).
    void set_trace(std::function<void(std::span<const std::uint8_t>)> sink);

    // While on, standard output is written into video memory at the cursor, as INT 10h teletype
    // output does (the editor's screen); while off it goes to the ConsoleOutput.
    void set_console_on_screen(bool on);

    // Called each time the PC is about to block on UserInput::wait because nothing else can happen:
    // no keystroke waits, the user's input has nothing ready and the keyboard has nothing scheduled.
    // The terminal front-end repaints the screen here. Not called while keystrokes or the keyboard's
    // bytes are still on their way.
    void set_before_wait(std::function<void()> hook);

    // Called before a read of a DOS file that is not a file on disk (a pipe, a FIFO, a terminal, a
    // device) waits for bytes that are not there yet, and before the open of a FIFO, which waits for its
    // writer (DosFiles::set_before_block): the program is about to block outside the PC, as before a
    // wait for the user. Inside long DOS file reads, and while such a read waits, the host check runs
    // too (set_host_check), and a Ctrl-Break it asks for is taken there, as DOS does with BREAK ON.
    void set_before_blocking_read(std::function<void()> hook);

    // Called while the program works without waiting, at most once per kWorkingRedrawInterval of host
    // time (checked every few hundred calls of the program into the PC), so that the terminal shows
    // the progress the program writes to its screen. Waits for the user call the before-wait hook.
    void set_while_working(std::function<void()> hook);

    // Whether standard input is the console (the default) or redirected. On the console,
    // stdin_read_char reads a line as DOS does: typed keys echoed to the console output, Backspace
    // edits, Enter ends the line and reads as "\n". Redirected, every keystroke's character is one
    // byte as it comes (CR as "\n"), without echo.
    void set_stdin_is_console(bool console);

    // Faults for tests: the 8042 never takes a byte, so its input buffer stays full and every byte
    // written to port 0x60 is lost.
    void set_fault_stuck_input_buffer(bool stuck);

    // The fast waits (poll_port, poll_word, poll_key_status, poll_input_status) go straight to the
    // next moment at which what they poll can change. With literal waits on they make every poll, as
    // the loops they stand for, and port_out_sequence makes its port writes and counted waits as single
    // calls; for tests that compare the two.
    void set_literal_waits(bool literal);

    // The host's check inside waits: called while a wait of the PC goes on (the fast waits, and a
    // console read going through the keyboard's scheduled bytes) at a host-time pace, at most every
    // kHostCheckPeriod and, however long the wait, again within that period of host time as long as
    // the wait's single steps are short. It may look at the host (a signal, Ctrl-C on the terminal)
    // and call request_break(); it must not touch the program's machine otherwise. The host's main
    // and the signal handling install it; tests may too.
    static constexpr std::int64_t kHostCheckPeriodNs = 5'000'000;  // 5 ms of host time
    void set_host_check(std::function<void()> check);
    // Ctrl-Break from the host: what the BIOS does for Ctrl-Break (buffer emptied, 0040:0071 bit 7, the
    // marker stored), and the break taken at the next DOS console operation.
    void request_break();

    // Beeps so far: a keystroke dropped because the BIOS buffer was full, and every BEL written to the
    // console. Each also writes BEL (0x07) to the ConsoleOutput.
    int beep_count() const;

    // The machine as configured, with the interface settled.
    KeyboardInterface keyboard_interface() const;

    // ---- ScreenSource, for the terminal front-end: the text screen as it is now -----------------
    std::span<const std::uint8_t> video_memory() const override;  // 80 x 25 cells of character, attribute
    using Cursor = ScreenCursor;
    Cursor cursor() const override;

    // ---- Pc ------------------------------------------------------------------------------------
    std::uint8_t port_in(Port port) override;
    void port_out(Port port, std::uint8_t value) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    void loop_instructions(std::uint32_t iterations) override;
    void no_operations(std::uint32_t count) override;
    void counted_loop(std::uint64_t iterations) override;
    // One call for the whole sequence; with literal waits on, the calls one by one (for tests that
    // compare the two).
    void port_out_sequence(std::span<PortStep const> steps) override;
    std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) override;
    void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override;
    std::optional<KeystrokeWord> bios_key_status() override;
    std::optional<KeystrokeWord> bios_read_key() override;
    std::uint8_t video_mode() override;
    void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) override;
    void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
    std::uint16_t read_char_attr(std::uint8_t page) override;
    void write_char_attr(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                         std::uint16_t count) override;
    bool dos_input_status() override;
    std::optional<std::uint8_t> dos_read_char() override;
    std::optional<std::uint8_t> stdin_read_char() override;
    void dos_write(std::string_view bytes) override;
    std::FILE* open_file(std::string_view dos_name, FileMode mode) override;
    bool delete_file(std::string_view dos_name) override;
    void discard_file(std::FILE* file) override;
    bool find_first(std::string_view dos_pattern, FileFind& find) override;
    bool find_next(FileFind& find) override;
    int current_drive() override;
    bool set_current_drive(int drive) override;
    std::optional<std::string> current_directory(int drive) override;
    bool change_directory(std::string_view dos_path) override;
    // Ctrl-Break (the BIOS's, a Break event of the user's input, or Ctrl-C read by a DOS console
    // function) takes effect at the next DOS console operation (dos_input_status, dos_read_char,
    // stdin_read_char, dos_write): the handler is called there; when it returns, the operation goes on.
    // Without a handler (or after set_break_handler({})) DOS's default applies: "^C\r\n" is written to
    // the console and the program ends with exit_program(1).
    void set_break_handler(std::function<void()> handler) override;
    PollResult poll_port(Port port, PollUntil until, std::uint32_t limit) override;
    PollResult poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until, std::uint32_t limit) override;
    // One call for the AT byte with the wait for its answer; with literal waits on, the calls one by
    // one (for tests that compare the two).
    PollResult answered_write(AnsweredWrite const& write) override;
    void handshake_write(HandshakeWrite const& write) override;  // the same for the class-3 byte
    PollResult poll_key_status(std::uint32_t limit) override;
    PollResult poll_input_status(std::uint32_t limit, std::uint64_t passes) override;
    Time now() override;
    void trace_link_sequence(std::span<const std::uint8_t> bytes) override;
    void hold_for_user(Nanoseconds duration) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glyph::pc
