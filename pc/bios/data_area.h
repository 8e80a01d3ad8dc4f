// The BIOS data area at segment 0040 and the ROM's model byte: what the BIOS sets up at power-on.
//
// Offsets beyond those of pc/pc.h (techhelpmanual.com/58, RBIL memory map "BIOS data area"):
//   0010 equipment word (bits 4-5 the initial video mode: 10 colour 80x25, 11 monochrome)
//   0013 memory size in KiB
//   0049 video mode, 004A columns, 004C page size, 004E page start, 0050..005F cursor of pages 0-7
//   0060 cursor shape (end line, then start line), 0062 active page, 0063 CRT controller port
//   0080 / 0082 offsets of the keyboard buffer's start and end
//   0096 enhanced keyboard flags: bit 0 E1 prefix seen, bit 1 E0 prefix seen, bit 2 right Ctrl,
//        bit 3 right Alt, bit 4 an enhanced keyboard is attached
#pragma once

#include <cstdint>

#include "pc/hw/memory.h"

namespace glyph::pc::bios {

namespace area {
// clang-format off
constexpr std::uint16_t kEquipment      = 0x0010;
constexpr std::uint16_t kMemorySize     = 0x0013;
constexpr std::uint16_t kVideoMode      = 0x0049;
constexpr std::uint16_t kColumns        = 0x004A;
constexpr std::uint16_t kPageSize       = 0x004C;
constexpr std::uint16_t kPageStart      = 0x004E;
constexpr std::uint16_t kCursorPosition = 0x0050;  // 8 words: column, row
constexpr std::uint16_t kCursorShape    = 0x0060;  // end line, start line
constexpr std::uint16_t kActivePage     = 0x0062;
constexpr std::uint16_t kCrtPort        = 0x0063;
constexpr std::uint16_t kBufferStartPtr = 0x0080;
constexpr std::uint16_t kBufferEndPtr   = 0x0082;
constexpr std::uint16_t kRows           = 0x0084;  // rows minus one (EGA and later)
// clang-format on
}  // namespace area

// 0040:0017, 0040:0018 and 0040:0096 bit by bit.
namespace flags {
// clang-format off
constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr std::uint8_t kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;
// 0040:0018: keys held.
constexpr std::uint8_t kLeftCtrlHeld = 0x01, kLeftAltHeld = 0x02, kSysReqHeld = 0x04, kPauseActive = 0x08;
constexpr std::uint8_t kScrollHeld = 0x10, kNumHeld = 0x20, kCapsHeld = 0x40, kInsertHeld = 0x80;
// 0040:0096.
constexpr std::uint8_t kE1Prefix = 0x01, kE0Prefix = 0x02, kRightCtrl = 0x04, kRightAlt = 0x08;
constexpr std::uint8_t kEnhancedKeyboard = 0x10;
// 0040:0097.
constexpr std::uint8_t kAckReceived = 0x10, kResendReceived = 0x20, kTransmitError = 0x80;
// 0040:0071.
constexpr std::uint8_t kBreakPressed = 0x80;
// clang-format on
}  // namespace flags

// Sets up the data area as the BIOS leaves it at power-on for this video mode and the model byte in ROM.
void initialise_data_area(hw::Memory& memory, std::uint8_t model_byte, std::uint8_t video_mode);

}  // namespace glyph::pc::bios
