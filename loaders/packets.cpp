// Building the string and pictogram packets.
#include "loaders/packets.h"

#include <array>

#include "link/bitmap.h"

namespace glyph::loaders {

using link::command::low_byte;

link::Command string_packet(int level_byte, int key, std::span<const std::uint8_t> key_bytes) {
    return link::command::string_packet(low_byte(level_byte), low_byte(key), key_bytes);
}

link::Command pictogram_packet(int level_byte, int key, int lcd_type, std::span<const std::uint8_t> data) {
    if (lcd_type != kWideLcdType) {
        return link::command::bitmap_packet(low_byte(key), low_byte(level_byte), data.first(kNarrowBytes));
    }
    std::array<std::uint8_t, kWideBytes> mirrored{};
    for (std::size_t i = 0; i < kWideBytes; ++i) mirrored[i] = link::mirror_bits(data[i]);
    return link::command::bitmap_packet(low_byte(key), low_byte(level_byte), mirrored);
}

}  // namespace glyph::loaders
