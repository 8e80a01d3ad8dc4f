// Images for deckpict: the readers, scaling and conversion of image/ (shared with the editor), with
// the one-bit pictures as the keyboard's displays take them; and the PNG writer of the export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/display_text.h"
#include "image/image.h"

namespace glyph::pict {

using image::Conversion;
using image::ConversionReport;
using image::kAutomaticThreshold;
using image::Shape;
using image::Dither;
using image::Fit;
using image::Image;
using image::kMaxSide;
using image::read_image;
using image::scale_to;

// The grey levels as dark and light pixels.
device::Pixels to_bits(Image const& grey, Conversion const& conversion);

// image::fitted_bits as Pixels: the shape taken, trimmed, scaled, then to_bits.
device::Pixels convert(Image const& image, int width, int height, Conversion const& conversion,
                       ConversionReport* report = nullptr);

// A PNG of a palette image (libpng, compressed): width x height indices into `palette` (RGB triples).
std::string write_png(int width, int height, std::vector<std::uint8_t> const& indices,
                      std::vector<std::uint8_t> const& palette);

}  // namespace glyph::pict
