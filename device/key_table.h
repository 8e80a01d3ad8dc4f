// The Glyph-Deck's keys: what each key number sends as scan codes, its legend, its display and its place.
//
// Key numbers 1..127 name the physical keys (key 0 is not a key). The keyboard answers the PC only with
// scan codes of set 1, so every key number maps to the make code a PC keyboard in that physical place
// sends; the PC's national keyboard driver then decides which character that is. The mapping follows
// the physical keyboard: the main block is the 102-key PC keyboard's, the editing block and the
// keypad differ between the two families of models (board types 1/2 and 3/4), and the programmable
// function-key rows send F1..F12 only where a model's F keys are. device/README.md lists the table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {

// A make code of set 1 as a key sends it; the break code is the make code + 0x80 after the same prefix.
struct ScanCode {
    std::uint8_t make = 0;  // 0: the key sends nothing
    bool extended = false;  // sent after an E0 prefix
    constexpr bool present() const { return make != 0; }
};
// The prefix byte of an extended key's codes.
constexpr std::uint8_t kExtendedPrefix = 0xE0;

// The model families: board types 1..4 as the model letter decides them, 0 for letters that name no
// programmable model.
int board_type(char model);

// Whether `model` is a model letter this keyboard can be (the identification answers of the table).
bool valid_model(char model);

// What `key` (1..127) sends on a keyboard of `model`. Key 0 and keys without a code send nothing.
ScanCode scan_code(char model, std::uint8_t key);

// scan_code for all keys 0..127 of `model`, for those who look up many.
std::array<ScanCode, 128> const& scan_code_table(char model);

// The key whose make code (and prefix) this is on `model`, if any: the inverse of scan_code.
std::optional<std::uint8_t> key_for_scan_code(char model, ScanCode code);

// Shift, Ctrl and Alt: held from their press byte to their release byte while a string is typed.
bool is_modifier(std::uint8_t key);

// The key pressed to answer the identification query: the one key whose character under every PC
// layout is what the identification table expects for the model letter. Nothing for an unknown letter.
std::optional<std::uint8_t> identification_key(char model);

// The key pressed for one character of the version text: the identification table's key where the
// character is a model code there, else the key that types it unshifted on a US keyboard.
std::optional<std::uint8_t> version_key(char character);

// 0 no display, 1 narrow (8 x 12 pixels), 2 wide (20 x 8 pixels), on a keyboard of `model` (0 for a
// key the model does not have).
int display_type(char model, std::uint8_t key);

// The key's legend: the editor's name for it on this model with the PC layout `layout` (code page 437,
// at most 5 characters, trailing blanks dropped: "PF 4", "F1", "MF13", "\xF6" for keypad / on board
// types 3 and 4, "\x81" for the key right of P under gr, "" for a free key), and its box on the model's
// keyboard picture (text columns and rows, 1-based; all zero for key 0 and for the keys the model does
// not have, as F 1..F10 on board type 1). The boxes are the same under every layout; only names differ.
struct KeyPlace {
    std::string_view legend;
    std::uint8_t x1, y1, x2, y2;
};
KeyPlace key_place(char model, std::uint8_t key, pc::Country layout);

}  // namespace glyph::device
