// The image reader (PNG through libpng, netpbm) and the conversion of what it reads, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pict/image.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string error;
    auto image = glyph::pict::read_image(std::string_view(reinterpret_cast<char const*>(data), size), error);
    if (image && static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) <= 1u << 16) {
        glyph::pict::Conversion c;
        glyph::pict::convert(*image, 8, 12, c);  // automatic: the shape and Otsu's threshold
        c.dither = glyph::pict::Dither::FloydSteinberg;
        c.trim = true;
        c.shape = glyph::pict::Shape::Alpha;
        c.fit = glyph::pict::Fit::Fill;
        glyph::pict::convert(*image, 20, 8, c);
    }
    return 0;
}
