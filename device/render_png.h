// A picture of the keyboard as a PNG: every key in its place with its display as lit now, one panel per
// level, each key's legend beside its display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/memory.h"

namespace glyph::device {

// The PNG file's bytes. The image is a palette image; its pixel data goes out in stored (uncompressed)
// deflate blocks, which every PNG reader takes, so no compression library is needed.
std::string render_keyboard_png(Memory const& memory, std::vector<int> const& levels);

// A minimal PNG: width x height palette indices, a palette of RGB triples.
std::string encode_png(int width, int height, std::vector<std::uint8_t> const& indices,
                       std::vector<std::uint8_t> const& palette_rgb);

}  // namespace glyph::device
