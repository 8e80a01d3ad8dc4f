// The keyboard's picture: one scene of boxes, bitmaps and texts, drawn into a PNG or written as an SVG.
//
// PNG through libpng's write API (libpng manual, "Writing"): a palette image, deflate at the default
// level. SVG 1.1 (W3C, "Scalable Vector Graphics 1.1"): rect, path and text elements.
#include "device/render.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "device/key_table.h"
#include "pc/term/cp437.h"

namespace glyph::device {

// The shipped character sets, built into the program (device/CMakeLists.txt makes them from data/).
extern unsigned char const kGlyset1[];
extern std::size_t const kGlyset1Size;
extern unsigned char const kGlyset5[];
extern std::size_t const kGlyset5Size;

namespace {

// A character set as drawn: 256 narrow glyphs, and the columns and rows the set uses of its 8 x 12 cells.
struct Font {
    std::array<std::array<std::uint8_t, 12>, 256> glyphs{};
    int first_column = 0, columns = 8, first_row = 0, rows = 12;
    int advance() const { return columns; }
};

// Reads a character-set file: three header lines (each ended by a line feed or a zero byte), then records
// "plane code kind", one separator byte and 12 bitmap bytes (20 for kind 2, which the legends do not use).
Font parse_font(unsigned char const* data, std::size_t size) {
    Font font;
    std::size_t p = 0;
    for (int line = 0; line < 3 && p < size; ++line) {
        ++p;  // the line's first byte belongs to it whatever it is
        while (p < size && data[p] != '\n' && data[p] != 0) ++p;
        ++p;
    }
    auto number = [&](int& value) {
        while (p < size && (data[p] == ' ' || data[p] == '\r' || data[p] == '\n' || data[p] == '\t')) ++p;
        std::size_t start = p;
        value = 0;
        while (p < size && data[p] >= '0' && data[p] <= '9' && p - start < 6) value = value * 10 + (data[p++] - '0');
        return p > start;
    };
    std::uint8_t used_columns = 0;
    std::uint16_t used_rows = 0;
    for (;;) {
        int plane = 0, code = 0, kind = 0;
        if (!number(plane) || !number(code) || !number(kind)) break;
        ++p;
        std::size_t n = kind == 2 ? 20 : 12;
        if (p + n > size) break;
        if (kind != 2) {
            auto& glyph = font.glyphs[static_cast<std::size_t>(code & 0xFF)];
            for (std::size_t row = 0; row < 12; ++row) {
                glyph[row] = data[p + row];
                used_columns |= glyph[row];
                if (glyph[row]) used_rows |= static_cast<std::uint16_t>(1u << row);
            }
        }
        p += n;
    }
    if (used_columns != 0) {
        int first = 0, last = 7;
        while (!((used_columns << first) & 0x80)) ++first;
        while (!((used_columns << last) & 0x80)) --last;
        font.first_column = first;
        font.columns = last - first + 1;
        int top = 0, bottom = 11;
        while (!(used_rows & (1u << top))) ++top;
        while (!(used_rows & (1u << bottom))) --bottom;
        font.first_row = top;
        font.rows = bottom - top + 1;
    }
    return font;
}

Font const& normal_font() {
    static const Font font = parse_font(kGlyset1, kGlyset1Size);
    return font;
}
Font const& small_font() {
    static const Font font = parse_font(kGlyset5, kGlyset5Size);
    return font;
}

constexpr std::array<std::uint32_t, static_cast<std::size_t>(Colour::Count)> kRgb = {
    0x303038,  // background
    0xD8D4C8,  // key face
    0xA8C8E8,  // key face of a key with a string on the panel's level
    0x605C54,  // key edge
    0x101010,  // legend ink
    0xB8D888,  // lit display
    0x404838,  // dark display (displays off)
    0x182810,  // display pixel
    0xF0F0F0,  // captions
    0xF0B030,  // caption of the level the keyboard is on now
};

// The picture's geometry: pixels per text column and row of the standard keyboard picture (rows 5..21,
// columns 1..80), a header with the colour key, a caption above each panel.
constexpr int kColumn = 16, kRow = 16, kFirstRow = 5, kLastRow = 21, kColumns = 80;
constexpr int kHeader = 40, kCaption = 18;
constexpr int kPanel = kCaption + (kLastRow - kFirstRow + 1) * kRow;

// A key is drawn where the model's picture has a box for it (keyboards without the left function-key
// block have the blocks moved left and no box for F 1..F10, as the editor draws them); the boxes are
// the same under every layout.
bool drawn(char model, std::uint8_t key) { return key_place(model, key, pc::Country::Us).x2 != 0; }

struct Text {
    int x, y;  // top left of the first character cell
    std::string cp437;
    Colour colour;
    bool small;
};
struct Box {
    int x, y, w, h;
    Colour colour;
};
struct Bitmap {
    int x, y, columns, rows;  // display pixels; each drawn kDisplayScale x kDisplayScale
    std::vector<bool> on;     // row by row
};
struct Scene {
    int width = 0, height = 0;
    std::vector<Box> boxes;
    std::vector<Bitmap> bitmaps;
    std::vector<Text> texts;
};

int text_width(std::string_view text, bool small) {
    return static_cast<int>(text.size()) * (small ? small_font() : normal_font()).advance();
}

Scene build_scene(Memory const& memory, std::vector<int> const& levels, pc::Country layout) {
    Scene scene;
    scene.width = kColumns * kColumn;
    scene.height = kHeader + kPanel * static_cast<int>(levels.size());
    std::string heading = "Glyph-Deck model " + std::string(1, memory.model) + " (board type " +
                          std::to_string(board_type(memory.model)) + "), version \"" + memory.version +
                          "\", legends for the PC layout " + std::string(pc::country_word(layout));
    scene.texts.push_back({8, 4, heading, Colour::Title, false});
    // The key to the colours: a swatch, then what it means.
    struct Entry {
        Colour colour;
        std::string words;
    };
    std::vector<Entry> entries = {
        {Colour::KeyStored, "string stored on the level"},
        {Colour::KeyFace, "no string"},
        {Colour::DisplayLit, "display lit"},
        {Colour::DisplayDark, "displays off"},
        {Colour::Marked, "the level the keyboard is on now"},
    };
    int x = 8;
    for (auto const& e : entries) {
        scene.boxes.push_back({x, 22, 12, 12, Colour::KeyEdge});
        scene.boxes.push_back({x + 1, 23, 10, 10, e.colour});
        scene.texts.push_back({x + 16, 22, e.words, Colour::Title, false});
        x += 16 + text_width(e.words, false) + 20;
    }

    for (std::size_t i = 0; i < levels.size(); ++i) {
        int level = levels[i];
        int panel = static_cast<int>(i);
        int top = kHeader + panel * kPanel;
        scene.texts.push_back({8, top + 3, panel_caption(memory, level),
                               level == memory.level ? Colour::Marked : Colour::Title, false});
        for (int k = 1; k < 128; ++k) {
            auto key = static_cast<std::uint8_t>(k);
            PixelBox box = key_box(memory, panel, key);
            if (box.w == 0) continue;
            bool stored = memory.strings.count(Slot{static_cast<std::uint8_t>(level), key}) != 0;
            scene.boxes.push_back({box.x + 1, box.y + 1, box.w - 2, box.h - 2, Colour::KeyEdge});
            scene.boxes.push_back(
                {box.x + 2, box.y + 2, box.w - 4, box.h - 4, stored ? Colour::KeyStored : Colour::KeyFace});
            int text_x = box.x + 5;
            PixelBox display = display_box(memory, panel, key);
            if (display.w != 0) {
                scene.boxes.push_back({display.x, display.y, display.w, display.h,
                                       memory.displays_on ? Colour::DisplayLit : Colour::DisplayDark});
                auto it = memory.bitmaps.find(Slot{static_cast<std::uint8_t>(level), key});
                bool wide = display_type(memory.model, key) == 2;
                if (memory.displays_on && it != memory.bitmaps.end() && it->second.size() == (wide ? 20u : 12u)) {
                    Bitmap bitmap{display.x, display.y, wide ? 20 : 8, wide ? 8 : 12, {}};
                    for (int row = 0; row < bitmap.rows; ++row)
                        for (int col = 0; col < bitmap.columns; ++col)
                            bitmap.on.push_back(wide ? ((it->second[static_cast<std::size_t>(col)] >> row) &
                                                        1)  // a byte per column, bit 0 top
                                                     : ((it->second[static_cast<std::size_t>(row)] >> (7 - col)) &
                                                        1));  // a byte per row, bit 7 left
                    scene.bitmaps.push_back(std::move(bitmap));
                }
                text_x = display.x + display.w + 3;
            }
            std::string legend = key_legend(memory, key, layout);
            int room = box.x + box.w - 3 - text_x;
            bool small = text_width(legend, false) > room;
            Font const& font = small ? small_font() : normal_font();
            scene.texts.push_back({text_x, box.y + (box.h - font.rows) / 2, legend, Colour::Ink, small});
        }
    }
    return scene;
}

// The scene as palette indices, one byte per pixel.
std::vector<std::uint8_t> rasterise(Scene const& scene) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scene.width * scene.height), 0);
    auto set = [&](int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < scene.width && y < scene.height)
            pixels[static_cast<std::size_t>(y * scene.width + x)] = static_cast<std::uint8_t>(c);
    };
    for (auto const& b : scene.boxes)
        for (int j = 0; j < b.h; ++j)
            for (int i = 0; i < b.w; ++i) set(b.x + i, b.y + j, b.colour);
    for (auto const& b : scene.bitmaps)
        for (int row = 0; row < b.rows; ++row)
            for (int col = 0; col < b.columns; ++col)
                if (b.on[static_cast<std::size_t>(row * b.columns + col)])
                    for (int j = 0; j < kDisplayScale; ++j)
                        for (int i = 0; i < kDisplayScale; ++i)
                            set(b.x + col * kDisplayScale + i, b.y + row * kDisplayScale + j, Colour::Pixel);
    for (auto const& t : scene.texts) {
        Font const& font = t.small ? small_font() : normal_font();
        int x = t.x;
        for (char ch : t.cp437) {
            auto const& glyph = font.glyphs[static_cast<unsigned char>(ch)];
            for (int row = 0; row < font.rows; ++row)
                for (int col = 0; col < font.columns; ++col)
                    if ((glyph[static_cast<std::size_t>(font.first_row + row)] << (font.first_column + col)) & 0x80)
                        set(x + col, t.y + row, t.colour);
            x += font.advance();
        }
    }
    return pixels;
}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char const*>(data), length);
}
void flush_nothing(png_structp) {}
[[noreturn]] void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes the image; false when libpng reports an error. Nothing here owns memory across the longjmp
// but libpng's own structures, which png_destroy_write_struct frees.
bool write_png(std::string& out, int width, int height, std::vector<png_bytep> const& rows, png_colorp palette,
               int colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_to_string, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    png_text text{};
    char key[] = "Software", value[] = "deckemu render";
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = value;
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string svg_escape(std::string_view cp437) {
    std::string out;
    for (unsigned char c : cp437) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += "&#xFFFD;";  // control characters are not XML characters
                else out += term::cp437_to_utf8(c);
        }
    }
    return out;
}

std::string hex_colour(Colour c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", rgb(c));
    return buffer;
}

}  // namespace

std::uint32_t rgb(Colour colour) { return kRgb[static_cast<std::size_t>(colour)]; }

PixelBox key_box(Memory const& memory, int panel, std::uint8_t key) {
    if (key == 0 || key >= 128 || !drawn(memory.model, key)) return {};
    KeyPlace place = key_place(memory.model, key, pc::Country::Us);  // the boxes of every layout
    int top = kHeader + panel * kPanel + kCaption;
    return {(place.x1 - 1) * kColumn, top + (place.y1 - kFirstRow) * kRow, (place.x2 - place.x1) * kColumn,
            (place.y2 - place.y1) * kRow};
}

PixelBox display_box(Memory const& memory, int panel, std::uint8_t key) {
    PixelBox box = key_box(memory, panel, key);
    int type = box.w == 0 ? 0 : display_type(memory.model, key);
    if (type == 0) return {};
    int w = (type == 2 ? 20 : 8) * kDisplayScale, h = (type == 2 ? 8 : 12) * kDisplayScale;
    return {box.x + 4, box.y + (box.h - h) / 2, w, h};
}

std::string display_copy_words(int plane) {
    int of = plane == 4 ? 1 : plane == 6 ? 0 : plane == 8 ? 2 : plane == 9 ? 3 : -1;
    return of < 0 ? std::string() : "display copy of the level " + std::to_string(of) + " pictograms";
}

std::string panel_caption(Memory const& memory, int level) {
    auto plane = static_cast<std::uint8_t>(level);
    // A character set fills code 0 of its planes, which no key has: that tells its planes from pictograms.
    bool character_set = memory.bitmaps.count(Slot{plane, 0}) != 0;
    std::string set_words;
    if (character_set) {
        std::string codes = memory.registers[1][1] == plane && memory.registers[1][0] != plane ? "codes 128..255"
                            : memory.registers[1][0] == plane                                  ? "codes 0..127"
                                                                                               : "not selected";
        set_words = "character-set plane " + std::to_string(level) + " (" + codes +
                    "), each display showing the character of its key's number";
    }
    std::string caption;
    if (level <= 3 || (level <= 15 && level != 4 && level != 6 && level != 8 && level != 9)) {
        caption = "Level " + std::to_string(level) + ": strings and pictograms";
        if (character_set) caption += "; also " + set_words;
    } else if (character_set) {
        caption = "Plane " + std::to_string(level) + ": " + set_words;
    } else if (!display_copy_words(level).empty()) {
        caption = "Plane " + std::to_string(level) + ": " + display_copy_words(level);
    } else {
        caption = "Plane " + std::to_string(level) + ": bitmaps by key number";
    }
    if (level == memory.level) caption += " - the level shown now";
    if (!memory.displays_on) caption += " - displays off";
    return caption;
}

std::string key_legend(Memory const& memory, std::uint8_t key, pc::Country layout) {
    return std::string(key_place(memory.model, key, layout).legend);
}

std::string render_png(Memory const& memory, std::vector<int> const& levels, pc::Country layout) {
    Scene scene = build_scene(memory, levels, layout);
    std::vector<std::uint8_t> pixels = rasterise(scene);
    std::vector<png_bytep> rows;
    for (int y = 0; y < scene.height; ++y) rows.push_back(pixels.data() + static_cast<std::size_t>(y * scene.width));
    std::array<png_color, static_cast<std::size_t>(Colour::Count)> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        std::uint32_t c = kRgb[i];
        palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    std::string out;
    if (!write_png(out, scene.width, scene.height, rows, palette.data(), static_cast<int>(palette.size())))
        throw std::runtime_error("libpng could not write the picture");
    return out;
}

std::string render_svg(Memory const& memory, std::vector<int> const& levels, pc::Country layout) {
    Scene scene = build_scene(memory, levels, layout);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(scene.width) +
           "\" height=\"" + std::to_string(scene.height) + "\" viewBox=\"0 0 " + std::to_string(scene.width) + " " +
           std::to_string(scene.height) + "\">\n";
    out += "<title>" + svg_escape("Glyph-Deck model " + std::string(1, memory.model)) + "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"" + hex_colour(Colour::Background) + "\"/>\n";
    for (auto const& b : scene.boxes)
        out += "<rect x=\"" + std::to_string(b.x) + "\" y=\"" + std::to_string(b.y) + "\" width=\"" +
               std::to_string(b.w) + "\" height=\"" + std::to_string(b.h) + "\" fill=\"" + hex_colour(b.colour) +
               "\"/>\n";
    // A display's lit pixels as one path of squares.
    for (auto const& b : scene.bitmaps) {
        std::string d;
        for (int row = 0; row < b.rows; ++row)
            for (int col = 0; col < b.columns; ++col)
                if (b.on[static_cast<std::size_t>(row * b.columns + col)])
                    d += "M" + std::to_string(b.x + col * kDisplayScale) + " " +
                         std::to_string(b.y + row * kDisplayScale) + "h2v2h-2z";
        if (!d.empty()) out += "<path fill=\"" + hex_colour(Colour::Pixel) + "\" d=\"" + d + "\"/>\n";
    }
    out += "<g font-family=\"monospace\" xml:space=\"preserve\">\n";
    for (auto const& t : scene.texts) {
        Font const& font = t.small ? small_font() : normal_font();
        // The baseline two pixels above the cell's foot, as in the character sets.
        out += "<text x=\"" + std::to_string(t.x) + "\" y=\"" + std::to_string(t.y + font.rows - 2) +
               "\" font-size=\"" + std::to_string(t.small ? 8 : 10) + "\" fill=\"" + hex_colour(t.colour) + "\">" +
               svg_escape(t.cp437) + "</text>\n";
    }
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace glyph::device
