// The keyboard's command set as its firmware knows it, named from the data sheet's command table
// (device/README.md, "Firmware"). The PC side names the same bytes in its own headers; the keyboard
// keeps its own list, so that a program that sends a wrong byte meets a keyboard that does not know
// it, as it would on the real device.
//
// Every command is ESC, a command letter, then the command's bytes. Byte lists in comments are
// hexadecimal, as they arrive after the path's escapes are undone.
#pragma once

#include <cstdint>

namespace glyph::device::command {

constexpr std::uint8_t kEsc = 0x1B;

// The command letter after ESC.
enum class Letter : std::uint8_t {
    Control = 0x43,        // 'C': 1B 43 f ...: the control commands below, taken at any time
    String = 0x53,         // 'S': 1B 53 level key n + n key bytes
    Bitmap = 0x49,         // 'I': 1B 49 key/code level/plane + 12 or 20 bytes
    KeyProgram = 0x4B,     // 'K': 1B 4B key n + n bytes
    KeyAssignment = 0x42,  // 'B': 1B 42 b a c d
};

// The control command's byte after 1B 43.
enum class Control : std::uint8_t {
    CommandModeOn = 0x01,    // 1B 43 01
    CommandModeOff = 0x02,   // 1B 43 02
    Reset = 0x03,            // 1B 43 03
    ResetOther = 0x0B,       // 1B 43 0B: the same reset
    DisplaysOn = 0x17,       // 1B 43 17
    DisplaysOff = 0x18,      // 1B 43 18
    PressKey = 0x41,         // 1B 43 41 k
    SelectKey = 0x43,        // 1B 43 43 k
    Acknowledgement = 0x44,  // 1B 43 44 p [p2]
    Function = 0x46,         // 1B 43 46 f: the functions below
    LayoutSelection = 0x50,  // 1B 43 50 x, taken only right after the layout prefix
    KeyDisplay = 0x53,       // 1B 43 53 key
    RegisterBank0 = 0x88,    // 1B 43 88 r v
    RegisterBank1 = 0x89,    // 1B 43 89 r v: planes and the key and level of 9C
    RegisterBank2 = 0x8A,    // 1B 43 8A r v
    RegisterBank3 = 0x8B,    // 1B 43 8B r v
    TypeString = 0x9C,       // 1B 43 9C a b: types the string of key = register a, level = register b
};

// The function byte after 1B 43 46.
enum class Function : std::uint8_t {
    Version = 0x05,         // 1B 43 46 05: one key per character of the version
    Refresh = 0x09,         // 1B 43 46 09
    LayoutPrefix = 0x6D,    // 1B 43 46 6D
    Closing = 0x7C,         // 1B 43 46 7C
    ClosingCharset = 0xAC,  // 1B 43 46 AC: closing after a character set
    Identification = 0x7D,  // 1B 43 46 7D: the model's identification key
};

// Registers of bank 1 (1B 43 89 r v) with a meaning of their own.
constexpr std::uint8_t kRegisterLowPlane = 0x00;   // the plane of codes 0..127
constexpr std::uint8_t kRegisterHighPlane = 0x01;  // the plane of codes 128..255

// The level keys: 1B 43 43 with 6C..6F selects levels 0..3.
constexpr std::uint8_t kFirstLevelKey = 0x6C;
constexpr std::uint8_t kLastLevelKey = 0x6F;

// The layout letters of 1B 43 50 x.
constexpr std::uint8_t kFirstLayoutLetter = 'L';
constexpr std::uint8_t kLastLayoutLetter = 'S';

// On the AT and class-3 paths E0 followed by a byte below 80 stands for that byte with bit 7 set.
constexpr std::uint8_t kHighBitEscape = 0xE0;

}  // namespace glyph::device::command
