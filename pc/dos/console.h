// DOS's console: the CON device as the programs reach it through INT 21h.
//
// Input status (0Bh), character input without echo (08h: an extended key reads as 0, then its scan
// code), a line typed on standard input (handle 0, as function 0Ah fills the C library's buffer, or
// keystroke by keystroke when standard input is redirected), output to standard output (handle 1), and
// DOS's check for Ctrl-Break and Ctrl-C that every one of them makes first. The console reads the BIOS
// keyboard buffer through INT 16h, with the functions DOS chose when it started; it writes through INT 10h
// teletype while the console is on the screen, else to the host's ConsoleOutput. What it waits for
// (the user's keys, the keyboard's bytes, the clock) the machine under it provides.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "pc/bios/keyboard_buffer.h"
#include "pc/bios/keyboard_service.h"
#include "pc/bios/video.h"
#include "pc/hw/memory.h"
#include "pc/pc.h"
#include "pc/user_io/user_io.h"

namespace glyph::pc::dos {

// How DOS's console reads the keyboard, decided when DOS starts: DOS 4 and later use INT 16h 10h/11h
// when the BIOS reports an enhanced keyboard (0040:0096 bit 4), so the enhanced keyboard's own
// keystrokes (F11, F12, Ctrl or Alt with the grey keys, ...) reach DOS input; older DOS, and any DOS
// on an XT's BIOS, which has no such functions, use 00h/01h. (Microsoft Knowledge Base Q81740; RBIL
// INT 16h AH=10h, MEM 0040h:0096h.)
bios::ReadFunctions console_read_functions(hw::Memory const& memory, bool xt_bios);

class Console {
public:
    // What the console asks of the machine it runs on.
    class Machine {
    public:
        virtual ~Machine() = default;
        // Looks once for a keystroke without waiting (the user's next event into the BIOS buffer), as a
        // status call does; a program that only polls may be waiting for a person meanwhile.
        virtual void look_for_keystroke() = 0;
        // One step of waiting for a keystroke in the BIOS buffer: the user's next event, the keyboard's
        // next scheduled byte, or a block on the user's input. False when none can come any more.
        virtual bool await_keystroke() = 0;
        // The bell: counted, and BEL to the console output.
        virtual void beep() = 0;
    };

    Console(Machine& machine, bios::KeyboardBuffer& buffer, bios::VideoBios& video, ConsoleOutput& output);

    // DOS starts: the read functions it uses from now on.
    void start(bios::ReadFunctions reading) { reading_ = reading; }
    void set_on_screen(bool on) { on_screen_ = on; }
    void set_stdin_is_console(bool console) { stdin_console_ = console; }
    // Called at the next console function after a Ctrl-Break; without one DOS's default applies:
    // "^C\r\n" written and the program ended with exit code 1.
    void set_break_handler(std::function<void()> handler) { break_handler_ = std::move(handler); }

    // Ctrl-Break happened (INT 1Bh, which DOS hooks): taken at the next console function.
    void break_pressed() { break_pending_ = true; }
    bool break_pending() const { return break_pending_; }
    // A break to take or an extended key's second code: the next status call answers without the buffer.
    bool answer_pending() const { return break_pending_ || second_code_.has_value(); }
    // Whether standard input still has bytes of the last line read, or has ended: the next
    // stdin_read_char then calls nothing.
    bool stdin_buffered() const { return !stdin_bytes_.empty() || stdin_ended_; }
    // BEL characters written to the ConsoleOutput (the teletype beeps through the machine).
    int bells_written() const { return bells_; }

    // DOS's check for Ctrl-Break and Ctrl-C, made by every console function.
    void check_break();
    bool input_status();                            // 0Bh
    std::optional<std::uint8_t> read_char();        // 08h
    std::optional<std::uint8_t> stdin_read_char();  // handle 0
    void write(std::string_view bytes);             // handle 1

private:
    std::optional<KeystrokeWord> wait_key();
    void read_line();
    void output(std::string_view bytes);

    Machine& machine_;
    bios::KeyboardBuffer& buffer_;
    bios::VideoBios& video_;
    ConsoleOutput& output_;
    bios::ReadFunctions reading_ = bios::ReadFunctions::Standard;
    std::function<void()> break_handler_;
    bool on_screen_ = false;
    bool stdin_console_ = true;
    bool break_pending_ = false;
    std::optional<std::uint8_t> second_code_;  // the scan code of an extended key read by 08h
    std::deque<char> stdin_bytes_;             // the rest of the line read on standard input
    bool stdin_ended_ = false;
    int bells_ = 0;
};

}  // namespace glyph::pc::dos
