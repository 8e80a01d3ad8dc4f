// The user's keys from a terminal in raw mode, as the PC's keyboard would have delivered them.
//
// Reads the terminal's bytes from a file descriptor and decodes them (KeyDecoder) into user events:
// keystroke words for the BIOS buffer, the Shift/Ctrl/Alt state for 0040:0017, Ctrl-Break, and End
// when the terminal is gone (end of file, hang-up, a read error).
//
// A lone ESC byte is the Esc key once kEscapeTimeout has passed without the rest of a sequence;
// terminals send a sequence in one write, so the rest arrives together with its ESC.
//
// Where the terminal supports the kitty keyboard protocol (negotiate_keyboard_protocol), Shift, Ctrl
// and Alt are reported as they go down and up. Elsewhere a modifier is known only with the key it
// modifies: the input reports it held from just before that key until kHeldModifierRelease of the
// PC's virtual time after the key was handed over, or until the next key, whichever comes first.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "pc/user_io/user_io.h"
#include "pc/term/key_decoder.h"

namespace glyph::term {

// How long the rest of an escape sequence may take after its ESC. Our choice: long enough for a
// sequence split by a slow link (ssh), short enough that Esc feels immediate; editors use 25 to
// 100 ms for the same wait.
constexpr std::chrono::milliseconds kEscapeTimeout{50};

// How long a modifier reported only with its key stays held after the key (virtual time). Our
// choice: about as long as a typist's finger stays on Shift after the key, and longer than the
// short pause the editor makes before it looks at the shift state after a key.
constexpr Nanoseconds kHeldModifierRelease = 100 * kMillisecond;

// Keys typed ahead (a paste, or a typist faster than the program) reach a busy program at most one per
// this much virtual time; a program that waits for a key gets the next one at once. Our choice: about a
// fast typist's pace. Without it a paste lands in the BIOS buffer in one go, and the next step of the
// program that discards waiting keystrokes (entering command mode, an acknowledgement wait) loses it.
constexpr Nanoseconds kTypeAheadGap = 100 * kMillisecond;

// A program that polls for keys without waiting (a status call) asks the terminal at most once per this
// much host time; in between it sees the keys already read. Our choice: far below what a typist notices,
// and it spares the host a poll(2) call for each of the thousands of status calls a program makes.
constexpr std::chrono::milliseconds kTerminalPollInterval{1};

// The kitty keyboard protocol's progressive enhancement flags this input asks for: 1 disambiguate,
// 2 report event types, 4 report alternate keys, 8 report all keys as escape codes, 16 report the
// associated text (sw.kovidgoyal.net/kitty/keyboard-protocol).
constexpr unsigned kKittyFlagsWanted = 1 | 2 | 4 | 8 | 16;

class TerminalInput final : public pc::UserInput {
public:
    // `fd`: the terminal, already in raw mode; not closed.
    explicit TerminalInput(int fd) : fd_(fd) {}

    // Asks the terminal on `output_fd` whether it speaks the kitty keyboard protocol and, if so,
    // switches it on (pushes kKittyFlagsWanted). Keys typed meanwhile are kept. Returns whether the
    // flags were pushed: the caller must pop them again (kKittyPop) before giving the terminal back.
    bool negotiate_keyboard_protocol(int output_fd, std::chrono::milliseconds reply_timeout);
    // Whether Shift, Ctrl and Alt are seen as they are pressed and released.
    bool modifier_keys_reported() const { return decoder_.modifier_keys_reported(); }

    std::optional<pc::UserEvent> poll(Time now) override;
    pc::UserEvent wait(Time now) override;
    bool follows_host_time() const override { return !ended_; }
    std::optional<pc::UserEvent> wait_for(Time now, std::chrono::milliseconds timeout) override;

    // A second descriptor to watch while waiting (the Terminal's wake-up pipe, written on a resize):
    // when it becomes readable its bytes are drained and `on_wake` is called, from inside poll, wait or
    // wait_for, so that the screen can be drawn anew at once.
    void set_wake(int fd, std::function<void()> on_wake);

    // Whether the user has typed Ctrl-Break (Ctrl-C) since the program last read its keys: reads what
    // the terminal has sent without waiting, and takes the Break out of the queue, the other keys kept
    // in their order. For a wait that reads no keys (the host's check inside the PC's waits).
    bool take_break();

private:
    struct Queued {
        pc::UserEvent event;
        bool release_after_key = false;
    };

    // Reads what the terminal has sent, waiting at most `timeout` (negative: without limit).
    void fill(std::chrono::milliseconds timeout);
    void decode(std::string_view bytes);
    void expire_if_due();
    std::optional<pc::UserEvent> take(Time now, bool waiting);

    int fd_;
    int wake_fd_ = -1;
    std::function<void()> on_wake_;
    std::chrono::steady_clock::time_point last_fill_{};
    KeyDecoder decoder_;
    std::deque<Queued> queue_;
    bool ended_ = false;
    std::chrono::steady_clock::time_point last_byte_{};
    // Replies seen while negotiating.
    std::optional<unsigned> kitty_reply_;
    bool attributes_reply_ = false;
    // When the last keystroke was handed over (virtual time).
    std::optional<Time> last_keystroke_;
};

// What gives the terminal its keyboard back after negotiate_keyboard_protocol pushed the flags.
constexpr std::string_view kKittyPop = "\x1B[<u";

}  // namespace glyph::term
