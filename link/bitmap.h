// Bitmaps as the keyboard's displays take them.
//
// Files store a wide display's bitmap with bit 7 of each column byte as the top pixel; the keyboard
// expects bit 0 at the top. Every program that sends a wide bitmap (the character-set loader, the
// pictogram loaders, the editor) turns each byte around with mirror_bits.
#pragma once

#include <cstdint>

namespace glyph::link {

// The byte with its bit order reversed: bit i becomes bit 7 - i.
constexpr std::uint8_t mirror_bits(std::uint8_t byte) {
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1) result = static_cast<std::uint8_t>(result | (0x80 >> bit));
    }
    return result;
}

static_assert(mirror_bits(0x80) == 0x01 && mirror_bits(0x0F) == 0xF0 && mirror_bits(0xA5) == 0xA5);

}  // namespace glyph::link
