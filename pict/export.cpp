#include "pict/export.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "device/display_text.h"
#include "device/key_table.h"
#include "pict/image.h"

namespace glyph::pict {

namespace {

// Captions: a 3 x 5 font ('#' a pixel) of what they say: the key or code and the level, and on a
// second line a pictogram's key name as the editor gives it. The names use a small alphabet (the
// key table's: upper-case letters, digits, some punctuation, "v" for the down arrow and the national
// letters of the layouts' names), so the font has just those, each glyph drawn for it here; the lower-
// case national letters have their accents in the top row, a blank row, and a body of three rows.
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
    {'A', {" # ", "# #", "###", "# #", "# #"}}, {'B', {"## ", "# #", "## ", "# #", "## "}},
    {'C', {" ##", "#  ", "#  ", "#  ", " ##"}}, {'D', {"## ", "# #", "# #", "# #", "## "}},
    {'E', {"###", "#  ", "## ", "#  ", "###"}}, {'F', {"###", "#  ", "## ", "#  ", "#  "}},
    {'G', {" ##", "#  ", "# #", "# #", " ##"}}, {'H', {"# #", "# #", "###", "# #", "# #"}},
    {'I', {"###", " # ", " # ", " # ", "###"}}, {'J', {"  #", "  #", "  #", "# #", " # "}},
    {'K', {"# #", "# #", "## ", "# #", "# #"}}, {'L', {"#  ", "#  ", "#  ", "#  ", "###"}},
    {'M', {"# #", "###", "# #", "# #", "# #"}}, {'N', {"# #", "## ", "###", " ##", "# #"}},
    {'O', {" # ", "# #", "# #", "# #", " # "}}, {'P', {"## ", "# #", "## ", "#  ", "#  "}},
    {'Q', {" # ", "# #", "# #", " # ", "  #"}}, {'R', {"## ", "# #", "## ", "# #", "# #"}},
    {'S', {" ##", "#  ", " # ", "  #", "## "}}, {'T', {"###", " # ", " # ", " # ", " # "}},
    {'U', {"# #", "# #", "# #", "# #", "###"}}, {'V', {"# #", "# #", "# #", "# #", " # "}},
    {'W', {"# #", "# #", "# #", "###", "# #"}}, {'X', {"# #", "# #", " # ", "# #", "# #"}},
    {'Y', {"# #", "# #", " # ", " # ", " # "}}, {'Z', {"###", "  #", " # ", "#  ", "###"}},
    {'v', {"   ", "   ", "# #", "# #", " # "}},
    {' ', {"   ", "   ", "   ", "   ", "   "}}, {'!', {" # ", " # ", " # ", "   ", " # "}},
    {'"', {"# #", "# #", "   ", "   ", "   "}}, {'#', {"# #", "###", "# #", "###", "# #"}},
    {'$', {" ##", "## ", " # ", " ##", "## "}}, {'&', {" # ", "# #", " # ", "# #", " ##"}},
    {'\'', {" # ", " # ", "   ", "   ", "   "}}, {'(', {"  #", " # ", " # ", " # ", "  #"}},
    {')', {"#  ", " # ", " # ", " # ", "#  "}}, {'*', {"   ", "# #", " # ", "# #", "   "}},
    {'+', {"   ", " # ", "###", " # ", "   "}}, {',', {"   ", "   ", "   ", " # ", "#  "}},
    {'-', {"   ", "   ", "###", "   ", "   "}}, {'.', {"   ", "   ", "   ", "   ", " # "}},
    {'/', {"  #", "  #", " # ", "#  ", "#  "}}, {':', {"   ", " # ", "   ", " # ", "   "}},
    {';', {"   ", " # ", "   ", " # ", "#  "}}, {'<', {"  #", " # ", "#  ", " # ", "  #"}},
    {'=', {"   ", "###", "   ", "###", "   "}}, {'>', {"#  ", " # ", "  #", " # ", "#  "}},
    {'[', {"## ", "#  ", "#  ", "#  ", "## "}}, {'\\', {"#  ", "#  ", " # ", "  #", "  #"}},
    {']', {" ##", "  #", "  #", "  #", " ##"}}, {'^', {" # ", "# #", "   ", "   ", "   "}},
    {'_', {"   ", "   ", "   ", "   ", "###"}}, {'`', {"#  ", " # ", "   ", "   ", "   "}},
    {'\x81', {"# #", "   ", "# #", "# #", "###"}},   // u with diaeresis
    {'\x97', {"#  ", "   ", "# #", "# #", "###"}},   // u with grave
    {'\x82', {"  #", "   ", "###", "## ", "###"}},   // e with acute
    {'\x8A', {"#  ", "   ", "###", "## ", "###"}},   // e with grave
    {'\x84', {"# #", "   ", " ##", "# #", " ##"}},   // a with diaeresis
    {'\x85', {"#  ", "   ", " ##", "# #", " ##"}},   // a with grave
    {'\x94', {"# #", "   ", " # ", "# #", " # "}},   // o with diaeresis
    {'\x95', {"#  ", "   ", " # ", "# #", " # "}},   // o with grave
    {'\x87', {" ##", "#  ", "#  ", " ##", " # "}},   // c with cedilla
    {'\xA4', {"###", "   ", "## ", "# #", "# #"}},   // n with tilde
    {'\xE1', {" # ", "# #", "## ", "# #", "## "}},   // sharp s
    {'\xF6', {" # ", "   ", "###", "   ", " # "}},   // division sign (keypad /)
    {'\xFD', {"## ", "  #", " # ", "###", "   "}},   // superscript two
};
// clang-format on
constexpr int kCaptionScale = 2;
constexpr int kCaptionLine = 5 * kCaptionScale + 4;
constexpr int kMargin = 8;

// The caption's lines: "K104 L0" and the key's name for a pictogram, "C65" for a character.
std::vector<std::string> caption_of(FileKind kind, Record const& r, CaptionNames names) {
    if (kind == FileKind::CharacterSet) return {"C" + std::to_string(r.second)};
    std::vector<std::string> lines = {"K" + std::to_string(r.second) + " L" + std::to_string(r.first)};
    if (r.second > 0 && r.second < 128)
        lines.emplace_back(device::key_place(names.model, static_cast<std::uint8_t>(r.second), names.layout).legend);
    return lines;
}

int caption_height(FileKind kind) { return (kind == FileKind::Pictograms ? 2 : 1) * kCaptionLine; }

struct Geometry {
    int columns, cell_w, cell_h;
};

Geometry geometry(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout) {
    bool any_wide = std::any_of(records.begin(), records.end(), [](Record const* r) { return r->wide(); });
    bool any_narrow = std::any_of(records.begin(), records.end(), [](Record const* r) { return !r->wide(); });
    int w = any_wide ? 20 : 8, h = any_narrow ? 12 : 8;
    int columns = layout.columns > 0 ? layout.columns : (any_wide ? 4 : 8);
    columns = std::max(1, std::min<int>(columns, static_cast<int>(records.size())));
    // Room for the longest caption ("K127 L15": 8 glyphs of 4 pixels).
    int cell_w = std::max(w * layout.scale, 8 * 4 * kCaptionScale) + kMargin;
    int cell_h = caption_height(kind) + h * layout.scale + kMargin;
    return {columns, cell_w, cell_h};
}

}  // namespace

std::optional<std::array<std::string_view, 5>> caption_glyph(char c) {
    for (auto const& glyph : kCaption)
        if (glyph.c == c) return glyph.rows;
    return std::nullopt;
}

int caption_advance() { return 4 * kCaptionScale; }
int caption_scale() { return kCaptionScale; }
int caption_line_height() { return kCaptionLine; }

Placement export_placement(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout,
                           std::size_t i) {
    Geometry g = geometry(kind, records, layout);
    int col = static_cast<int>(i) % g.columns, row = static_cast<int>(i) / g.columns;
    return {kMargin + col * g.cell_w, kMargin + row * g.cell_h + caption_height(kind)};
}

std::string export_png(FileKind kind, std::vector<Record const*> const& records, ExportLayout layout,
                       CaptionNames names) {
    if (records.empty()) return {};
    layout.scale = std::clamp(layout.scale, 1, 64);
    Geometry g = geometry(kind, records, layout);
    int rows = (static_cast<int>(records.size()) + g.columns - 1) / g.columns;
    int width = kMargin + g.columns * g.cell_w, height = kMargin + rows * g.cell_h;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width * height), kBackground);
    auto set = [&](int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<std::size_t>(y * width + x)] = c;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record const& r = *records[i];
        Placement p = export_placement(kind, records, layout, i);
        int line_top = p.y - caption_height(kind);
        for (std::string const& line : caption_of(kind, r, names)) {
            int cx = p.x;
            for (char c : line) {
                if (auto rows = caption_glyph(c))
                    for (int gy = 0; gy < 5; ++gy)
                        for (int gx = 0; gx < 3; ++gx)
                            if ((*rows)[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] == '#')
                                for (int sy = 0; sy < kCaptionScale; ++sy)
                                    for (int sx = 0; sx < kCaptionScale; ++sx)
                                        set(cx + gx * kCaptionScale + sx, line_top + gy * kCaptionScale + sy, kText);
                cx += caption_advance();
            }
            line_top += kCaptionLine;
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
