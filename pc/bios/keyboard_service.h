// The BIOS keyboard service, INT 16h functions 00h and 01h, and the enhanced keyboard's 10h and 11h.
//
// These are the functions of the original PC BIOS: they know only the keystrokes of the 84-key
// keyboard (RBIL INT 16h). Words of the enhanced keyboard are turned into their old form or dropped
// from the buffer, as the enhanced BIOS does for callers of 00h/01h:
//   - a grey key stored with character E0h reads with character 00h;
//   - keypad Enter and / stored with scan code E0h read with the scan codes of Enter (1Ch) and / (35h);
//   - scan codes above 84h (F11, F12 and their Shift/Ctrl/Alt forms, Ctrl/Alt with cursor keys, Ctrl+Tab,
//     Alt+Tab, ...) and words with character F0h are dropped: 00h and 01h never return them.
// So F11 and F12 cannot be read through INT 16h 00h/01h. Functions 10h and 11h return every word as it
// is stored, without that filtering (RBIL INT 16h AH=10h: "unlike AH=00h, this function does not discard
// extended keystrokes"); DOS 4 and later read the console through them on an enhanced keyboard.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/bios/keyboard_buffer.h"
#include "pc/pc.h"

namespace glyph::pc::bios {

// Which pair of read functions: 00h/01h of the original BIOS, or 10h/11h of the enhanced keyboard.
enum class ReadFunctions { Standard, Enhanced };

// The form a buffered word has for functions 00h/01h, or nothing when they drop it.
std::optional<KeystrokeWord> standard_keystroke(KeystrokeWord word);

// Function 01h (11h): drops words 00h/01h do not return from the head of the buffer (11h drops none),
// then the word at the head, left in the buffer.
std::optional<KeystrokeWord> keyboard_status(KeyboardBuffer& buffer,
                                             ReadFunctions functions = ReadFunctions::Standard);
// Function 00h (10h) without the wait: the word at the head, removed; nothing when the buffer holds none.
std::optional<KeystrokeWord> keyboard_read(KeyboardBuffer& buffer, ReadFunctions functions = ReadFunctions::Standard);

}  // namespace glyph::pc::bios
