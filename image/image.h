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
// Colours become grey as the luma of ITU-R BT.601, 0.299 R + 0.587 G + 0.114 B, taken on the stored
// (gamma-encoded) values, for every format alike (netpbm's own ppmtopgm uses the same weights).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
    // Opacity a pixel, 255 opaque; empty when the file has no alpha channel or it is opaque everywhere.
    std::vector<std::uint8_t> alpha;
    std::uint8_t at(int x, int y) const {
        return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool has_alpha() const { return !alpha.empty(); }
};

// The largest image taken: 4096 x 4096 pixels (larger ones are refused before their pixels are read).
constexpr int kMaxSide = 4096;
// The largest image file a reader hands over: 64 MiB.
constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;

// Why an image was not read: not a format read here, more pixels than are taken, or damaged (cut
// short included).
enum class Refusal : std::uint8_t { NotAnImage, TooLarge, Damaged };

// Reads a PNG or netpbm file's bytes; nothing and a reason in `error` (and its kind in `refusal`) when
// it is neither, is cut short or damaged, or is too large.
std::optional<Image> read_image(std::string_view bytes, std::string& error, Refusal* refusal = nullptr);

enum class Fit : std::uint8_t { Fit, Fill };  // whole image inside (padded white), or the display covered (cropped)
enum class Dither : std::uint8_t { Threshold, FloydSteinberg, Ordered };

// Where the picture's shape comes from: the grey levels, or the opacity (opaque pixels dark, whatever
// their colour). Automatic: the opacity when the image has transparent pixels, else the grey levels.
enum class Shape : std::uint8_t { Automatic, Grey, Alpha };

constexpr int kAutomaticThreshold = -1;

struct Conversion {
    Fit fit = Fit::Fit;
    Dither dither = Dither::Threshold;
    // Grey levels below it are dark. Automatic: Otsu's threshold of the grey levels shown, for the plain
    // threshold; 128 (half covered) for the opacity and for the dithering.
    int threshold = kAutomaticThreshold;
    bool invert = false;
    Shape shape = Shape::Automatic;
    bool trim = false;  // the image's margins cut away first
};

// What a conversion made of an image, for the user to see: the shape taken, the threshold used, and
// the size of the part of the image that was scaled (after --trim) and how.
struct ConversionReport {
    bool alpha = false;
    int threshold = 128;
    int width = 0, height = 0;
    enum Scaling : std::uint8_t { OneToOne, AreaMean, Nearest } scaling = OneToOne;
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
// area it covers, or for one-bit art, every pixel black or white, the source pixel under its centre), as grey levels. An image no
// larger than the target is placed pixel for pixel, centred, when fitted.
// Resampling::Automatic takes the nearest neighbour for one-bit art, else the area mean.
enum class Resampling : std::uint8_t { Automatic, AreaMean };
Image scale_to(Image const& image, int width, int height, Fit fit, Resampling resampling = Resampling::Automatic);

// The threshold of Otsu's method (N. Otsu, "A threshold selection method from gray-level histograms",
// IEEE Trans. SMC 9(1), 1979): the level that best splits the grey levels into two classes (the middle of
// the best levels when several are equal); 128 when every pixel has one level.
int otsu_threshold(Image const& grey);

// The image as Conversion::shape and Conversion::trim make it before scaling: the grey levels, or the
// opacity as grey (opaque black, transparent white); the margins cut away under trim (rows and
// columns at the edges whose pixels all match the top-left one).
Image prepared(Image const& image, Conversion const& conversion, ConversionReport* report = nullptr);

// The grey levels as dark and light pixels (an automatic threshold is 128 here).
Bits bits_of(Image const& grey, Conversion const& conversion);

// prepared, scale_to, then bits_of: the picture a display of width x height pixels shows of the image.
Bits fitted_bits(Image const& image, int width, int height, Conversion const& conversion,
                 ConversionReport* report = nullptr);

}  // namespace glyph::image
