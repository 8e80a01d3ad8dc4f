// The BDF reader and the fitting of its glyphs into character cells, on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pict/bdf.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string error;
    auto font = glyph::pict::read_bdf(std::string_view(reinterpret_cast<char const*>(data), size), error);
    if (font) {
        glyph::pict::fit_font(*font, 8, 12);
        glyph::pict::FontFit scaled;
        scaled.oversize = glyph::pict::FontFit::Oversize::Scale;
        scaled.baseline = static_cast<int>(size % 12);
        glyph::pict::fit_font(*font, 8, 12, scaled);
    }
    return 0;
}
