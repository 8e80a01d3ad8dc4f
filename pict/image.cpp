// The shared image code's one-bit pictures as the keyboard's Pixels; PNG writing through libpng's
// simplified API (libpng manual, "Simplified API": png_image_write_to_memory).
#include "pict/image.h"

#include <png.h>

#include <cstring>

namespace glyph::pict {

namespace {

device::Pixels pixels_of(image::Bits const& bits) {
    device::Pixels p(bits.width, bits.height);
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x) p.set(x, y, bits.at(x, y));
    return p;
}

}  // namespace

device::Pixels to_bits(Image const& grey, Conversion const& conversion) {
    return pixels_of(image::bits_of(grey, conversion));
}

device::Pixels convert(Image const& picture, int width, int height, Conversion const& conversion,
                       ConversionReport* report) {
    return pixels_of(image::fitted_bits(picture, width, height, conversion, report));
}

std::string write_png(int width, int height, std::vector<std::uint8_t> const& indices,
                      std::vector<std::uint8_t> const& palette) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = static_cast<png_uint_32>(palette.size() / 3);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, indices.data(), 0, palette.data())) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, indices.data(), 0, palette.data())) return {};
    out.resize(size);
    return out;
}

}  // namespace glyph::pict
