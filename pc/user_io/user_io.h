// The user's input and the program's standard output, on the host's side of the virtual PC.
//
// These are the host's ends of the console, not DOS's console itself (pc/dos/console.h, which reads
// the BIOS buffer and writes standard output inside the virtual PC). The virtual PC takes the user's
// keys from a UserInput and puts them into the BIOS keyboard buffer, the same buffer the keyboard's own
// key presses land in; it writes standard output to a ConsoleOutput. Implementations: the host
// terminal in raw mode (keys decoded from the terminal's sequences, pc/term/), a plain byte stream (a
// pipe or file on standard input), and a scripted input for tests; standard output to a file
// descriptor, or captured in a string for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/time.h"

namespace glyph::pc {

struct UserEvent {
    enum class Kind : std::uint8_t {
        Keystroke,  // `word` goes into the BIOS keyboard buffer
        Modifiers,  // the Shift/Ctrl/Alt keys the user holds changed: `shift_flags` (bits 0-3 of 0040:0017)
        Break,      // Ctrl-Break (Ctrl-C on the terminal, or the Break key)
        End,        // input has ended: no further event will come
    };
    Kind kind = Kind::End;
    std::uint16_t word = 0;  // scan code << 8 | character, as INT 16h returns it
    std::uint8_t shift_flags = 0;
    // For scripted input: the virtual time the event happens at (nothing: as soon as it is asked for).
    std::optional<Time> at;
};

class UserInput {
public:
    virtual ~UserInput() = default;
    // An event that is ready at virtual time `now`, without blocking.
    virtual std::optional<UserEvent> poll(Time now) = 0;
    // Blocks until the next event; End when input has ended. An event with `at` later than `now`
    // tells the PC to advance its clock to that time first.
    virtual UserEvent wait(Time now) = 0;

    // Whether a user types on this input in real time (the terminal): then a program that only polls
    // for a key is waiting for a person, and the PC lets the host sleep on the input meanwhile, its
    // clock following the host's (see VirtualPc). Scripted and piped input run in virtual time only.
    virtual bool follows_host_time() const { return false; }
    // An event ready at `now`, waiting at most `timeout` of host time for one. Only an input that
    // follows host time waits; the others answer as poll() does.
    virtual std::optional<UserEvent> wait_for(Time now, std::chrono::milliseconds timeout) {
        (void)timeout;
        return poll(now);
    }
    // The virtual time from which poll() has an event, when virtual time decides it (a script).
    // Nothing when nothing is scheduled or events come on host time (the terminal, a pipe): the PC's
    // fast waits then ask poll() only at the polls they make.
    virtual std::optional<Time> next_event_at() const { return std::nullopt; }
};

class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() {}
};

// The keystroke word a US keyboard gives for an ASCII character: its key's scan code and the
// character (Enter 1C0D for CR and LF, Ctrl-letters with their letter's scan code, Esc 011B). A byte
// no US key types (128 and up, and the few control codes without a key) comes with scan code 0, as
// Alt + keypad digits deliver it.
std::uint16_t us_keystroke_for(unsigned char character);

// Keys from a script, for tests. Events come in the order pushed; an event pushed with a time is not
// ready before that time (poll), and wait() hands it over so the PC can advance its clock to it.
// When the script is exhausted, poll() has nothing and wait() returns End; an End pushed explicitly
// stays: every later poll() and wait() returns it too.
class ScriptedInput final : public UserInput {
public:
    // Every byte of `text` as the keystroke a US keyboard gives for it (us_keystroke_for); only the
    // first keystroke carries `at`, the rest follow as soon as asked for.
    void push_text(std::string_view text, std::optional<Time> at = {});
    void push_key(std::uint16_t word, std::optional<Time> at = {});
    // A key without a character (cursor and function keys): scan code, character 0.
    void push_extended(std::uint8_t scan_code, std::optional<Time> at = {});
    void push_modifiers(std::uint8_t shift_flags, std::optional<Time> at = {});
    void push_break(std::optional<Time> at = {});
    void push_end(std::optional<Time> at = {});

    // Events not yet handed over.
    std::size_t pending() const { return events_.size(); }

    std::optional<UserEvent> poll(Time now) override;
    UserEvent wait(Time now) override;
    // The head event's time; an event without one is ready at once (time 0).
    std::optional<Time> next_event_at() const override;

private:
    void push(UserEvent event);
    UserEvent take();

    std::deque<UserEvent> events_;
};

// Keys from a byte stream (standard input redirected from a pipe or file): each byte is one
// keystroke, as us_keystroke_for gives it, so LF arrives as Enter (1C0D) the way DOS character input
// sees the Enter key; a LF right after a CR is dropped, so that CR LF is one Enter too. End of the
// stream (or a read error) is End, and stays End. The descriptor is not closed.
class StreamInput final : public UserInput {
public:
    explicit StreamInput(int fd) : fd_(fd) {}

    std::optional<UserEvent> poll(Time now) override;
    UserEvent wait(Time now) override;

private:
    std::optional<UserEvent> take(bool block);

    int fd_;
    bool ended_ = false;
    bool after_cr_ = false;
};

// Standard output to a file descriptor, written through at once (a prompt is visible before the
// program waits for its answer). Write errors (a closed pipe) drop the output quietly; the
// descriptor is not closed.
class StreamOutput final : public ConsoleOutput {
public:
    explicit StreamOutput(int fd) : fd_(fd) {}
    void write(std::string_view bytes) override;
    void flush() override;

    // Called once, before the first write that may block (a pipe or socket whose reader does not keep
    // up): while it is set, bytes go out at most PIPE_BUF at a time, each after a look that the
    // descriptor takes them. The host starts its signal watcher here, so a program held by its reader
    // still ends on a signal.
    void set_before_blocking_write(std::function<void()> hook) { before_blocking_ = std::move(hook); }

private:
    int fd_;
    bool broken_ = false;
    std::function<void()> before_blocking_;
};

// Standard output kept in a string, for tests.
class CapturedOutput final : public ConsoleOutput {
public:
    void write(std::string_view bytes) override { text_.append(bytes); }
    std::string const& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace glyph::pc
