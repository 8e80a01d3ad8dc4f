// Images for the keyboard's displays: PNG (through libpng) and the netpbm formats P1..P6, read from
// their bytes into one grey level per pixel, scaled to a display's size and made one bit a pixel.
// Nothing here knows the keyboard: deckpict and the editor's pictogram editor both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyph::image {

// Grey levels, row by row from the top: 0 black, 255 white. Transparent pixels are composed on white.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
    std::uint8_t at(int x, int y) const {
        return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The largest image taken: 4096 x 4096 pixels (larger ones are refused before their pixels are read).
constexpr int kMaxSide = 4096;
// The largest image file a reader hands over: 64 MiB.
constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;

// Reads a PNG or netpbm file's bytes; nothing and a reason in `error` when it is neither, is cut short
// or damaged, or is too large.
std::optional<Image> read_image(std::string_view bytes, std::string& error);

enum class Fit : std::uint8_t { Fit, Fill };  // whole image inside (padded white), or the display covered (cropped)
enum class Dither : std::uint8_t { Threshold, FloydSteinberg, Ordered };

struct Conversion {
    Fit fit = Fit::Fit;
    Dither dither = Dither::Threshold;
    int threshold = 128;  // grey levels below it are dark
    bool invert = false;
};

// A picture of one bit a pixel, row by row from the top.
struct Bits {
    int width = 0;
    int height = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dark[static_cast<std::size_t>(y * width + x)];
    }
};

// The image scaled to width x height with its aspect kept (each target pixel the mean of the source
// area it covers), as grey levels.
Image scale_to(Image const& image, int width, int height, Fit fit);

// The grey levels as dark and light pixels.
Bits bits_of(Image const& grey, Conversion const& conversion);

// scale_to, then bits_of: the picture a display of width x height pixels shows of the image.
Bits fitted_bits(Image const& image, int width, int height, Conversion const& conversion);

}  // namespace glyph::image
