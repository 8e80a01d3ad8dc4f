// The packets that carry one string and one pictogram to the keyboard.
//
// String: 1B 53 level key n, then n key bytes (the translated text). Pictogram: 1B 49 key level, then
// 12 bytes for a narrow display (one per row, bit 7 leftmost) or 20 for a wide one (one per column; the
// file holds bit 7 at the top, the keyboard wants bit 0 there, so each byte is mirrored). The editor
// sends its strings with the same packet.
#pragma once

#include <cstdint>
#include <span>

#include "link/command_builders.h"

namespace glyph::loaders {

constexpr std::size_t kMaxStringKeyBytes = 126;  // the most key bytes one string packet carries
constexpr std::size_t kNarrowBytes = 12;         // 8 x 12 display: 12 row bytes
constexpr std::size_t kWideBytes = 20;           // 20 x 8 display: 20 column bytes
constexpr int kWideLcdType = 2;

// 1B 53 level key n <key bytes>; level and key as their low eight bits.
link::Command string_packet(int level_byte, int key, std::span<const std::uint8_t> key_bytes);

// 1B 49 key level <12 or 20 bytes>: for LCD type 2 the first 20 data bytes, mirrored; for any other
// type the first 12 as they stand. `data` must hold at least that many bytes.
link::Command pictogram_packet(int level_byte, int key, int lcd_type, std::span<const std::uint8_t> data);

}  // namespace glyph::loaders
