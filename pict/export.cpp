#include "pict/export.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "device/display_text.h"
#include "pict/image.h"

namespace glyph::pict {

namespace {

// Captions: a 3 x 5 font of the digits and the letters K, L, C ('#' a pixel).
struct CaptionGlyph {
    char c;
    std::array<std::string_view, 5> rows;
};
// clang-format off
constexpr CaptionGlyph kCaption[] = {
    {'0', {"###", "# #", "# #", "# #", "###"}}, {'1', {" # ", "## ", " # ", " # ", "###"}},
    {'2', {"###", "  #", "###", "#  ", "###"}}, {'3', {"###", "  #", " ##", "  #", "###"}},
    {'4', {"# #", "# #", "###", "  #", "  #"}}, {'5', {"###", "#  ", "###", "  #", "###"}},
    {'6', {"###", "#  ", "###", "# #", "###"}}, {'7', {"###", "  #", " # ", " # ", " # "}},
    {'8', {"###", "# #", "###", "# #", "###"}}, {'9', {"###", "# #", "###", "  #", "###"}},
    {'K', {"# #", "# #", "## ", "# #", "# #"}}, {'L', {"#  ", "#  ", "#  ", "#  ", "###"}},
    {'C', {" ##", "#  ", "#  ", "#  ", " ##"}}, {'-', {"   ", "   ", "###", "   ", "   "}},
};
// clang-format on
constexpr int kCaptionScale = 2;
constexpr int kCaptionHeight = 5 * kCaptionScale + 4;
constexpr int kMargin = 8;

std::string caption_of(FileKind kind, Record const& r) {
    if (kind == FileKind::CharacterSet) return "C" + std::to_string(r.second);
    return "K" + std::to_string(r.second) + " L" + std::to_string(r.first);
}

struct Geometry {
    int columns, cell_w, cell_h;
};

Geometry geometry(std::vector<Record const*> const& records, ExportLayout layout) {
    bool any_wide = std::any_of(records.begin(), records.end(), [](Record const* r) { return r->wide(); });
    bool any_narrow = std::any_of(records.begin(), records.end(), [](Record const* r) { return !r->wide(); });
    int w = any_wide ? 20 : 8, h = any_narrow ? 12 : 8;
    int columns = layout.columns > 0 ? layout.columns : (any_wide ? 4 : 8);
    columns = std::max(1, std::min<int>(columns, static_cast<int>(records.size())));
    // Room for the longest caption ("K127 L15": 8 glyphs of 4 pixels).
    int cell_w = std::max(w * layout.scale, 8 * 4 * kCaptionScale) + kMargin;
    int cell_h = kCaptionHeight + h * layout.scale + kMargin;
    return {columns, cell_w, cell_h};
}

}  // namespace

Placement export_placement(std::vector<Record const*> const& records, ExportLayout layout, std::size_t i) {
    Geometry g = geometry(records, layout);
    int col = static_cast<int>(i) % g.columns, row = static_cast<int>(i) / g.columns;
    return {kMargin + col * g.cell_w, kMargin + row * g.cell_h + kCaptionHeight};
}

std::string export_png(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout) {
    if (records.empty()) return {};
    layout.scale = std::clamp(layout.scale, 1, 64);
    Geometry g = geometry(records, layout);
    int rows = (static_cast<int>(records.size()) + g.columns - 1) / g.columns;
    int width = kMargin + g.columns * g.cell_w, height = kMargin + rows * g.cell_h;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width * height), kBackground);
    auto set = [&](int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<std::size_t>(y * width + x)] = c;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record const& r = *records[i];
        Placement p = export_placement(records, layout, i);
        std::string caption = caption_of(kind, r);
        int cx = p.x;
        for (char c : caption) {
            for (auto const& glyph : kCaption)
                if (glyph.c == c)
                    for (int gy = 0; gy < 5; ++gy)
                        for (int gx = 0; gx < 3; ++gx)
                            if (glyph.rows[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] == '#')
                                for (int sy = 0; sy < kCaptionScale; ++sy)
                                    for (int sx = 0; sx < kCaptionScale; ++sx)
                                        set(cx + gx * kCaptionScale + sx,
                                            p.y - kCaptionHeight + gy * kCaptionScale + sy, kText);
            cx += 4 * kCaptionScale;
        }
        device::Pixels pixels = device::pixels_of_bitmap(r.data, device::WideTop::Bit7);
        for (int y = 0; y < pixels.height * layout.scale; ++y)
            for (int x = 0; x < pixels.width * layout.scale; ++x)
                set(p.x + x, p.y + y, pixels.at(x / layout.scale, y / layout.scale) ? kDark : kLight);
    }
    std::vector<std::uint8_t> palette = {255, 255, 255, 198, 212, 186, 28, 36, 28, 0, 0, 0};
    return write_png(width, height, px, palette);
}

}  // namespace glyph::pict
