// The user's side of the console: keys the user types and the program's standard output.
//
// The virtual PC takes the user's keys from a UserInput and puts them into the BIOS keyboard buffer,
// the same buffer the keyboard's own key presses land in; it writes standard output to a
// ConsoleOutput. Implementations: the host terminal in raw mode (keys decoded from the terminal's
// sequences), a plain byte stream (a pipe or file on standard input), and a scripted input for tests.
#pragma once

#include <cstdint>
#include <optional>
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
    std::uint16_t word = 0;         // scan code << 8 | character, as INT 16h returns it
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
};

class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() {}
};

}  // namespace glyph::pc
