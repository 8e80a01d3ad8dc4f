// The PC: everything a program of the suite sees of its machine.
//
// The programs were DOS programs that drove the keyboard cable at the hardware level. Here every one of
// them is a function that receives a Pc and its arguments and returns its exit code; it touches the
// machine only through this interface: I/O ports and the interrupt flag, real-mode memory (the BIOS data
// area, the model byte, text video memory), the BIOS keyboard and video services, the DOS console,
// files, drives and directories, the Ctrl-Break hook and program exit. The virtual PC (pc/virtual_pc.h)
// implements it on the host; tests run programs against that, never against a stand-in.
//
// Every operation costs virtual time, as the instruction or service costs on the real processor; the
// counted busy loops of the programs are spent through loop_instructions(), no_operations() and
// counted_loop() so that waiting costs the host nothing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/time.h"

namespace glyph::pc {

using Port = std::uint16_t;

// What a polling wait stops on: (value & mask) == value when `equal`, else (value & mask) != value.
struct PollUntil {
    std::uint16_t mask = 0;
    std::uint16_t value = 0;
    bool equal = true;
    constexpr bool met(std::uint16_t read) const { return ((read & mask) == value) == equal; }
};

// How a polling wait ended: the polls made, the last value read, whether it met the condition (else
// the limit was reached).
struct PollResult {
    std::uint32_t polls = 0;
    std::uint16_t value = 0;
    bool met = false;
};

// One step of a sequence clocked out on the ports (Pc::port_out_sequence): `value` written to `port`,
// then a counted wait of `loops` LOOPs taken and then `nops` NOPs. A count of 0 is no wait at all (not a
// LOOP run with CX 0).
struct PortStep {
    Port port = 0;
    std::uint8_t value = 0;
    std::uint16_t loops = 0;
    std::uint16_t nops = 0;
};

// One byte written to a controller that answers through a word in memory (Pc::answered_write): the
// AT link's byte through the 8042, whose keyboard's ACK or RESEND the BIOS keyboard handler sets in its
// flag word.
struct AnsweredWrite {
    std::uint16_t segment = 0;  // the answer's word
    std::uint16_t offset = 0;
    std::uint16_t clear = 0;  // the bits cleared in the word before the byte goes out
    Port status_port = 0;     // polled until the controller takes a byte
    PollUntil status_free{};
    std::uint32_t status_limit = 0;
    Port data_port = 0;  // where the byte is written
    std::uint8_t value = 0;
    PollUntil answered{};  // the word polled for the answer, with interrupts on
    std::uint32_t answer_limit = 0;
};

// One byte written to an interface with a status handshake (Pc::handshake_write): the class-3 link's
// byte, whose interface shows when it takes a byte and drops and raises a handshake line after it.
struct HandshakeWrite {
    Port status_port = 0;  // polled before and after the write, each wait at most `limit` reads
    std::uint32_t limit = 0;
    PollUntil ready{};  // before the write: the interface takes a byte
    Port data_port = 0;
    std::uint8_t value = 0;
    PollUntil first{};   // after it: the handshake drops,
    PollUntil second{};  // then comes back
};

// A keystroke as the BIOS keyboard service returns it: scan code in the high byte, character code in
// the low byte (0 for an extended key).
using KeystrokeWord = std::uint16_t;

// Well-known places in real-mode memory.
namespace memory {
constexpr std::uint16_t kBiosDataSegment = 0x0040;
constexpr std::uint16_t kShiftFlags = 0x0017;   // 0040:0017 shift and lock states
constexpr std::uint16_t kShiftFlags2 = 0x0018;  // 0040:0018 keys held
constexpr std::uint16_t kAltKeypad = 0x0019;    // 0040:0019 Alt + keypad value being typed
constexpr std::uint16_t kBufferHead = 0x001A;   // 0040:001A keyboard buffer head offset
constexpr std::uint16_t kBufferTail = 0x001C;   // 0040:001C keyboard buffer tail offset
constexpr std::uint16_t kBufferStart = 0x001E;  // 0040:001E..003D keyboard buffer, 16 words
constexpr std::uint16_t kBufferEnd = 0x003E;
constexpr std::uint16_t kBreakFlag = 0x0071;        // 0040:0071 bit 7 set by Ctrl-Break
constexpr std::uint16_t kKeyboardFlags3 = 0x0096;   // 0040:0096 enhanced keyboard flags
constexpr std::uint16_t kControllerFlags = 0x0097;  // 0040:0097 keyboard LED / controller flags
constexpr std::uint16_t kRomBiosSegment = 0xF000;
constexpr std::uint16_t kModelByte = 0xFFFE;  // F000:FFFE BIOS model byte
constexpr std::uint16_t kColourVideoSegment = 0xB800;
constexpr std::uint16_t kMonoVideoSegment = 0xB000;
}  // namespace memory

// How a DOS file is opened.
enum class FileMode : std::uint8_t {
    ReadText,     // CR LF reads as LF, Ctrl-Z ends the file
    ReadBinary,   // every byte as stored
    WriteText,    // LF is written as CR LF; an existing file is replaced
    WriteBinary,  // every byte as given; an existing file is replaced
    AppendBinary,
};

// One directory search in progress (DOS find first / find next).
struct FileFind {
    std::string name;  // the file found, as stored on disk
    std::uint32_t size = 0;
    // What is left of the search; owned by the PC's implementation.
    std::vector<std::string> pending_names;
    std::vector<std::uint32_t> pending_sizes;
};

// An owned C stream opened through the DOS layer; closes itself.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

class Pc {
public:
    virtual ~Pc() = default;

    // ---- processor and I/O ports -------------------------------------------------------------
    virtual std::uint8_t port_in(Port port) = 0;
    virtual void port_out(Port port, std::uint8_t value) = 0;
    virtual void disable_interrupts() = 0;  // CLI
    virtual void enable_interrupts() = 0;   // STI

    // Counted busy loops. Each costs what it costs on the machine's processor; nothing runs on the host.
    virtual void loop_instructions(std::uint32_t iterations) = 0;  // a LOOP instruction taken n times
    virtual void no_operations(std::uint32_t count) = 0;           // n NOP instructions
    virtual void counted_loop(std::uint64_t iterations) = 0;       // a compiled for-loop body, n times
    // The steps in order, each as
    //   port_out(step.port, step.value); if (step.loops) loop_instructions(step.loops);
    //   if (step.nops) no_operations(step.nops);
    // with the same costs and the same virtual time of every write; an implementation may make it one
    // call into the machine instead of three per step (the XT path's bit timing).
    virtual void port_out_sequence(std::span<PortStep const> steps);

    // ---- real-mode memory ----------------------------------------------------------------------
    virtual std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;
    std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset);
    void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

    // ---- BIOS keyboard service (INT 16h) -------------------------------------------------------
    // Function 01h: the keystroke waiting at the head of the buffer, without removing it.
    virtual std::optional<KeystrokeWord> bios_key_status() = 0;
    // Function 00h: waits for a keystroke and removes it. Returns nothing when no keystroke can come
    // any more (the user's input has ended and the keyboard has nothing scheduled).
    virtual std::optional<KeystrokeWord> bios_read_key() = 0;

    // ---- BIOS video service (INT 10h) ----------------------------------------------------------
    virtual std::uint8_t video_mode() = 0;                                                           // 0Fh, AL
    virtual void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) = 0;               // 01h
    virtual void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) = 0;  // 02h
    // 08h: character (low byte) and attribute (high byte) at the cursor of `page`.
    virtual std::uint16_t read_char_attr(std::uint8_t page) = 0;
    // 09h: `count` copies of character and attribute at the cursor of `page`; the cursor stays.
    virtual void write_char_attr(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                                 std::uint16_t count) = 0;

    // ---- DOS console (INT 21h) -----------------------------------------------------------------
    // Function 0Bh: is a character waiting on the console?
    virtual bool dos_input_status() = 0;
    // Function 08h: one character without echo; an extended key reads as 0, then its scan code.
    // Returns nothing when no character can come any more.
    virtual std::optional<std::uint8_t> dos_read_char() = 0;
    // Standard input as the C library reads it (handle 0): on the console, a line typed with echo and
    // ended by Enter; redirected, the bytes of the file or pipe. Nothing at end of input.
    virtual std::optional<std::uint8_t> stdin_read_char() = 0;
    // Standard output (handle 1): the program's messages, byte for byte.
    virtual void dos_write(std::string_view bytes) = 0;

    // ---- DOS files, drives and directories -----------------------------------------------------
    // Opens a file under a DOS name ("\" or "/" separators, optional drive letter, case-insensitive
    // lookup of what exists). Returns null on failure.
    virtual std::FILE* open_file(std::string_view dos_name, FileMode mode) = 0;
    virtual bool delete_file(std::string_view dos_name) = 0;
    // Closes a file opened with WriteBinary without putting it in place: the file of that name stays as
    // it was (for files that must land together, or not at all).
    virtual void discard_file(std::FILE* file) = 0;
    // Find first / find next over normal files, DOS wildcards `*` and `?`, case-insensitive.
    virtual bool find_first(std::string_view dos_pattern, FileFind& find) = 0;
    virtual bool find_next(FileFind& find) = 0;
    virtual int current_drive() = 0;  // 0 = A:
    virtual bool set_current_drive(int drive) = 0;
    // The current directory of `drive` (0 = default, 1 = A:), without drive and leading backslash, with
    // "\" separators; nothing when the drive does not exist.
    virtual std::optional<std::string> current_directory(int drive) = 0;
    virtual bool change_directory(std::string_view dos_path) = 0;

    // ---- Ctrl-Break and program exit -----------------------------------------------------------
    // INT 23h: called at the next console operation after the user pressed Ctrl-Break (or Ctrl-C).
    // Without a handler the program ends as DOS ends it.
    virtual void set_break_handler(std::function<void()> handler) = 0;
    // Ends the program from anywhere inside it: unwinds to the program's entry (see run_program).
    [[noreturn]] void exit_program(int code);

    // ---- polling waits -------------------------------------------------------------------------
    // Each is the loop written beside it, and ends with the same count, the same value and the same
    // virtual time as that loop; an implementation may get there without making every poll, by going
    // straight to the next moment at which what is polled can change. `limit` 0 polls nothing.
    //
    //   for (polls = 1; ; ++polls) { v = port_in(port); if (until.met(v) || polls == limit) break; }
    virtual PollResult poll_port(Port port, PollUntil until, std::uint32_t limit);
    //   the same with v = peek_word(segment, offset)
    virtual PollResult poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until, std::uint32_t limit);
    //   for (polls = 1; ; ++polls) { w = bios_key_status(); if (w || polls == limit) break; }
    //   (value: the keystroke waiting)
    virtual PollResult poll_key_status(std::uint32_t limit);
    //   for (polls = 1; ; ++polls) { if (dos_input_status()) break; counted_loop(passes);
    //                                if (polls == limit) break; }
    // (no counted loop after the call that finds a character; none at all when `passes` is 0)
    virtual PollResult poll_input_status(std::uint32_t limit, std::uint64_t passes);

    // One byte with the wait for its answer, by definition
    //   disable_interrupts();
    //   w = peek_word(segment, offset); poke_word(segment, offset, w & ~clear);
    //   poll_port(status_port, status_free, status_limit);
    //   port_out(data_port, value);
    //   enable_interrupts();
    //   return poll_word(segment, offset, answered, answer_limit);
    // with the same costs and the same virtual time of every step; an implementation may make it one
    // call into the machine (the AT path's byte).
    virtual PollResult answered_write(AnsweredWrite const& write);
    // One byte with its handshake, by definition
    //   poll_port(status_port, ready, limit); port_out(data_port, value);
    //   poll_port(status_port, first, limit); poll_port(status_port, second, limit);
    // with the same costs and the same virtual time of every step (the class-3 path's byte).
    virtual void handshake_write(HandshakeWrite const& write);

    // ---- host facilities -----------------------------------------------------------------------
    // The machine's clock.
    virtual Time now() = 0;
    // One call of the link's send_sequence: the bytes handed over (the link trace).
    virtual void trace_link_sequence(std::span<const std::uint8_t> bytes) = 0;
    // Gives the user time to read what the screen shows: where a person types on the console in real
    // time, waits up to `duration` of real time or until a key is typed, whichever comes first (the
    // key stays waiting for the program). Where keys come from a script or a pipe it does nothing and
    // takes no time. (On a DOS machine: the BIOS tick count and the keystroke status.)
    virtual void hold_for_user(Nanoseconds duration) = 0;

    // printf-style output to standard output (dos_write).
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* format, std::va_list args);
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Thrown by Pc::exit_program; caught by run_program at the program's entry.
struct ProgramExit {
    int code;
};

// A program of the suite: gets the PC and its arguments (without the program name), returns its exit
// code.
using Program = int (*)(Pc& pc, std::vector<std::string> const& args);

// Runs a program and returns its exit code, whether it returned or ended through exit_program.
int run_program(Program program, Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::pc
