// What a stream of scan codes types on a PC: the BIOS's shift states and Alt + keypad digits around the
// national keyboard driver, for deckemu's show and type (the PC itself does this in pc/bios/).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {

// The keystroke words (scan code high, character low) the PC would store for `scan_codes`.
std::vector<std::uint16_t> keystrokes_for(pc::Country country, std::span<const std::uint8_t> scan_codes);

// The keystrokes as text: characters in code page 437 as they are, extended keys as "<3B>" (their
// scan code), control characters as "^A".
std::string keystroke_text(std::vector<std::uint16_t> const& words);

// One keystroke's part of that text, appended to `text`.
void append_keystroke_text(std::string& text, std::uint16_t word);

// The scan codes the keyboard sends when `key` is pressed on `level`: its stored string, else the key's
// own code. Worked out from the string and the key table alone (no keyboard is built), so it costs what
// the string's length does.
std::vector<std::uint8_t> scan_codes_of(Memory const& memory, int level, int key);

// What pressing `key` on `level` types under `country`, as keystroke_text gives it.
std::string typed_text(Memory const& memory, pc::Country country, int level, int key);

}  // namespace glyph::device
