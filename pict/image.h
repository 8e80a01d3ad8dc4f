// Images for deckpict: PNG (through libpng) and the netpbm formats P1..P6, read into one grey level per
// pixel; and the one-bit pictures the keyboard's displays take, made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/display_text.h"

namespace glyph::pict {

// Grey levels, row by row from the top: 0 black, 255 white. Transparent pixels are composed on white.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
    std::uint8_t at(int x, int y) const { return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// The largest image taken: 4096 x 4096 pixels (larger ones are refused before their pixels are read).
constexpr int kMaxSide = 4096;

// Reads a PNG or netpbm file's bytes; nothing and a reason in `error` when it is neither, is cut short
// or damaged, or is too large.
std::optional<Image> read_image(std::string_view bytes, std::string& error);

enum class Fit : std::uint8_t { Fit, Fill };        // whole image inside (padded white), or the display covered (cropped)
enum class Dither : std::uint8_t { Threshold, FloydSteinberg, Ordered };

struct Conversion {
    Fit fit = Fit::Fit;
    Dither dither = Dither::Threshold;
    int threshold = 128;  // grey levels below it are dark
    bool invert = false;
};

// The image scaled to width x height with its aspect kept (each target pixel the mean of the source
// area it covers), as grey levels.
Image scale_to(Image const& image, int width, int height, Fit fit);

// The grey levels as dark and light pixels.
device::Pixels to_bits(Image const& grey, Conversion const& conversion);

// scale_to, then to_bits.
device::Pixels convert(Image const& image, int width, int height, Conversion const& conversion);

// A PNG of a palette image (libpng, compressed): width x height indices into `palette` (RGB triples).
std::string write_png(int width, int height, std::vector<std::uint8_t> const& indices,
                      std::vector<std::uint8_t> const& palette);

}  // namespace glyph::pict
