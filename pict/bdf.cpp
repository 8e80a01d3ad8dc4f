// BDF 2.1 as Adobe's "Glyph Bitmap Distribution Format (BDF)" document, version 2.2, describes it:
// lines of keywords; FONTBOUNDINGBOX w h xoff yoff; per glyph STARTCHAR, ENCODING n (-1: none), BBX w h
// xoff yoff, BITMAP, then h lines of hexadecimal, each row padded to whole bytes, most significant bit
// the leftmost pixel, and ENDCHAR; ENDFONT.
#include "pict/bdf.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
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
                font.width > kMaxBdfSide || font.height > kMaxBdfSide || std::abs(font.x) > kMaxBdfOffset ||
                std::abs(font.y) > kMaxBdfOffset)
                return fail("FONTBOUNDINGBOX needs a width and height of 1.." + std::to_string(kMaxBdfSide) +
                            " and two offsets");
            have_bbox = true;
        } else if (keyword == "CHARSET_REGISTRY" || keyword == "CHARSET_ENCODING") {
            std::string v;
            words >> v;
            v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
            if (keyword == "CHARSET_REGISTRY") {
                font.registry = v;
                font.unicode = v.find("ISO10646") != std::string::npos;
            } else {
                font.encoding = v;
            }
        } else if (keyword == "STARTCHAR") {
            in_char = true;
            have_glyph_bbx = false;
            encoding = -1;
            glyph = BdfGlyph{};
        } else if (keyword == "ENCODING" && in_char) {
            int e;
            if (!(words >> e)) return fail("ENCODING needs a number");
            encoding = e;
        } else if (keyword == "DWIDTH" && in_char) {
            int a;
            if (words >> a && a >= 0 && a <= kMaxBdfOffset) glyph.advance = a;
        } else if (keyword == "BBX" && in_char) {
            if (!(words >> glyph.width >> glyph.height >> glyph.x >> glyph.y) || glyph.width < 0 ||
                glyph.height < 0 || glyph.width > kMaxBdfSide || glyph.height > kMaxBdfSide ||
                std::abs(glyph.x) > kMaxBdfOffset || std::abs(glyph.y) > kMaxBdfOffset)
                return fail("BBX needs a width and height of 0.." + std::to_string(kMaxBdfSide) +
                            " and two offsets of at most " + std::to_string(kMaxBdfOffset) + " either way");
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

std::optional<std::vector<int>> unicode_of_bytes(std::string const& registry, std::string const& encoding) {
    auto upper = [](std::string t) {
        for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    std::string const r = upper(registry), e = upper(encoding);
    if (r.empty() || r.find("FONTSPECIFIC") != std::string::npos || e.find("FONTSPECIFIC") != std::string::npos)
        return std::nullopt;
    // The names glibc's iconv knows them by.
    std::vector<std::string> names;
    if (r == "ISO8859") names.push_back("ISO-8859-" + e);
    if (r == "MICROSOFT" || r == "IBM" || r == "ADOBE") names.push_back(e.rfind("CP", 0) == 0 ? e : "CP" + e);
    names.push_back(r + "-" + e);
    for (auto const& name : names) {
        iconv_t const cd = ::iconv_open("UTF-32LE", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        std::vector<int> out(256, -1);
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            unsigned char u[8] = {};
            char* ip = &in;
            char* op = reinterpret_cast<char*>(u);
            std::size_t il = 1, ol = sizeof u;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && ol == 4)
                out[static_cast<std::size_t>(b)] = u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24);
        }
        ::iconv_close(cd);
        return out;
    }
    return std::nullopt;
}

namespace {

// A glyph's dark pixels in the font's coordinates: x right of the origin, y up from the baseline.
struct Ink {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // inclusive; x1 < x0: no ink
    bool empty() const { return x1 < x0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

Ink ink_of(BdfGlyph const& g) {
    Ink k;
    bool any = false;
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c) {
            if (!g.pixels.at(c, r)) continue;
            int const x = g.x + c, y = g.y + g.height - 1 - r;
            if (!any) {
                k = {x, x, y, y};
                any = true;
            }
            k.x0 = std::min(k.x0, x), k.x1 = std::max(k.x1, x), k.y0 = std::min(k.y0, y), k.y1 = std::max(k.y1, y);
        }
    return k;
}

// The offset that lets the most of the ranges [need_low, need_high] hold it, the middle of the best
// run of offsets; `fallback` when none holds any.
int best_offset(std::vector<std::pair<int, int>> const& feasible, int fallback) {
    if (feasible.empty()) return fallback;
    int lo = feasible[0].first, hi = feasible[0].second;
    for (auto [a, b] : feasible) lo = std::min(lo, a), hi = std::max(hi, b);
    int best = 0, first = 0, last = 0;
    for (int o = lo; o <= hi; ++o) {
        int n = 0;
        for (auto [a, b] : feasible) n += a <= o && o <= b;
        if (n > best) best = n, first = last = o;
        else if (n == best && n > 0 && last == o - 1) last = o;
    }
    return best == 0 ? fallback : (first + last) / 2;
}

}  // namespace

FittedFont fit_font(BdfFont const& font, int cw, int ch, FontFit const& how) {
    FittedFont out;
    // Which glyph each code takes.
    std::map<int, BdfGlyph const*> chosen;
    std::optional<std::vector<int>> bytes;
    if (!font.unicode) bytes = unicode_of_bytes(font.registry, font.encoding);
    std::map<int, int> byte_of_unicode;
    if (bytes)
        for (int b = 255; b >= 0; --b)
            if ((*bytes)[static_cast<std::size_t>(b)] >= 0) byte_of_unicode[(*bytes)[static_cast<std::size_t>(b)]] = b;
    out.mapping = font.unicode ? "Unicode"
                  : bytes      ? font.registry + "-" + font.encoding + " through Unicode"
                               : "encodings taken as codes";
    for (int code = 0; code < 256; ++code) {
        int encoding = code;
        if (font.unicode || bytes) {
            int const u = decode_utf8(term::cp437_to_utf8(static_cast<std::uint8_t>(code)));
            if (font.unicode) encoding = u;
            else {
                auto b = byte_of_unicode.find(u);
                if (b == byte_of_unicode.end()) continue;
                encoding = b->second;
            }
        }
        auto it = font.glyphs.find(encoding);
        if (it != font.glyphs.end()) chosen[code] = &it->second;
    }
    // One placement for all: the baseline row and the column of the origin that let the most glyphs
    // fit whole.
    std::map<int, Ink> inks;
    std::vector<std::pair<int, int>> rows, columns;
    Ink all;
    for (auto const& [code, g] : chosen) {
        Ink const k = ink_of(*g);
        inks[code] = k;
        if (k.empty()) continue;
        if (all.empty()) all = k;
        all.x0 = std::min(all.x0, k.x0), all.x1 = std::max(all.x1, k.x1);
        all.y0 = std::min(all.y0, k.y0), all.y1 = std::max(all.y1, k.y1);
        // Cell row of y is baseline - y: rows k.y1 .. baseline - k.y0 <= ch - 1.
        if (k.height() <= ch) rows.emplace_back(k.y1, k.y0 + ch - 1);
        if (k.width() <= cw) columns.emplace_back(-k.x0, cw - 1 - k.x1);
    }
    out.ink_width = all.empty() ? 0 : all.width();
    out.ink_height = all.empty() ? 0 : all.height();
    // Without any glyph that fits, the box of all the ink is centred: its top row y1 on cell row
    // (ch - height) / 2, which is negative for a box taller than the cell (cropped evenly at both ends).
    int const baseline =
        how.baseline ? *how.baseline : best_offset(rows, all.empty() ? ch - 1 : all.y1 + (ch - all.height()) / 2);
    int const origin = best_offset(columns, all.empty() ? 0 : -all.x0 + (cw - all.width()) / 2);
    out.baseline = baseline;
    std::set<int> advances;
    for (auto const& [code, g] : chosen)
        if (!inks[code].empty()) advances.insert(g->advance);
    bool const proportional = advances.size() > 1;
    for (auto const& [code, g] : chosen) {
        Ink const& k = inks[code];
        device::Pixels cell(cw, ch);
        if (k.empty()) {
            out.cells[code] = cell;
            continue;
        }
        ++out.with_ink;
        bool const larger = k.width() > cw || k.height() > ch;
        if (larger) out.cut.push_back(code);
        if (larger && how.oversize == FontFit::Oversize::Scale) {
            // The ink box scaled down with its aspect kept, centred in the cell.
            Image grey;
            grey.width = k.width();
            grey.height = k.height();
            grey.grey.assign(static_cast<std::size_t>(grey.width * grey.height), 255);
            for (int r = 0; r < g->height; ++r)
                for (int c = 0; c < g->width; ++c)
                    if (g->pixels.at(c, r))
                        grey.grey[static_cast<std::size_t>((k.y1 - (g->y + g->height - 1 - r)) * grey.width +
                                                           (g->x + c - k.x0))] = 0;
            Conversion conversion;
            conversion.threshold = 128;
            cell = to_bits(image::scale_to(grey, cw, ch, Fit::Fit, image::Resampling::AreaMean), conversion);
        } else {
            // At the common place; a glyph that would stick out is moved in, as far as its size allows.
            // A proportional font's glyph: its advance centred, or its ink where it has none that fits.
            int const own = !proportional ? origin
                            : g->advance > 0 && g->advance <= cw ? (cw - g->advance) / 2
                                                                 : -k.x0 + (cw - k.width()) / 2;
            int dx = own, dy = baseline;
            if (k.width() <= cw) dx = std::clamp(dx, -k.x0, cw - 1 - k.x1);
            else dx = std::clamp(dx, cw - 1 - k.x1, -k.x0);  // larger: crop, but keep the cell covered
            if (k.height() <= ch) dy = std::clamp(dy, k.y1, k.y0 + ch - 1);
            else dy = std::clamp(dy, k.y0 + ch - 1, k.y1);
            if (!larger && (dx != own || dy != baseline)) out.moved.push_back(code);
            for (int r = 0; r < g->height; ++r)
                for (int c = 0; c < g->width; ++c) {
                    if (!g->pixels.at(c, r)) continue;
                    int const x = dx + g->x + c, y = dy - (g->y + g->height - 1 - r);
                    if (x >= 0 && y >= 0 && x < cw && y < ch) cell.set(x, y, true);
                }
        }
        if (std::none_of(cell.dark.begin(), cell.dark.end(), [](bool d) { return d; })) ++out.blank;
        out.cells[code] = cell;
    }
    return out;
}

std::optional<FontCharacterSet> character_set_from_bdf(std::string_view text, int plane, std::string& error,
                                                       FontFit const& how) {
    auto font = read_bdf(text, error);
    if (!font) return std::nullopt;
    FontCharacterSet set{new_record_file(FileKind::CharacterSet, ""), fit_font(*font, 8, 12, how), font->width,
                         font->height, 0};
    FittedFont const& fitted = set.fitted;
    if (fitted.cells.empty()) {
        error = "none of its glyphs has a code 0..255 of the character set (" + fitted.mapping + ")";
        return std::nullopt;
    }
    if (fitted.with_ink == 0) {
        error = "its glyphs have no dark pixels";
        return std::nullopt;
    }
    if (fitted.blank * 2 > fitted.with_ink) {
        error = std::to_string(fitted.blank) + " of its " + std::to_string(fitted.with_ink) +
                " glyphs come out as empty cells";
        return std::nullopt;
    }
    set.characters = fitted.cells.size();
    set.file = character_set_file(fitted, plane);
    return set;
}

RecordFile character_set_file(FittedFont const& fitted, int plane) {
    RecordFile file = new_record_file(FileKind::CharacterSet, "");
    for (auto const& [code, pixels] : fitted.cells) {
        Record r;
        r.first = plane;
        r.second = code;
        r.kind = 1;
        r.data = device::bitmap_of_pixels(pixels);
        file.records.push_back(r);
    }
    return file;
}

}  // namespace glyph::pict
