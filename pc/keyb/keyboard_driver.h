// The national keyboard driver: turns key presses into keystroke words under one of eight layouts.
//
// This is the part of a DOS PC that a country's keyboard driver replaces: given a make code (scan code
// set 1, `extended` when it came after E0) and the shift state the BIOS keeps, it yields the keystroke
// words that go into the BIOS keyboard buffer, in code page 437. Dead keys are handled here (the
// driver remembers a pending accent). Shift, Ctrl, Alt, the locks, Alt + keypad digits, Ctrl-Break,
// Pause and the buffer itself belong to the BIOS keyboard handler (pc/bios/), which calls this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace glyph::pc {

// The national layouts of the suite, numbered as the programs number them.
enum class Country : std::uint8_t { Us = 1, Uk, Fr, Gr, It, Sp, Sf, Sg };

// Every layout, in the order of their numbers.
inline constexpr std::array<Country, 8> all_countries{Country::Us, Country::Uk, Country::Fr, Country::Gr,
                                                      Country::It, Country::Sp, Country::Sf, Country::Sg};

// "us", "uk", "fr", "gr", "it", "sp", "sf", "sg" (lower case only).
std::optional<Country> country_from_word(std::string_view word);
std::string_view country_word(Country country);

// The shift state the driver needs for one key press.
struct ShiftState {
    bool shift = false;   // either Shift key held
    bool ctrl = false;    // either Ctrl key held
    bool alt = false;     // left Alt held (right Alt counts as AltGr on layouts that have it)
    bool alt_gr = false;  // right Alt held (or Ctrl + left Alt, where the country's driver allows it)
    bool caps_lock = false;
    bool num_lock = false;
};

class KeyboardDriver {
public:
    explicit KeyboardDriver(Country country);

    Country country() const { return country_; }

    // One make code with the current shift state: the keystroke words to store (none, one, or two when
    // a dead key is followed by a character it does not combine with).
    std::vector<std::uint16_t> on_make(std::uint8_t make_code, bool extended, ShiftState const& state);

    // Forget a pending dead key.
    void reset() { pending_dead_key_.reset(); }

    // Whether a dead key waits for the key it combines with.
    bool dead_key_pending() const { return pending_dead_key_.has_value(); }

private:
    Country country_;
    std::optional<std::uint8_t> pending_dead_key_;
    std::uint8_t pending_make_code_ = 0;  // the dead key's own make code, for the accent's word
};

// One way to type a character: a make code with the shift state held while it goes down.
struct KeyChord {
    std::uint8_t make_code = 0;
    bool extended = false;  // the key sends E0 first
    ShiftState state;
};

// Every chord that types the CP437 character `cp437` directly under a layout: without a dead key and
// without Alt + keypad digits, with Caps Lock off, and with Num Lock on only where a keypad key needs it.
// The simplest chords come first (no modifier, then Shift, AltGr, Shift + AltGr, Ctrl; main block before
// the keypad), so the first entry is the one a typist would use. Character 0 has no chord.
std::vector<KeyChord> chords_for(Country country, std::uint8_t cp437);

// What a key types, without any dead-key state: for tools that show what a key would type. Returns the
// CP437 character (a dead key shows as its accent), or nothing for a key that types no character.
std::optional<std::uint8_t> character_of(Country country, std::uint8_t make_code, bool extended,
                                         ShiftState const& state);

}  // namespace glyph::pc
