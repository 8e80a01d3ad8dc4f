// The keyboard's picture: PNG encoding and drawing.
//
// PNG and zlib framing: the W3C PNG standard, 2nd edition, for the chunks and their CRC-32, RFC 1950
// for the zlib header and Adler-32, RFC 1951 section 3.2.4 for stored deflate blocks.
#include "device/render_png.h"

#include <array>
#include <string_view>

#include "device/key_table.h"

namespace glyph::device {

namespace {

std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, char const* type, std::string const& data) {
    static const auto table = crc_table();
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
    out += body;
    put32(out, crc ^ 0xFFFFFFFFu);
}

// A 3 x 5 font for the legends: each glyph five rows of three pixels, '#' set.
struct Glyph {
    char c;
    std::string_view rows[5];
};
// clang-format off
constexpr Glyph kFont[] = {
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
    {'M', {"# #", "###", "###", "# #", "# #"}}, {'N', {"## ", "# #", "# #", "# #", "# #"}},
    {'O', {" # ", "# #", "# #", "# #", " # "}}, {'P', {"## ", "# #", "## ", "#  ", "#  "}},
    {'Q', {" # ", "# #", "# #", "###", " ##"}}, {'R', {"## ", "# #", "## ", "# #", "# #"}},
    {'S', {" ##", "#  ", " # ", "  #", "## "}}, {'T', {"###", " # ", " # ", " # ", " # "}},
    {'U', {"# #", "# #", "# #", "# #", "###"}}, {'V', {"# #", "# #", "# #", "# #", " # "}},
    {'W', {"# #", "# #", "###", "###", "# #"}}, {'X', {"# #", "# #", " # ", "# #", "# #"}},
    {'Y', {"# #", "# #", " # ", " # ", " # "}}, {'Z', {"###", "  #", " # ", "#  ", "###"}},
    {'-', {"   ", "   ", "###", "   ", "   "}}, {'=', {"   ", "###", "   ", "###", "   "}},
    {'[', {"## ", "#  ", "#  ", "#  ", "## "}}, {']', {" ##", "  #", "  #", "  #", " ##"}},
    {';', {"   ", " # ", "   ", " # ", "#  "}}, {'\'', {" # ", " # ", "   ", "   ", "   "}},
    {'\\', {"#  ", "#  ", " # ", "  #", "  #"}}, {'`', {"#  ", " # ", "   ", "   ", "   "}},
    {',', {"   ", "   ", "   ", " # ", "#  "}}, {'.', {"   ", "   ", "   ", "   ", " # "}},
    {'/', {"  #", "  #", " # ", "#  ", "#  "}}, {'<', {"  #", " # ", "#  ", " # ", "  #"}},
    {'>', {"#  ", " # ", "  #", " # ", "#  "}}, {'^', {" # ", "# #", "   ", "   ", "   "}},
    {'+', {"   ", " # ", "###", " # ", "   "}}, {'*', {"# #", " # ", "###", " # ", "# #"}},
    {'#', {"# #", "###", "# #", "###", "# #"}}, {':', {"   ", " # ", "   ", " # ", "   "}},
};
// clang-format on

// Palette entries.
enum Colour : std::uint8_t { Background, KeyFace, KeyEdge, Ink, DisplayLit, DisplayDark, Pixel, Title, Marked };
constexpr std::uint8_t kPalette[] = {
    0x30, 0x30, 0x38,  // background
    0xD8, 0xD4, 0xC8,  // key face
    0x60, 0x5C, 0x54,  // key edge
    0x10, 0x10, 0x10,  // legend ink
    0xB8, 0xD8, 0x88,  // lit display
    0x40, 0x48, 0x38,  // dark display
    0x18, 0x28, 0x10,  // display pixel
    0xF0, 0xF0, 0xF0,  // title
    0xF0, 0xB0, 0x30,  // the level shown now
};

// Pixels per text column and row of the keyboard's picture.
constexpr int kColumn = 16, kRow = 16, kTitle = 20, kScale = 2;
constexpr int kFirstRow = 5, kLastRow = 21, kColumns = 80;

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), Background) {}
    void set(int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y * width_ + x)] = c;
    }
    void fill(int x, int y, int w, int h, std::uint8_t c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) set(x + i, y + j, c);
    }
    int text(int x, int y, std::string_view s, std::uint8_t c, int scale) {
        for (char ch : s) {
            char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
            for (auto const& g : kFont) {
                if (g.c != up) continue;
                for (int r = 0; r < 5; ++r)
                    for (int col = 0; col < 3; ++col)
                        if (g.rows[r][col] == '#') fill(x + col * scale, y + r * scale, scale, scale, c);
            }
            x += 4 * scale;
        }
        return x;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint8_t> const& pixels() const { return pixels_; }

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

// The picture without the left function-key block moves the blocks left (as the editor draws it).
int column_shift(char model, std::uint8_t key) {
    int type = board_type(model);
    bool no_left = type == 1 || type == 3 || (type == 4 && std::string_view("onpv").find(model) != std::string_view::npos);
    if (!no_left) return 0;
    if (key <= 60) return 8;
    if (key <= 75) return 7;
    if (key <= 93) return 6;
    return 0;
}

void draw_display(Canvas& canvas, int x, int y, int type, Bytes const* bitmap, bool lit) {
    int w = type == 2 ? 20 : 8, h = type == 2 ? 8 : 12;
    canvas.fill(x, y, w * kScale, h * kScale, lit ? DisplayLit : DisplayDark);
    if (!lit || bitmap == nullptr) return;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            bool on = false;
            if (type == 2 && bitmap->size() >= 20) on = ((*bitmap)[col] >> row) & 1;         // a byte per column, bit 0 top
            if (type != 2 && bitmap->size() >= 12) on = ((*bitmap)[row] >> (7 - col)) & 1;  // a byte per row, bit 7 left
            if (on) canvas.fill(x + col * kScale, y + row * kScale, kScale, kScale, Pixel);
        }
    }
}

}  // namespace

std::string encode_png(int width, int height, std::vector<std::uint8_t> const& indices,
                       std::vector<std::uint8_t> const& palette_rgb) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += '\x08';  // bit depth
    header += '\x03';  // colour type: palette
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "PLTE", std::string(palette_rgb.begin(), palette_rgb.end()));

    // Scan lines with filter type 0, in stored deflate blocks of at most 65535 bytes.
    std::string raw;
    raw.reserve(static_cast<std::size_t>((width + 1) * height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<char const*>(indices.data()) + static_cast<std::size_t>(y * width),
                   static_cast<std::size_t>(width));
    }
    std::string z = "\x78\x01";
    std::size_t pos = 0;
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

std::string render_keyboard_png(Memory const& memory, std::vector<int> const& levels) {
    int panel = kTitle + (kLastRow - kFirstRow + 1) * kRow;
    Canvas canvas(kColumns * kColumn, panel * static_cast<int>(levels.size()));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        int level = levels[i];
        int top = static_cast<int>(i) * panel;
        std::string title = "LEVEL " + std::to_string(level) + (memory.displays_on ? "" : "  DISPLAYS OFF");
        canvas.text(8, top + 4, title, level == memory.level ? Marked : Title, kScale);
        for (int k = 1; k < 128; ++k) {
            auto key = static_cast<std::uint8_t>(k);
            KeyPlace place = key_place(memory.model, key);
            int shift = column_shift(memory.model, key);
            if (place.x2 == 0 || (shift == 0 && k >= 94 && k <= 103 && column_shift(memory.model, 1) != 0)) continue;
            int x = (place.x1 - shift) * kColumn, w = (place.x2 - place.x1) * kColumn;
            int y = top + kTitle + (place.y1 - kFirstRow) * kRow, h = (place.y2 - place.y1) * kRow;
            canvas.fill(x + 1, y + 1, w - 2, h - 2, KeyEdge);
            canvas.fill(x + 2, y + 2, w - 4, h - 4, KeyFace);
            int type = display_type(memory.model, key);
            int text_x = x + 4;
            if (type != 0) {
                int dh = (type == 2 ? 8 : 12) * kScale;
                auto it = memory.bitmaps.find(Slot{static_cast<std::uint8_t>(level), key});
                draw_display(canvas, x + 3, y + (h - dh) / 2, type, it == memory.bitmaps.end() ? nullptr : &it->second,
                             memory.displays_on);
                text_x = x + 3 + (type == 2 ? 20 : 8) * kScale + 2;
            }
            int text_scale = text_x + static_cast<int>(place.legend.size()) * 4 * kScale <= x + w - 2 ? kScale : 1;
            canvas.text(text_x, y + (h - 5 * text_scale) / 2, place.legend, Ink, text_scale);
        }
    }
    return encode_png(canvas.width(), canvas.height(), canvas.pixels(),
                      std::vector<std::uint8_t>(std::begin(kPalette), std::end(kPalette)));
}

}  // namespace glyph::device
