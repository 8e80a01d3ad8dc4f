// BDF 2.1 as Adobe's "Glyph Bitmap Distribution Format (BDF)" document, version 2.2, describes it:
// lines of keywords; FONTBOUNDINGBOX w h xoff yoff; per glyph STARTCHAR, ENCODING n (-1: none), BBX w h
// xoff yoff, BITMAP, then h lines of hexadecimal, each row padded to whole bytes, most significant bit
// the leftmost pixel, and ENDCHAR; ENDFONT.
#include "pict/bdf.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "pc/term/cp437.h"
#include "pict/image.h"

namespace glyph::pict {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unicode code point of a UTF-8 sequence (one character), or -1.
int decode_utf8(std::string_view s) {
    if (s.empty()) return -1;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) < 0x80) return b(0);
    if ((b(0) & 0xE0) == 0xC0 && s.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if ((b(0) & 0xF0) == 0xE0 && s.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return -1;
}

}  // namespace

std::optional<BdfFont> read_bdf(std::string_view text, std::string& error) {
    BdfFont font;
    std::istringstream in{std::string(text)};
    std::string line;
    int line_number = 0;
    bool started = false, have_bbox = false;
    auto fail = [&](std::string const& why) {
        error = "line " + std::to_string(line_number) + ": " + why;
        return std::nullopt;
    };
    int encoding = -1;  // -1: the glyph has none
    BdfGlyph glyph;
    bool in_char = false, have_glyph_bbx = false;
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword.empty() || keyword == "COMMENT") continue;
        if (!started) {
            if (keyword != "STARTFONT") return fail("not a BDF font (it must begin with STARTFONT)");
            started = true;
            continue;
        }
        if (keyword == "FONTBOUNDINGBOX") {
            if (!(words >> font.width >> font.height >> font.x >> font.y) || font.width <= 0 || font.height <= 0 ||
                font.width > kMaxBdfSide || font.height > kMaxBdfSide)
                return fail("FONTBOUNDINGBOX needs a width and height of 1.." + std::to_string(kMaxBdfSide) +
                            " and two offsets");
            have_bbox = true;
        } else if (keyword == "CHARSET_REGISTRY") {
            std::string v;
            words >> v;
            font.unicode = v.find("ISO10646") != std::string::npos;
        } else if (keyword == "STARTCHAR") {
            in_char = true;
            have_glyph_bbx = false;
            encoding = -1;
            glyph = BdfGlyph{};
        } else if (keyword == "ENCODING" && in_char) {
            int e;
            if (!(words >> e)) return fail("ENCODING needs a number");
            encoding = e;
        } else if (keyword == "BBX" && in_char) {
            if (!(words >> glyph.width >> glyph.height >> glyph.x >> glyph.y) || glyph.width < 0 ||
                glyph.height < 0 || glyph.width > kMaxBdfSide || glyph.height > kMaxBdfSide)
                return fail("BBX needs a width and height of 0.." + std::to_string(kMaxBdfSide) + " and two offsets");
            have_glyph_bbx = true;
        } else if (keyword == "BITMAP" && in_char) {
            if (!have_glyph_bbx) return fail("BITMAP before the glyph's BBX");
            glyph.pixels = device::Pixels(glyph.width, glyph.height);
            for (int row = 0; row < glyph.height; ++row) {
                if (!std::getline(in, line)) return fail("the bitmap is cut short");
                ++line_number;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                for (int x = 0; x < glyph.width; ++x) {
                    std::size_t digit = static_cast<std::size_t>(x / 4);
                    if (digit >= line.size()) return fail("a bitmap row is shorter than the glyph's width");
                    int v = hex_digit(line[digit]);
                    if (v < 0) return fail("a bitmap row is not hexadecimal");
                    glyph.pixels.set(x, row, (v >> (3 - x % 4)) & 1);
                }
            }
        } else if (keyword == "ENDCHAR" && in_char) {
            in_char = false;
            if (encoding >= 0 && have_glyph_bbx) font.glyphs[encoding] = glyph;
        } else if (keyword == "ENDFONT") {
            break;
        }
    }
    if (!started) {
        error = "not a BDF font (it must begin with STARTFONT)";
        return std::nullopt;
    }
    if (!have_bbox) {
        error = "the font has no FONTBOUNDINGBOX";
        return std::nullopt;
    }
    if (font.glyphs.empty()) {
        error = "the font has no glyphs with an encoding";
        return std::nullopt;
    }
    return font;
}

std::map<int, device::Pixels> fit_font(BdfFont const& font, int cw, int ch) {
    std::map<int, device::Pixels> out;
    bool scale = font.width > cw || font.height > ch;
    int ox = scale ? 0 : (cw - font.width) / 2, oy = scale ? 0 : (ch - font.height) / 2;
    for (int code = 0; code < 256; ++code) {
        int encoding = code;
        if (font.unicode) encoding = decode_utf8(term::cp437_to_utf8(static_cast<std::uint8_t>(code)));
        auto it = font.glyphs.find(encoding);
        if (it == font.glyphs.end()) continue;
        BdfGlyph const& g = it->second;
        // The glyph on the font's bounding box: the box's top-left is (font.x, font.y + font.height - 1).
        device::Pixels box(font.width, font.height);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (!g.pixels.at(x, y)) continue;
                int bx = g.x + x - font.x;
                int by = (font.y + font.height - 1) - (g.y + g.height - 1 - y);
                if (bx >= 0 && by >= 0 && bx < font.width && by < font.height) box.set(bx, by, true);
            }
        device::Pixels cell(cw, ch);
        if (scale) {
            Image grey;
            grey.width = font.width;
            grey.height = font.height;
            for (bool d : box.dark) grey.grey.push_back(d ? 0 : 255);
            Conversion c;
            cell = convert(grey, cw, ch, c);
        } else {
            for (int y = 0; y < font.height; ++y)
                for (int x = 0; x < font.width; ++x)
                    if (box.at(x, y)) cell.set(x + ox, y + oy, true);
        }
        out[code] = cell;
    }
    return out;
}

std::optional<FontCharacterSet> character_set_from_bdf(std::string_view text, int plane, std::string& error) {
    auto font = read_bdf(text, error);
    if (!font) return std::nullopt;
    auto cells = fit_font(*font, 8, 12);
    if (cells.empty()) {
        error = "none of its glyphs has a code 0..255 of the character set";
        return std::nullopt;
    }
    FontCharacterSet set{new_record_file(FileKind::CharacterSet, ""), font->width, font->height, cells.size()};
    for (auto const& [code, pixels] : cells) {
        Record r;
        r.first = plane;
        r.second = code;
        r.kind = 1;
        r.data = device::bitmap_of_pixels(pixels);
        set.file.records.push_back(r);
    }
    return set;
}

}  // namespace glyph::pict
