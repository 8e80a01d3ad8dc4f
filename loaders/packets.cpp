// Building the string and pictogram packets.
#include "loaders/packets.h"

#include "link/bitmap.h"
#include "link/commands.h"

namespace glyph::loaders {

std::vector<std::uint8_t> string_packet(int level_byte, int key, std::span<const std::uint8_t> key_bytes) {
    std::vector<std::uint8_t> packet{link::kEsc, link::byte(link::Letter::String),
                                     static_cast<std::uint8_t>(level_byte), static_cast<std::uint8_t>(key),
                                     static_cast<std::uint8_t>(key_bytes.size())};
    packet.insert(packet.end(), key_bytes.begin(), key_bytes.end());
    return packet;
}

std::vector<std::uint8_t> pictogram_packet(int level_byte, int key, int lcd_type,
                                           std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet{link::kEsc, link::byte(link::Letter::Bitmap), static_cast<std::uint8_t>(key),
                                     static_cast<std::uint8_t>(level_byte)};
    if (lcd_type == kWideLcdType) {
        for (std::size_t i = 0; i < kWideBytes; ++i) packet.push_back(link::mirror_bits(data[i]));
    } else {
        packet.insert(packet.end(), data.begin(), data.begin() + kNarrowBytes);
    }
    return packet;
}

}  // namespace glyph::loaders
