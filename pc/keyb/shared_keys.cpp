// The keystroke words of the keys every country shares, as the PC BIOS's keyboard handler stores them.
//
// Source of the words: the enhanced PC BIOS's translation table as reproduced in dosbox-staging
// `bios_keyboard.cpp` (from Bochs), summarised in the project's reference on PC hardware. Two choices of
// ours: the grey keys and the keypad's Enter and / store the same words as the keys of the numeric
// keypad they duplicate (character 0, not the E0 marker of the enhanced services), so both BIOS read
// functions see them alike; and the enhanced-only words (F11, F12, Alt + Backspace and the like) are kept.
#include "pc/keyb/shared_keys.h"

#include <array>

namespace glyph::pc::keyb {

namespace {

struct Row {
    std::uint8_t make_code;
    std::uint16_t normal, shift, ctrl, alt;  // 0: the BIOS stores nothing
};

// clang-format off
// Keys sent without E0. On the numeric keypad (47..53) the Shift column holds the digit that Num Lock
// (or Shift) selects; the decimal key's character comes from the layout.
constexpr std::array<Row, 29> plain_rows{{
    // make    normal  shift   ctrl    alt
    {0x01, 0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x0F, 0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x37, 0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, 0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D, 0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E, 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x40, 0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x41, 0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x42, 0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x43, 0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x44, 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x47, 0x4700, 0x4737, 0x7700, 0x0000},  // keypad 7 / Home
    {0x48, 0x4800, 0x4838, 0x8D00, 0x0000},  // keypad 8 / Up
    {0x49, 0x4900, 0x4939, 0x8400, 0x0000},  // keypad 9 / PgUp
    {0x4A, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {0x4B, 0x4B00, 0x4B34, 0x7300, 0x0000},  // keypad 4 / Left
    {0x4C, 0x0000, 0x4C35, 0x8F00, 0x0000},  // keypad 5
    {0x4D, 0x4D00, 0x4D36, 0x7400, 0x0000},  // keypad 6 / Right
    {0x4E, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {0x4F, 0x4F00, 0x4F31, 0x7500, 0x0000},  // keypad 1 / End
    {0x50, 0x5000, 0x5032, 0x9100, 0x0000},  // keypad 2 / Down
    {0x51, 0x5100, 0x5133, 0x7600, 0x0000},  // keypad 3 / PgDn
    {0x52, 0x5200, 0x5230, 0x9200, 0x0000},  // keypad 0 / Ins
    {0x53, 0x5300, 0x5300, 0x9300, 0x0000},  // keypad . / Del (character from the layout)
    {0x57, 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
}};

constexpr Row f12_row{0x58, 0x8600, 0x8800, 0x8A00, 0x8C00};

// Keys sent after E0: keypad Enter and /, and the grey block, which Num Lock and Shift do not change.
constexpr std::array<Row, 12> extended_rows{{
    {0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},  // keypad Enter
    {0x35, 0x352F, 0x352F, 0x9500, 0xA400},  // keypad /
    {0x47, 0x4700, 0x4700, 0x7700, 0x9700},  // grey Home
    {0x48, 0x4800, 0x4800, 0x8D00, 0x9800},  // grey Up
    {0x49, 0x4900, 0x4900, 0x8400, 0x9900},  // grey PgUp
    {0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00},  // grey Left
    {0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00},  // grey Right
    {0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00},  // grey End
    {0x50, 0x5000, 0x5000, 0x9100, 0xA000},  // grey Down
    {0x51, 0x5100, 0x5100, 0x7600, 0xA100},  // grey PgDn
    {0x52, 0x5200, 0x5200, 0x9200, 0xA200},  // grey Ins
    {0x53, 0x5300, 0x5300, 0x9300, 0xA300},  // grey Del
}};

// Shifts, locks and keys that store nothing: left Ctrl, the Shifts, left Alt, Caps Lock, Num Lock,
// Scroll Lock, SysRq (54); after E0 right Ctrl, right Alt, the fake Shifts, Print Screen, Break.
constexpr std::array<std::uint8_t, 8> silent_plain{0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46, 0x54};
constexpr std::array<std::uint8_t, 6> silent_extended{0x1D, 0x38, 0x2A, 0x36, 0x37, 0x46};

// Ctrl on the character keys that are not letters: Ctrl+2 (NUL), Ctrl+6 (RS), Ctrl+- (US),
// Ctrl+[ (ESC), Ctrl+] (GS), Ctrl+\ (FS), by the key's position as on the PC's own keyboard.
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 6> ctrl_non_letters{{
    {0x03, 0x0300}, {0x07, 0x071E}, {0x0C, 0x0C1F}, {0x1A, 0x1A1B}, {0x1B, 0x1B1D}, {0x2B, 0x2B1C},
}};
// clang-format on

bool is_numeric_keypad(std::uint8_t make_code) {
    return make_code >= 0x47 && make_code <= 0x53 && make_code != 0x4A && make_code != 0x4E;
}

std::uint16_t pick(Row const& row, Column column) {
    switch (column) {
        case Column::Normal: return row.normal;
        case Column::Shift: return row.shift;
        case Column::Ctrl: return row.ctrl;
        case Column::Alt: return row.alt;
    }
    return 0;
}

std::optional<std::uint16_t> present(std::uint16_t word) {
    if (word == 0) return std::nullopt;
    return word;
}

}  // namespace

SharedKey shared_key(std::uint8_t make_code, bool extended, Column column, bool num_lock,
                     std::uint8_t keypad_decimal) {
    if (extended) {
        for (auto const& row : extended_rows)
            if (row.make_code == make_code) return {true, present(pick(row, column))};
        for (auto code : silent_extended)
            if (code == make_code) return {true, std::nullopt};
        return {};
    }
    for (auto code : silent_plain)
        if (code == make_code) return {true, std::nullopt};
    Row const* found = make_code == f12_row.make_code ? &f12_row : nullptr;
    for (auto const& row : plain_rows)
        if (row.make_code == make_code) found = &row;
    if (found == nullptr) return {};
    if (is_numeric_keypad(make_code)) {
        // Alt + keypad digits build a character code in the BIOS; the keys themselves store nothing.
        if (column == Column::Alt) return {true, std::nullopt};
        // Num Lock selects the digits and Shift inverts it, as on the PC keyboard.
        bool digits = column != Column::Ctrl && (num_lock != (column == Column::Shift));
        if (digits) {
            std::uint16_t word = found->shift;
            if (make_code == 0x53) word = static_cast<std::uint16_t>(0x5300 | keypad_decimal);
            return {true, word};
        }
        return {true, present(column == Column::Ctrl ? found->ctrl : found->normal)};
    }
    return {true, present(pick(*found, column))};
}

std::optional<std::uint16_t> ctrl_word_of_non_letter(std::uint8_t make_code) {
    for (auto const& [code, word] : ctrl_non_letters)
        if (code == make_code) return word;
    return std::nullopt;
}

std::optional<std::uint16_t> alt_word_of_character_key(std::uint8_t make_code) {
    // Alt + the number row stores 7800..8300 (Alt+1 .. Alt+=), the PC BIOS's own codes.
    if (make_code >= 0x02 && make_code <= 0x0D) return static_cast<std::uint16_t>((make_code + 0x76) << 8);
    if (make_code == 0x39) return 0x3920;
    // Alt + a letter or a punctuation key of the three letter rows stores its make code with character 0.
    bool letters_rows = (make_code >= 0x10 && make_code <= 0x1B) || (make_code >= 0x1E && make_code <= 0x29) ||
                        (make_code >= 0x2B && make_code <= 0x35);
    if (letters_rows) return static_cast<std::uint16_t>(make_code << 8);
    return std::nullopt;
}

}  // namespace glyph::pc::keyb
