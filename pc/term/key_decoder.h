// The terminal's key sequences decoded into the PC's keystrokes.
//
// A terminal sends bytes: plain characters as UTF-8, control keys as control codes, cursor and
// function keys as escape sequences (xterm's CSI and SS3 forms with their modifier parameter, the
// VT220 "CSI n ~" forms, the rxvt and Linux console variants), and, once a program has switched it on,
// the kitty keyboard protocol's "CSI code ; modifiers : event ; text u" reports, which also tell when
// Shift, Ctrl and Alt are pressed and released. The decoder turns them into what the PC's keyboard
// would have delivered: keystroke words as INT 16h returns them (scan code << 8 | character), the state
// of the Shift, Ctrl and Alt keys as the BIOS keeps it in 0040:0017, and Ctrl-Break.
//
// It only decodes: it owns no file descriptor and reads no clock, so tests and the fuzzer drive it
// with bytes. The caller (TerminalInput) feeds what it reads and calls expire() when the rest of an
// unfinished sequence has not come within its escape timeout, which is how a lone Esc key is told
// from the start of a sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace glyph::term {

// Bits 0-3 of the BIOS shift-state byte 0040:0017 (shared/reference/pc-hardware.md).
namespace shift_bit {
constexpr std::uint8_t kRightShift = 1 << 0;
constexpr std::uint8_t kLeftShift = 1 << 1;
constexpr std::uint8_t kCtrl = 1 << 2;
constexpr std::uint8_t kAlt = 1 << 3;
}  // namespace shift_bit

struct KeyEvent {
    enum class Kind : std::uint8_t {
        Keystroke,         // `word` for the BIOS keyboard buffer
        Modifiers,         // Shift, Ctrl and Alt held are now `shift_flags`
        Break,             // Ctrl-C, Ctrl-Break or the Break key
        KittyFlags,        // the terminal's answer to the kitty keyboard query: `reply` holds its flags
        DeviceAttributes,  // the terminal's answer to the primary device attributes query
    };
    Kind kind = Kind::Keystroke;
    pc::KeystrokeWord word = 0;
    std::uint8_t shift_flags = 0;
    // A Modifiers event that only lets go of the modifiers the key before it was reported with (a
    // terminal that reports modifiers only together with a key); the caller may hold it back a little,
    // as a user's finger leaves Shift a moment after the key.
    bool release_after_key = false;
    unsigned reply = 0;

    friend bool operator==(KeyEvent const&, KeyEvent const&) = default;
};

class KeyDecoder {
public:
    // Whether the terminal reports Shift, Ctrl and Alt themselves as they are pressed and released (the
    // kitty protocol with its event types and all keys as escape codes). Off: a modifier is known only
    // with the key it modifies, and the decoder reports it held just around that key.
    void set_modifier_keys_reported(bool on) { modifier_keys_reported_ = on; }
    bool modifier_keys_reported() const { return modifier_keys_reported_; }

    // Decodes `bytes` after what was fed before; finished events are appended to `out`.
    void feed(std::string_view bytes, std::vector<KeyEvent>& out);
    // True while the bytes fed end in an unfinished sequence (an Esc, a CSI without its final byte, a
    // UTF-8 character cut short).
    bool pending() const { return !buffer_.empty(); }
    // The rest of the unfinished sequence did not come: a lone ESC is the Esc key, and the bytes after
    // it are decoded on their own.
    void expire(std::vector<KeyEvent>& out);

    // The shift state as last reported.
    std::uint8_t shift_flags() const { return shift_flags_; }
    // Sequences that were well formed but stand for no key of the PC (mouse, focus, paste marks, keys
    // the PC keyboard lacks), and bytes that were not, dropped so far.
    std::size_t ignored() const { return ignored_; }

private:
    // Decodes one event from the front of `bytes`; returns the bytes used, or 0 when more are needed
    // (never 0 when `final`).
    std::size_t decode_one(std::string_view bytes, bool final, std::vector<KeyEvent>& out);
    std::size_t decode_escape(std::string_view bytes, bool final, std::vector<KeyEvent>& out);
    std::size_t decode_csi(std::string_view bytes, bool final, std::vector<KeyEvent>& out);
    std::size_t decode_ss3(std::string_view bytes, bool final, std::vector<KeyEvent>& out);
    std::size_t decode_utf8(std::string_view bytes, bool final, std::vector<KeyEvent>& out);
    void decode_kitty(std::vector<std::vector<unsigned>> const& fields, std::vector<KeyEvent>& out);

    // A key reported with the terminal's modifier bits (kitty's: 1 Shift, 2 Alt, 4 Ctrl).
    void emit_key(pc::KeystrokeWord word, unsigned modifiers, std::vector<KeyEvent>& out);
    void emit_modifiers(std::uint8_t flags, std::vector<KeyEvent>& out);
    // A kitty report of a Shift, Ctrl or Alt key going down or up.
    void modifier_key(unsigned code, bool pressed, std::vector<KeyEvent>& out);

    std::string buffer_;
    bool modifier_keys_reported_ = false;
    std::uint8_t shift_flags_ = 0;
    // The Ctrl and Alt keys held, left and right apart, while the kitty protocol reports them.
    bool left_ctrl_ = false, right_ctrl_ = false, left_alt_ = false, right_alt_ = false;
    std::size_t ignored_ = 0;
};

// The keystroke a named key gives with the modifiers held (kitty's bits: 1 Shift, 2 Alt, 4 Ctrl);
// 0 when the PC's keyboard gives none. Exposed for the tests.
enum class NamedKey : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Tab,
    Enter,
    Escape,
    Backspace,
};
pc::KeystrokeWord named_key_word(NamedKey key, unsigned modifiers);

// The keystroke for a character typed with the modifiers held: code page 437 character `character`,
// kitty's modifier bits. 0 when the PC's keyboard gives none (Ctrl with a key that has no control
// code).
pc::KeystrokeWord character_word(std::uint8_t character, unsigned modifiers);

}  // namespace glyph::term
