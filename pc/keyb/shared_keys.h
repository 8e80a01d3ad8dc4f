// The keys that type the same in every country: Esc, Backspace, Tab, Enter, the function keys, the keypad
// and the grey keys, with the keystroke words the PC BIOS stores for them.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyb/keyboard_driver.h"

namespace glyph::pc::keyb {

// Which of the BIOS's four columns a press falls in: Alt wins over Ctrl, Ctrl over Shift.
enum class Column : std::uint8_t { Normal, Shift, Ctrl, Alt };

struct SharedKey {
    bool shared = false;                // the key is one of those below (or a modifier or lock)
    std::optional<std::uint16_t> word;  // what it stores; nothing for modifiers, locks and Alt + keypad
};

// `keypad_decimal` is the character the keypad's decimal key types with Num Lock on.
SharedKey shared_key(std::uint8_t make_code, bool extended, Column column, bool num_lock,
                     std::uint8_t keypad_decimal);

// The BIOS's words for the character keys under Ctrl and under Alt, by make code; for Ctrl only the keys
// that are not letters (a letter's control code follows the letter the layout puts on the key).
std::optional<std::uint16_t> ctrl_word_of_non_letter(std::uint8_t make_code);
std::optional<std::uint16_t> alt_word_of_character_key(std::uint8_t make_code);

}  // namespace glyph::pc::keyb
