// The Glyph-Deck's command set: every command byte of the suite, named once.
//
// Every command starts with ESC and a command letter. The programs send these bytes through
// send_sequence (link/link.h); the emulated keyboard (device/) parses them. Byte lists in
// comments are hexadecimal, as handed to send_sequence.
#pragma once

#include <cstdint>

namespace glyph::link {

constexpr std::uint8_t kEsc = 0x1B;

// The command letter after ESC.
enum class Letter : std::uint8_t {
    Control = 0x43,        // 'C': 1B 43 <function> ...: control functions, below
    String = 0x53,         // 'S': 1B 53 level key n <n key bytes>: a key's string
    Bitmap = 0x49,         // 'I': 1B 49 key-or-code level-or-plane <12 or 20 bytes>: pictogram or character
    KeyProgram = 0x4B,     // 'K': 1B 4B key n <n bytes>: a key program
    KeyAssignment = 0x42,  // 'B': 1B 42 <4 bytes>: a key assignment
};

// The function byte after 1B 43.
enum class Control : std::uint8_t {
    CommandModeOn = 0x01,   // 1B 43 01
    CommandModeOff = 0x02,  // 1B 43 02
    Reset = 0x03,           // 1B 43 03
    ResetBoard = 0x0B,      // 1B 43 0B: reset as the board-type-4 loaders and the editor send it
    DisplayOn = 0x17,       // 1B 43 17
    DisplayOff = 0x18,      // 1B 43 18
    PressKey = 0x41,        // 1B 43 41 k
    SelectKey = 0x43,       // 1B 43 43 k
    Acknowledge = 0x44,     // 1B 43 44 p [p2]: press key p once every earlier byte is processed
    Function = 0x46,        // 1B 43 46 f: the functions below
    Layout = 0x50,          // 1B 43 50 letter: layout selection ('L' us .. 'S')
    KeyDisplay = 0x53,      // 1B 43 53 key
    Register88 = 0x88,      // 1B 43 88 r v
    Register = 0x89,        // 1B 43 89 r v: registers (00/01 plane selection, F0 key, F1 level, 10 16 17 18)
    Register8A = 0x8A,      // 1B 43 8A r v
    Register8B = 0x8B,      // 1B 43 8B r v
    TypeString = 0x9C,      // 1B 43 9C F0 F1: type the string of the key and level in registers F0, F1
};

// The byte after 1B 43 46.
enum class Function : std::uint8_t {
    Version = 0x05,         // 1B 43 46 05: answered by up to eight key presses
    Refresh = 0x09,         // 1B 43 46 09
    LayoutPrefix = 0x6D,    // 1B 43 46 6D: announces a layout selection
    Closing = 0x7C,         // 1B 43 46 7C: the last command of a program run
    ClosingCharset = 0xAC,  // 1B 43 46 AC: closing after a character set on board type 4
    Identify = 0x7D,        // 1B 43 46 7D: answered by one key press naming the model
};

// Registers of 1B 43 89.
enum class Register : std::uint8_t {
    LowPlane = 0x00,   // the character-set plane of codes 0..127
    HighPlane = 0x01,  // the plane of codes 128..255
    TypeKey = 0xF0,    // the key whose string 1B 43 9C F0 F1 types
    TypeLevel = 0xF1,  // its level
};

// The byte that stands for "the next byte has bit 7 set" on the AT and class-3 paths.
constexpr std::uint8_t kHighBitEscape = 0xE0;

constexpr std::uint8_t byte(Letter l) { return static_cast<std::uint8_t>(l); }
constexpr std::uint8_t byte(Control c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t byte(Function f) { return static_cast<std::uint8_t>(f); }
constexpr std::uint8_t byte(Register r) { return static_cast<std::uint8_t>(r); }

}  // namespace glyph::link
