// The Glyph-Deck's memory: everything the keyboard keeps from one program run to the next.
//
// This is what the state file holds (device/state_file.h): the model and version the keyboard answers
// with, the programming the PC stored into it (strings, bitmaps of pictograms and characters, key
// programs, key assignments, registers, the layout letter) and the few settings that survive a program
// run (command mode, displays on or off, the selected key and level). Bitmaps live in numbered planes:
// planes 0..15 hold the pictograms of the levels (and the display copies 4, 6, 8, 9 that the loaders
// send for board types 1..3), every plane may hold the characters of a character set; a plane is 128
// bitmaps indexed by key number or character code.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace glyph::device {

using Bytes = std::vector<std::uint8_t>;

// A place in one of the keyboard's two-level stores: a string of (level, key), a bitmap of (plane, code).
struct Slot {
    std::uint8_t level = 0;  // level of a string, plane of a bitmap
    std::uint8_t key = 0;    // key number, or character code within the plane
    friend constexpr auto operator<=>(Slot, Slot) = default;
};

// The register commands 1B 43 88, 89, 8A, 8B, each with its own 256 registers.
constexpr int kRegisterBanks = 4;

struct Memory {
    char model = 'a';
    std::string version;
    char layout = 0;  // the letter of the last layout selection ('L'..'S'), 0 before any

    std::map<Slot, Bytes> strings;                            // key bytes (press 01..7F, release 81..FF)
    std::map<Slot, Bytes> bitmaps;                            // 12 or 20 bytes as received
    std::map<std::uint8_t, Bytes> key_programs;               // by key
    std::map<Slot, std::array<std::uint8_t, 2>> assignments;  // (second byte, key) of 1B 42 -> last two
    std::array<std::array<std::uint8_t, 256>, kRegisterBanks> registers{};

    bool command_mode = false;
    bool displays_on = true;
    std::uint8_t selected_key = 0;
    std::uint8_t pressed_key = 0;
    std::uint8_t level = 0;  // the level the keyboard shows and types

    friend bool operator==(Memory const&, Memory const&) = default;
};

// The model letter of a new keyboard when nothing is said: 'a', board type 1. It serves the most of the
// suite: DECKLOAD (with its layout selection and display copies), DECKFONT with its key definitions,
// DECKPOKE, and the editor with every display and the read-back of strings; only DECKMIME is refused (it
// serves board type 4 alone). Board type 4 ('k') would show DECKMIME and the editor's start-up file but
// loses DECKLOAD and the read-back.
constexpr char kDefaultModel = 'a';
// The version text of a new keyboard when nothing is said: its first two characters are the model codes
// e and m, so the variant flag (a board holding four numbered sets) is set on every layout.
constexpr std::string_view kDefaultVersion = "em13";
// The version query answers at most this many keys.
constexpr std::size_t kVersionLength = 8;

// A keyboard fresh from the factory: nothing stored. An empty version gives kDefaultVersion; a longer one
// is cut to kVersionLength characters.
Memory new_keyboard(char model, std::string version);

// Register `reg` of the bank of command 0x88 + bank.
inline std::uint8_t& register_of(Memory& memory, int bank, std::uint8_t reg) { return memory.registers[bank][reg]; }

}  // namespace glyph::device
