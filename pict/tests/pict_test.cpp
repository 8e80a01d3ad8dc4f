// deckpict: images and fonts into the record files the loaders read, and back; as a user runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <png.h>

#include <csetjmp>

#include "device/display_text.h"
#include "device/key_table.h"
#include "pc/testing/process.h"
#include "pict/bdf.h"
#include "pict/export.h"
#include "pict/image.h"
#include "pict/record_file.h"

namespace glyph::pict {
namespace {

using glyph::testkit::ProcessDirectory;
using glyph::testkit::StandardError;

std::string fixture(std::string const& name) {
    std::ifstream in(std::string(GLYPHDECK_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pgm(int w, int h, auto value) {
    std::string out = "P5\n# a test image\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out += static_cast<char>(value(x, y));
    return out;
}

std::vector<std::string> rows_of(device::Pixels const& p) {
    std::vector<std::string> rows;
    for (int y = 0; y < p.height; ++y) {
        std::string row;
        for (int x = 0; x < p.width; ++x) row += p.at(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// The gradient min(255, 13x + 3y) on 20 x 8, and what each conversion must make of it. The patterns
// were worked out apart from this code: dark below 128; Floyd-Steinberg with 7/16, 3/16, 5/16, 1/16 in
// row order; the 4 x 4 Bayer matrix, dark where 32 g < (2 b + 1) 255.
std::string const kGradient = pgm(20, 8, [](int x, int y) { return std::min(255, x * 13 + y * 3); });
std::vector<std::string> const kThreshold = {"11111111110000000000", "11111111110000000000", "11111111110000000000",
                                             "11111111110000000000", "11111111100000000000", "11111111100000000000",
                                             "11111111100000000000", "11111111100000000000"};
std::vector<std::string> const kFloydSteinberg = {
    "11111110101010000000", "11110101101001010000", "11111110101010000000", "11101011010100100100",
    "11111101010010000000", "11010110101001000000", "11111010101010010000", "11101101010000000000"};
std::vector<std::string> const kOrdered = {"11110101010100000000", "11111111101010100000", "11010101010101000000",
                                           "11111110101010101000", "01110101010100000000", "11111010101010100000",
                                           "11010101010000000000", "11111110101010101000"};

TEST(PictImage, ThresholdAndDitheringGiveTheirPatterns) {
    std::string error;
    auto image = read_image(kGradient, error);
    ASSERT_TRUE(image) << error;
    struct Case {
        Dither dither;
        std::vector<std::string> const* rows;
    };
    for (auto [dither, rows] : {Case{Dither::Threshold, &kThreshold}, Case{Dither::FloydSteinberg, &kFloydSteinberg},
                                Case{Dither::Ordered, &kOrdered}}) {
        Conversion c;
        c.dither = dither;
        c.threshold = 128;
        EXPECT_EQ(rows_of(convert(*image, 20, 8, c)), *rows) << int(dither);
        c.invert = true;
        auto inverted = rows_of(convert(*image, 20, 8, c));
        for (std::size_t y = 0; y < inverted.size(); ++y)
            for (std::size_t x = 0; x < inverted[y].size(); ++x) EXPECT_NE(inverted[y][x], (*rows)[y][x]);
    }
}

TEST(PictImage, EveryFormatReadsTheSameCheckerboard) {
    // 8 x 12, squares of 2 x 2 pixels, the top-left one black.
    auto dark = [](int x, int y) { return ((x / 2) + (y / 2)) % 2 == 0; };
    std::vector<std::string> expected;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x) row += dark(x, y) ? '1' : '0';
        expected.push_back(row);
    }
    std::string p1 = "P1\n8 12\n", p2 = "P2\n8 12 15\n", p3 = "P3 8 12 255\n", p4 = "P4\n8 12\n",
                p6 = "P6\n8 12\n65535\n";
    for (int y = 0; y < 12; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < 8; ++x) {
            p1 += dark(x, y) ? "1" : "0";  // P1 samples may run together
            p2 += dark(x, y) ? "0 " : "15 ";
            p3 += dark(x, y) ? "0 0 0 " : "255 255 255 ";
            if (dark(x, y)) bits |= static_cast<std::uint8_t>(0x80 >> x);
            p6 += dark(x, y) ? std::string(6, '\0') : std::string(6, '\xff');
        }
        p1 += "\n";
        p4 += static_cast<char>(bits);
    }
    for (std::string const &bytes : {fixture("checker.png"), p1, p2, p3, p4, p6,
                                     pgm(8, 12, [&](int x, int y) { return dark(x, y) ? 0 : 255; })}) {
        std::string error;
        auto image = read_image(bytes, error);
        ASSERT_TRUE(image) << bytes.substr(0, 2) << ": " << error;
        EXPECT_EQ(rows_of(convert(*image, 8, 12, {})), expected) << bytes.substr(0, 2);
    }
}

TEST(PictImage, AnotherAspectIsFittedOrFilled) {
    // 40 x 8: the left half black, the right half transparent (white on composition).
    std::string error;
    auto image = read_image(fixture("halves_rgba.png"), error);
    ASSERT_TRUE(image) << error;
    // Fit into 8 x 12: scaled to 8 x 1.6, centred: rows 5 and 6 carry it (row 6 covered 0.6, still dark
    // enough at the left), the rest white.
    Conversion fit;
    auto rows = rows_of(convert(*image, 8, 12, fit));
    for (int y = 0; y < 12; ++y)
        EXPECT_EQ(rows[static_cast<std::size_t>(y)], y >= 5 && y <= 6 ? "11110000" : "00000000") << y;
    // Fill: scaled to 60 x 12 and cropped to its middle 8 columns, which lie across the edge of the halves.
    Conversion fill;
    fill.fit = Fit::Fill;
    for (auto const& row : rows_of(convert(*image, 8, 12, fill))) EXPECT_EQ(row, "11110000");
}

TEST(PictImage, BadImagesAreRefusedWithAReason) {
    std::string png = fixture("checker.png");
    // huge.png: a valid header of 100000 x 100000 pixels and a little data.
    std::string huge = fixture("huge.png");
    struct Case {
        std::string bytes, message;
    };
    for (auto const& [bytes, message] :
         {Case{png.substr(0, png.size() - 30), "PNG"}, Case{huge, "at most 4096"},
          Case{"P5\n8 12\n255\n" + std::string(20, '\0'), "cut short"}, Case{"P2\n99999 2\n255\n", "at most 4096"},
          Case{"GIF89a", "not an image"}, Case{"", "not an image"}}) {
        std::string error;
        EXPECT_FALSE(read_image(bytes, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

TEST(PictFont, GlyphsSitOnTheBaselineOfTheirCell) {
    std::string error;
    auto font = read_bdf(fixture("small.bdf"), error);
    ASSERT_TRUE(font) << error;
    auto cells = fit_font(*font, 8, 12).cells;
    // The 6 x 9 box centred in 8 x 12 moves every glyph one pixel right and down; "g" hangs below the
    // baseline; the font is Unicode, so u-umlaut (U+00FC) is code 0x81 of code page 437.
    ASSERT_EQ(cells.size(), 3u);
    auto a = device::bitmap_of_pixels(cells.at('A'));
    EXPECT_EQ(a, (device::Bytes{0, 0x10, 0x28, 0x44, 0x44, 0x7C, 0x44, 0x44, 0, 0, 0, 0}));
    auto g = device::bitmap_of_pixels(cells.at('g'));
    EXPECT_EQ(g, (device::Bytes{0, 0, 0, 0, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x38, 0, 0}));
    EXPECT_EQ(device::bitmap_of_pixels(cells.at(0x81))[2], 0x28);

    for (std::string const& bad :
         {std::string("STARTFONT 2.1\nFONTBOUNDINGBOX 6 9 0 -2\nENDFONT\n"), std::string("hello"),
          std::string("STARTFONT 2.1\nFONTBOUNDINGBOX 9999 9 0 0\n")}) {
        EXPECT_FALSE(read_bdf(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

// PNGs as other programs write them: 8 or 16 bits a sample, grey or colour, with or without alpha,
// and no gAMA or sRGB chunk (libpng's ordinary write API, so that nothing is added to them).
std::string png_of(int w, int h, int depth, int colour_type, std::vector<std::uint16_t> const& samples) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::size_t const per_row = samples.size() / static_cast<std::size_t>(h);
    for (int y = 0; y < h; ++y) {
        std::vector<png_byte> row;
        for (std::size_t i = 0; i < per_row; ++i) {
            std::uint16_t v = samples[static_cast<std::size_t>(y) * per_row + i];
            if (depth == 16) row.push_back(static_cast<png_byte>(v >> 8));
            row.push_back(static_cast<png_byte>(v & 0xFF));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// `rows` of '#' (dark) and '.' (light), one sample a pixel: `dark` for '#', `light` else.
std::vector<std::uint16_t> samples_of(std::vector<std::string> const& rows, std::vector<std::uint16_t> dark,
                                      std::vector<std::uint16_t> light) {
    std::vector<std::uint16_t> out;
    for (auto const& row : rows)
        for (char c : row)
            for (auto v : c == '#' ? dark : light) out.push_back(v);
    return out;
}

// An 8 x 12 picture whose middle block (columns 2..5, rows 2..9) is `inside` and the rest `outside`.
std::vector<std::string> block(char inside = '#', char outside = '.') {
    std::vector<std::string> rows(12, std::string(8, outside));
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 6; ++x) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = inside;
    return rows;
}

std::vector<std::string> as_ones(std::vector<std::string> rows) {
    for (auto& row : rows)
        for (auto& c : row) c = c == '#' ? '1' : '0';
    return rows;
}

// The images a user brings, and what the display shows of them with the default options (or the one
// given): the shape where a user sees it.
TEST(PictImage, LightColouredAndTransparentImagesComeOutRight) {
    // A light grey block on white, twice the display's size: dark at the automatic threshold, where 128
    // leaves nothing.
    std::string const light_icon = pgm(16, 24, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 20 ? 200 : 255; });
    // A pale yellow block, opaque, on a transparent ground: the shape from the transparency.
    std::string const alpha_icon = png_of(8, 12, 8, PNG_COLOR_TYPE_RGB_ALPHA, samples_of(block(), {255, 255, 160, 255}, {0, 0, 0, 0}));
    // A 4 x 4 staircase fits as it is: pixel for pixel, centred, not enlarged.
    std::string const stairs = "P1\n4 4\n1000\n1100\n1110\n1111\n";
    std::vector<std::string> stairs_rows(12, "........");
    stairs_rows[4] = "..#.....", stairs_rows[5] = "..##....", stairs_rows[6] = "..###...", stairs_rows[7] = "..####..";
    // A black block with wide white margins: --trim takes the block alone, which then fills the display.
    std::string const framed = pgm(40, 60, [](int x, int y) { return x >= 13 && x < 21 && y >= 30 && y < 42 ? 0 : 255; });
    Conversion trim;
    trim.trim = true;
    Conversion no_alpha;
    no_alpha.shape = Shape::Grey;
    struct Case {
        char const* name;
        std::string bytes;
        Conversion conversion;
        std::vector<std::string> rows;
    };
    for (auto const& c : {Case{"light icon", light_icon, {}, block()}, Case{"alpha icon", alpha_icon, {}, block()},
                          Case{"alpha icon by its colour", alpha_icon, no_alpha, std::vector<std::string>(12, "........")},
                          Case{"small one-bit art", stairs, {}, stairs_rows},
                          Case{"trimmed", framed, trim, std::vector<std::string>(12, "########")}}) {
        std::string error;
        auto image = read_image(c.bytes, error);
        ASSERT_TRUE(image) << c.name << ": " << error;
        EXPECT_EQ(rows_of(convert(*image, 8, 12, c.conversion)), as_ones(c.rows)) << c.name;
    }
}

// One colour is one grey level whatever the file: PNG of 8 or 16 bits, grey or colour, and netpbm, all
// by the BT.601 luma of the stored values (a 16-bit PNG without a gAMA chunk is sRGB, not linear).
TEST(PictImage, TheSameColourIsTheSameGreyInEveryFormat) {
    struct Case {
        char const* name;
        std::string bytes;
        int grey;
    };
    std::vector<std::string> const one(1, "#");
    // 0.299 * 200 + 0.587 * 30 + 0.114 * 30 = 80.8
    for (auto const& c : {Case{"PNG RGB", png_of(1, 1, 8, PNG_COLOR_TYPE_RGB, {200, 30, 30}), 81},
                          Case{"PPM", "P6\n1 1\n255\n\xc8\x1e\x1e", 81},
                          Case{"PPM, 16 bits", "P6\n1 1\n65535\n\xc8\xc8\x1e\x1e\x1e\x1e", 81},
                          Case{"PNG RGB, 16 bits", png_of(1, 1, 16, PNG_COLOR_TYPE_RGB, {0xC8C8, 0x1E1E, 0x1E1E}), 81},
                          Case{"PNG grey, 16 bits", png_of(1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x8080}), 128},
                          Case{"PGM", pgm(1, 1, [](int, int) { return 128; }), 128}}) {
        std::string error;
        auto image = read_image(c.bytes, error);
        ASSERT_TRUE(image) << c.name << ": " << error;
        EXPECT_NEAR(image->grey[0], c.grey, 1) << c.name;
        EXPECT_FALSE(image->has_alpha()) << c.name;
    }
}

TEST(PictImage, OtsuSplitsTwoLevelsInTheMiddleAndLeavesOneLevelAlone) {
    auto image = [](auto f) {
        std::string error;
        return *read_image(pgm(8, 12, f), error);
    };
    EXPECT_EQ(image::otsu_threshold(image([](int x, int) { return x < 4 ? 200 : 250; })), 225);
    EXPECT_EQ(image::otsu_threshold(image([](int x, int) { return x < 4 ? 0 : 255; })), 128);
    EXPECT_EQ(image::otsu_threshold(image([](int, int) { return 40; })), 128);
    EXPECT_EQ(image::otsu_threshold(image([](int x, int) { return x < 4 ? 250 : 255; })), 128) << "noise, not two";
}

// A BDF font of the glyphs given: each by its code, its BBX offset and its rows ('#' dark); its advance
// is its offset, its width and one pixel.
struct TestGlyph {
    int encoding;
    int x, y;
    std::vector<std::string> rows;
};
std::string bdf_of(std::string const& bbox, std::string const& registry, std::string const& encoding,
                   std::vector<TestGlyph> const& glyphs) {
    std::string out = "STARTFONT 2.1\nFONT -test\nSIZE 13 75 75\nFONTBOUNDINGBOX " + bbox +
                      "\nSTARTPROPERTIES 2\nCHARSET_REGISTRY \"" + registry + "\"\nCHARSET_ENCODING \"" + encoding +
                      "\"\nENDPROPERTIES\nCHARS " + std::to_string(glyphs.size()) + "\n";
    for (auto const& g : glyphs) {
        int const w = static_cast<int>(g.rows[0].size()), h = static_cast<int>(g.rows.size());
        out += "STARTCHAR g" + std::to_string(g.encoding) + "\nENCODING " + std::to_string(g.encoding) +
               "\nDWIDTH " + std::to_string(g.x + w + 1) + " 0\nBBX " + std::to_string(w) + " " + std::to_string(h) + " " +
               std::to_string(g.x) + " " + std::to_string(g.y) + "\nBITMAP\n";
        for (auto const& row : g.rows) {
            std::string hex;
            for (std::size_t i = 0; i < row.size(); i += 8) {
                unsigned v = 0;
                for (std::size_t b = 0; b < 8; ++b) v = (v << 1) | (i + b < row.size() && row[i + b] == '#');
                char t[3];
                std::snprintf(t, sizeof t, "%02X", v);
                hex += t;
            }
            out += hex + "\n";
        }
        out += "ENDCHAR\n";
    }
    return out + "ENDFONT\n";
}

std::vector<std::string> cell_rows(device::Pixels const& p) {
    std::vector<std::string> rows;
    for (int y = 0; y < p.height; ++y) {
        std::string row;
        for (int x = 0; x < p.width; ++x) row += p.at(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Like 6x13: every glyph's BBX the font's 6 x 13 box, the ASCII ink within 12 rows; one accented
// capital reaching the top and a box-drawing line the whole 13.
std::vector<std::string> const kP13 = {"......", "......", "####..", "#...#.", "#...#.", "#...#.", "####..",
                                       "#.....", "#.....", "#.....", "#.....", "......", "......"};
std::vector<std::string> const kG13 = {"......", "......", "......", "......", "......", "......", ".####.",
                                       "#...#.", "#...#.", ".####.", "....#.", "#...#.", ".###.."};
std::vector<std::string> const kBar13 = {"......", "..#...", "..#...", "..#...", "..#...", "..#...", "..#...",
                                         "..#...", "..#...", "..#...", "..#...", "..#...", "..#..."};
std::vector<std::string> const kE13 = {"..#...", ".#....", "#####.", "#.....", "#.....", "####..", "#.....",
                                       "#.....", "#.....", "#.....", "#####.", "......", "......"};
std::vector<std::string> const kLine13(13, "..#...");

std::string const k6x13 = bdf_of("6 13 0 -2", "ISO10646", "1",
                                 {{'P', 0, -2, kP13}, {'g', 0, -2, kG13}, {'|', 0, -2, kBar13}, {0xC9, 0, -2, kE13},
                                  {0x2502, 0, -2, kLine13}});
// A proportional font on a large box: each glyph its own small BBX and advance (the bitmap and one
// pixel), each advance centred in the cell: i (advance 3) from column 2, W (8) from 0, j (3) from 2.
std::string const kProportional =
    bdf_of("40 30 -3 -7", "ISO10646", "1",
           {{'i', 1, 0, {"#", ".", "#", "#", "#", "#", "#"}},
            {'W', 0, 0, {"#.....#", "#.....#", "#.....#", "#..#..#", "#..#..#", "#.#.#.#", ".#...#."}},
            {'j', 0, -2, {".#", "..", ".#", ".#", ".#", ".#", ".#", ".#", "#."}}});
std::vector<std::string> const kTall16 = {"#..", ".#.", "..#", "##.", ".##", "#.#", "###", "#..",
                                          ".#.", "..#", "##.", ".##", "#.#", "###", "#..", ".#."};
std::vector<std::string> const kA5 = {".#.", "#.#", "###", "#.#", "#.#"};
std::vector<std::string> const kU5 = {"#.#", "...", "#.#", "#.#", "###"};

// One cell's rows: `glyph` (without its blank rows) at column `x`, its top on row `top`.
std::vector<std::string> placed(std::vector<std::string> glyph, int x, int top) {
    std::vector<std::string> rows(12, "........");
    while (!glyph.empty() && glyph.front().find('#') == std::string::npos) glyph.erase(glyph.begin());
    while (!glyph.empty() && glyph.back().find('#') == std::string::npos) glyph.pop_back();
    for (std::size_t r = 0; r < glyph.size(); ++r)
        for (std::size_t c = 0; c < glyph[r].size(); ++c)
            if (glyph[r][c] == '#' && top + static_cast<int>(r) >= 0 && top + static_cast<int>(r) < 12)
                rows[static_cast<std::size_t>(top) + r][static_cast<std::size_t>(x) + c] = '#';
    return rows;
}

// Each font's glyphs as the cells hold them: pixel for pixel on one baseline chosen so that the most
// fit, the rest moved in or cut (and named), a non-Unicode font through Unicode to code page 437.
TEST(PictFont, GlyphsKeepTheirPixelsOnTheBaselineMostOfThemFit) {
    std::vector<std::string> line_cut = placed(kLine13, 1, 0);
    struct Case {
        char const* name;
        std::string bdf;
        FontFit how;
        int baseline;
        std::map<int, std::vector<std::string>> cells;  // code: rows
        std::vector<int> cut, moved;
        std::vector<int> absent;
    };
    FontFit at8;
    at8.baseline = 8;
    std::vector<Case> const cases = {
        // P (rows 0..8 above the baseline), g (down to -2) and | (-2..9) fit on row 9, and that lets the
        // most fit; the capital E acute (to 10) is moved down one, the 13-row line loses its top pixel.
        {"6x13-like",
         k6x13,
         {},
         9,
         {{'P', placed(kP13, 1, 1)},
          {'g', placed(kG13, 1, 5)},
          {'|', placed(kBar13, 1, 0)},
          {0x90, placed(kE13, 1, 0)},
          {0xB3, line_cut}},
         {0xB3},
         {0x90},
         {}},
        // --baseline=8: | no longer fits there and is moved up, as E acute still is.
        {"6x13-like on row 8",
         k6x13,
         at8,
         8,
         {{'P', placed(kP13, 1, 0)}, {'g', placed(kG13, 1, 4)}, {'|', placed(kBar13, 1, 0)}},
         {0xB3},
         {'|', 0x90},
         {}},
        {"proportional",
         kProportional,
         {},
         7,
         {{'i', placed({"#", ".", "#", "#", "#", "#", "#"}, 3, 1)},
          {'W', placed({"#.....#", "#.....#", "#.....#", "#..#..#", "#..#..#", "#.#.#.#", ".#...#."}, 0, 1)},
          {'j', placed({".#", "..", ".#", ".#", ".#", ".#", ".#", ".#", "#."}, 2, 1)}},
         {},
         {},
         {}},
        // Latin-1: U-umlaut is 220 there, 154 in code page 437.
        {"Latin-1",
         bdf_of("3 5 0 0", "ISO8859", "1", {{'A', 0, 0, kA5}, {0xDC, 0, 0, kU5}}),
         {},
         7,
         {{'A', placed(kA5, 2, 3)}, {154, placed(kU5, 2, 3)}},
         {},
         {},
         {220}},
        // KOI8-R: 0x80 is the box-drawing line U+2500 (196 in code page 437); its Cyrillic letters have
        // no place in code page 437.
        {"KOI8-R",
         bdf_of("3 5 0 0", "KOI8", "R", {{0x80, 0, 2, {"###"}}, {0xF1, 0, 0, kA5}}),
         {},
         7,
         {{196, placed({"###"}, 2, 5)}},
         {},
         {},
         {0x80, 0xF1}},
        // No glyph fits the cell's height: the ink box is centred on the cell and cropped evenly,
        // two rows at the top and two at the bottom, on a baseline inside the cell.
        {"taller than the cell",
         bdf_of("3 16 0 -2", "ISO10646", "1", {{'A', 0, -2, kTall16}}),
         {},
         11,
         {{'A', placed(kTall16, 2, -2)}},
         {'A'},
         {},
         {}},
    };
    for (auto const& c : cases) {
        std::string error;
        auto font = read_bdf(c.bdf, error);
        ASSERT_TRUE(font) << c.name << ": " << error;
        FittedFont fitted = fit_font(*font, 8, 12, c.how);
        EXPECT_EQ(fitted.baseline, c.baseline) << c.name;
        for (auto const& [code, rows] : c.cells) {
            ASSERT_TRUE(fitted.cells.count(code)) << c.name << ": code " << code;
            EXPECT_EQ(cell_rows(fitted.cells.at(code)), rows) << c.name << ": code " << code;
        }
        for (int code : c.absent) EXPECT_FALSE(fitted.cells.count(code)) << c.name << ": code " << code;
        EXPECT_EQ(fitted.cut, c.cut) << c.name;
        EXPECT_EQ(fitted.moved, c.moved) << c.name;
        EXPECT_EQ(fitted.blank, 0) << c.name;
    }
}

TEST(PictRecords, ARewriteKeepsEveryOtherRecordByteForByte) {
    std::string lcd = fixture("../../data/samples/PSAMPLEA.LCD");
    std::string error;
    auto file = parse_record_file(lcd, FileKind::Pictograms, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(format_record_file(*file), lcd);
    Record r;
    r.first = 0, r.second = 104, r.kind = 2, r.data.assign(20, 0xFF);
    put_record(*file, r);
    std::string written = format_record_file(*file);
    EXPECT_EQ(written.substr(0, 18), lcd.substr(0, 18));
    EXPECT_EQ(written.size(), lcd.size());
    EXPECT_NE(written.find("0 104 2 " + std::string(20, '\xff')), std::string::npos);
    // A character set's records stay in code order.
    auto set = parse_record_file(fixture("../../data/Pglyset5.chr"), FileKind::CharacterSet, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(format_record_file(*set), fixture("../../data/Pglyset5.chr"));
    EXPECT_FALSE(parse_record_file(lcd.substr(0, lcd.size() - 3), FileKind::Pictograms, error));
    EXPECT_NE(error.find("cut short"), std::string::npos);
}

// The program as a user runs it, and the suite's programs after it.
struct Deckpict : ProcessDirectory {
    glyph::testkit::ProcessResult pict(std::vector<std::string> args) const {
        return run(DECKPICT_PATH, args, {"LANG=C", "LC_ALL="}, StandardError::Merged);
    }
    glyph::testkit::ProcessResult emu(std::vector<std::string> args) const {
        return run(DECKEMU_PATH, args, {"GLYPHDECK_DEVICE=" + (path() / "keyboard.state").string(), "LANG=C.UTF-8"});
    }
};

TEST(Deckpict, AnImportedLogoIsLoadedByDeckloadAndShownByDeckemu) {
    Deckpict d;
    d.write("logo.pgm", kGradient);
    d.write("deckedit.def", fixture("../../data/deckedit.def"));
    d.write("PLOGO.STR", fixture("../../data/samples/PSAMPLEA.STR"));
    auto r = d.pict({"import", "logo.pgm", "PLOGO.LCD", "--key=116", "--level", "0", "--dither=floyd-steinberg"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("written into PLOGO.LCD"), std::string::npos);
    // The report says what the picture was made with.
    EXPECT_NE(r.output.find("shape from the grey levels, pixel for pixel, dithered (Floyd-Steinberg)\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(d.read("PLOGO.LCD").substr(0, 18), "0 0 0 RX1         ");  // a new file of the default model's board
    auto load =
        d.run(DECKLOAD_PATH, {"us", "LOGO", "LOGO"}, {"GLYPHDECK_DEVICE=" + (d.path() / "keyboard.state").string()});
    ASSERT_EQ(load.exit_code, 0) << load.output;
    auto shown = d.emu({"show", "--json", "--key=116", "--level=0"});
    ASSERT_EQ(shown.exit_code, 0);
    auto doc = nlohmann::json::parse(shown.output);
    auto rows = doc["keys"][0]["levels"][0]["pictogram"]["rows"].get<std::vector<std::string>>();
    EXPECT_EQ(rows, kFloydSteinberg);
    // And the text view draws it too.
    EXPECT_NE(d.emu({"show", "--level=0"}).output.find("Bitmaps of plane 0"), std::string::npos);
}

// An existing file's board tag decides whose keys an import names: key 104 is "F1" on a board of type 4
// (RW2) and "PF13" on type 1, the default model's. A --model of another board type is refused, the file
// kept as it was; one of the tag's type is taken.
TEST(Deckpict, AnImportIntoATaggedFileNamesTheKeysOfItsBoardType) {
    Deckpict d;
    d.write("dot.pbm", "P1\n2 2\n1 0\n0 1\n");
    d.write("PFOUR.LCD", "0 0 0 RW2         ");
    auto r = d.pict({"import", "dot.pbm", "PFOUR.LCD", "--key=104", "--level=1", "-y"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("as L1 K104 F1, 20 x 8"), std::string::npos) << r.output;
    std::string const written = d.read("PFOUR.LCD");
    auto refused = d.pict({"import", "dot.pbm", "PFOUR.LCD", "--key=104", "--level=2", "--model=a", "-y"});
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
    EXPECT_NE(refused.output.find("PFOUR.LCD is tagged RW2 (board type 4), but --model=a is board type 1"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(d.read("PFOUR.LCD"), written);
    EXPECT_EQ(d.pict({"import", "dot.pbm", "PFOUR.LCD", "--key=104", "--level=2", "--model=o", "-y"}).exit_code, 0);
    // A new file still takes the model's tag and names.
    r = d.pict({"import", "dot.pbm", "PONE.LCD", "--key=104", "--level=1", "-y"});
    EXPECT_NE(r.output.find("as L1 K104 PF13"), std::string::npos) << r.output;
    EXPECT_EQ(d.read("PONE.LCD").substr(0, 18), "0 0 0 RX1         ");
}

TEST(Deckpict, ExportDecodesToTheRecordsPixels) {
    Deckpict d;
    d.write("PSAMPLE.LCD", fixture("../../data/samples/PSAMPLEA.LCD"));
    ASSERT_EQ(d.pict({"export", "PSAMPLE.LCD", "out.png", "--scale=3"}).exit_code, 0);
    std::string error;
    auto image = read_image(d.read("out.png"), error);
    ASSERT_TRUE(image) << error;
    auto file = parse_record_file(d.read("PSAMPLE.LCD"), FileKind::Pictograms, error);
    std::vector<Record const*> records;
    for (auto const& r : file->records)
        if (r.second != 0) records.push_back(&r);
    ExportLayout layout;
    layout.scale = 3;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto pixels = device::pixels_of_bitmap(records[i]->data, device::WideTop::Bit7);
        Placement p = export_placement(FileKind::Pictograms, records, layout, i);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                EXPECT_EQ(image->at(p.x + x * 3 + 1, p.y + y * 3 + 1) < 100, pixels.at(x, y))
                    << i << " " << x << "," << y;
    }
    // One record, to standard output.
    auto one = d.pict({"export", "PSAMPLE.LCD", "-", "--key=104", "--level=0"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.output.substr(1, 3), "PNG");
}

// A caption line read back from an exported PNG: each character cell matched against the captions'
// font, trailing blanks dropped; "?" where a cell matches no glyph.
std::string caption_text(image::Image const& image, int x, int y) {
    std::string text;
    for (int cell = 0; cell < 12; ++cell) {
        std::optional<char> found;
        for (int c = 1; c < 256 && !found; ++c) {
            auto rows = caption_glyph(static_cast<char>(c));
            bool same = rows.has_value();
            for (int gy = 0; gy < 5 && same; ++gy)
                for (int gx = 0; gx < 4 && same; ++gx) {
                    bool ink =
                        image.at(x + cell * caption_advance() + gx * caption_scale(), y + gy * caption_scale()) < 100;
                    same =
                        ink == (gx < 3 && (*rows)[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] == '#');
                }
            if (same) found = static_cast<char>(c);
        }
        text += found.value_or('?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The captions of an exported pictogram file name each key as the editor does on --model with the PC
// layout, drawn with the captions' own small font, which has every character of every key name.
TEST(Deckpict, ExportCaptionsNameTheKeysForTheModelAndThePcLayout) {
    Deckpict d;
    RecordFile file = new_record_file(FileKind::Pictograms, "RX1");
    for (int key : {26, 40, 77, 119})
        put_record(file, Record{0, key, key == 119 ? 2 : 1, device::Bytes(key == 119 ? 20 : 12, 0), ""});
    d.write("PNAMES.LCD", format_record_file(file));
    std::vector<Record const*> records;
    for (auto const& r : file.records)
        if (r.second != 0) records.push_back(&r);
    struct Case {
        std::string layout, model;
        std::vector<std::string> names;  // of keys 26, 40, 77, 119 (code page 437)
    } const cases[] = {
        {"us", "a", {"[", "'", "`", "PF 4"}},
        {"gr", "a", {"\x81", "\x84", "Z", "PF 4"}},
        {"fr", "7", {"^", "\x97", "\xFD", "PF16"}},
        {"SP", "k", {"'", ";", "`", "MF16"}},
    };
    for (auto const& c : cases) {
        auto r = d.run(DECKPICT_PATH, {"export", "PNAMES.LCD", "out.png", "--model=" + c.model},
                       {"LANG=C", "LC_ALL=", "GLYPHDECK_PC_LAYOUT=" + c.layout}, StandardError::Merged);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::string error;
        auto image = read_image(d.read("out.png"), error);
        ASSERT_TRUE(image) << error;
        for (std::size_t i = 0; i < records.size(); ++i) {
            Placement p = export_placement(FileKind::Pictograms, records, ExportLayout{}, i);
            int const top = p.y - 2 * caption_line_height();
            EXPECT_EQ(caption_text(*image, p.x, top), "K" + std::to_string(records[i]->second) + " L0") << c.layout;
            EXPECT_EQ(caption_text(*image, p.x, top + caption_line_height()), c.names[i])
                << c.layout << " model " << c.model << " key " << records[i]->second;
        }
    }
    // Every name of every model and layout has its glyphs, and no two glyphs look the same.
    for (char model : std::string_view("0789abcdefghijklmnopv"))
        for (auto layout : pc::all_countries)
            for (int k = 1; k < 128; ++k) {
                for (char ch : device::key_place(model, static_cast<std::uint8_t>(k), layout).legend) {
                    EXPECT_TRUE(caption_glyph(ch))
                        << "model " << model << " key " << k << " character " << int(static_cast<unsigned char>(ch));
                }
            }
    for (int a = 0; a < 256; ++a) {
        for (int b = a + 1; b < 256; ++b) {
            if (caption_glyph(static_cast<char>(a)) && caption_glyph(static_cast<char>(b))) {
                EXPECT_NE(*caption_glyph(static_cast<char>(a)), *caption_glyph(static_cast<char>(b)))
                    << a << " " << b;
            }
        }
    }
    // A bad layout or model is refused before anything is written.
    EXPECT_EQ(
        d.run(DECKPICT_PATH, {"export", "PNAMES.LCD", "bad.png"}, {"GLYPHDECK_PC_LAYOUT=de"}, StandardError::Merged)
            .exit_code,
        2);
    EXPECT_EQ(d.pict({"export", "PNAMES.LCD", "bad.png", "--model=z"}).exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(d.path() / "bad.png"));
}

TEST(Deckpict, AFontBecomesACharacterSetDeckfontLoads) {
    Deckpict d;
    d.write("small.bdf", fixture("small.bdf"));
    auto r = d.pict({"font", "small.bdf", "PSMALL.CHR", "--plane=3"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string error;
    auto set = parse_record_file(d.read("PSMALL.CHR"), FileKind::CharacterSet, error);
    ASSERT_TRUE(set) << error;
    ASSERT_EQ(set->records.size(), 3u);
    EXPECT_EQ(set->records[0].second, 'A');
    EXPECT_EQ(set->records[2].second, 0x81);
    EXPECT_EQ(set->records[0].first, 3);
    EXPECT_EQ(d.pict({"font", "small.bdf", "PSMALL.CHR"}).exit_code, 1);  // exists: --force replaces
    // One character imported into it keeps the others.
    d.write("dot.pgm", pgm(8, 12, [](int x, int y) { return x == 3 && y == 5 ? 0 : 255; }));
    ASSERT_EQ(d.pict({"import", "dot.pgm", "PSMALL.CHR", "--code=66", "-y"}).exit_code, 0);
    set = parse_record_file(d.read("PSMALL.CHR"), FileKind::CharacterSet, error);
    ASSERT_EQ(set->records.size(), 4u);
    EXPECT_EQ(set->records[1].second, 'B');
    EXPECT_EQ(set->records[1].first, 3);
    EXPECT_EQ(set->records[1].data[5], 0x10);
    auto shown = d.pict({"show", "PSMALL.CHR", "--code=65"});
    EXPECT_NE(shown.output.find("C65 A"), std::string::npos);
}

TEST(Deckpict, BadInputLeavesTheFileAsItWas) {
    Deckpict d;
    std::string sample = fixture("../../data/samples/PSAMPLEA.LCD");
    d.write("PS.LCD", sample);
    d.write("cut.png", fixture("checker.png").substr(0, 50));
    d.write("empty.bdf", "STARTFONT 2.1\nFONTBOUNDINGBOX 6 9 0 -2\nENDFONT\n");
    d.write("PBROKEN.LCD", "0 0 0 RX1         1 2");
    d.write("logo.pgm", kGradient);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    for (auto const& [args, status, message] : std::vector<Case>{
             {{"import", "cut.png", "PS.LCD", "--key=104", "--level=0"}, 1, "PNG"},
             {{"import", "missing.png", "PS.LCD", "--key=104", "--level=0"}, 1, "cannot read missing.png"},
             {{"import", "logo.pgm", "PS.LCD", "--key=14", "--level=0"}, 2, "has no display"},
             {{"import", "logo.pgm", "PS.LCD", "--level=0"}, 2, "needs --key and --level"},
             {{"import", "logo.pgm", "PS.LCD", "--key"}, 2, "'--key' needs a value"},
             {{"import", "logo.pgm", "PS.LCD", "--key=104", "--level=0", "--dither=fancy"}, 2, "--dither"},
             {{"import", "logo.pgm", "PBROKEN.LCD", "--key=104", "--level=0"}, 1, "not a pictogram file"},
             {{"import", "logo.pgm", "PS.LCD", "--key=104", "--level=0", "--dry-run"}, 0, "nothing written"},
             {{"export", "PS.LCD", "x.png", "--key=50"}, 1, "no such record"},
             {{"export", "PS.LCD", "x.png", "--key=999"}, 2, "--key needs a key number 1..127"},
             {{"show", "PS.LCD", "--level=x"}, 2, "--level and --code 0..255"},
             {{"font", "empty.bdf", "PNEW.CHR"}, 1, "no glyphs"},
             {{"frobnicate"}, 2, "unknown command"},
             {{"show", "PS.LCD", "--bogus"}, 2, "unknown option '--bogus'"}}) {
        auto r = d.pict(args);
        EXPECT_EQ(r.exit_code, status) << args[0] << " " << args[1] << ": " << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    }
    EXPECT_EQ(d.read("PS.LCD"), sample);
    EXPECT_EQ(d.read("PBROKEN.LCD"), "0 0 0 RX1         1 2");
    EXPECT_FALSE(std::filesystem::exists(d.path() / "PNEW.CHR"));
    EXPECT_FALSE(std::filesystem::exists(d.path() / "x.png"));
    auto help = d.pict({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: deckpict"), std::string::npos);
}

using glyph::testkit::shell_output;

// A diagonal hairline of 24 x 24: cropped it keeps pixels, scaled to the cell it fades to nothing.
std::vector<std::string> hairline() {
    std::vector<std::string> rows(24, std::string(24, '.'));
    for (std::size_t i = 0; i < 24; ++i) rows[i][i] = '#';
    return rows;
}

// What the font command tells and writes: the glyphs cut named, a preview sheet with -n and the file
// left alone, and a font whose cells come out empty refused.
TEST(Deckpict, AFontSaysWhatItCutAndRefusesEmptyCells) {
    Deckpict d;
    d.write("6x13.bdf", k6x13);
    auto r = d.pict({"font", "6x13.bdf", "PSIX.CHR", "-n"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("5 characters (Unicode), their glyphs 5 x 13 pixels, on row 9"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1 moved off the baseline to fit whole: C144"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 larger than the cell, cropped: C179"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("preview sheet written into PSIX.png"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(d.path() / "PSIX.CHR")) << "-n writes the sheet only";
    std::string error;
    auto sheet = read_image(d.read("PSIX.png"), error);
    ASSERT_TRUE(sheet) << error;
    EXPECT_GT(sheet->width, 5 * 8 * 3);
    // --baseline and --scale as asked; the file is written.
    r = d.pict({"font", "6x13.bdf", "PSIX.CHR", "--baseline=8", "--scale"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("on row 8"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 larger than the cell, scaled down: C179"), std::string::npos) << r.output;
    auto set = parse_record_file(d.read("PSIX.CHR"), FileKind::CharacterSet, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->records.size(), 5u);

    d.write("thin.bdf", bdf_of("24 24 0 0", "ISO10646", "1",
                               {{'A', 0, 0, hairline()}, {'B', 0, 0, hairline()}, {'C', 0, 0, hairline()}}));
    r = d.pict({"font", "thin.bdf", "PTHIN.CHR", "--scale"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("3 of its 3 glyphs come out as empty cells; PTHIN.CHR is not written"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(d.path() / "PTHIN.CHR"));
    r = d.pict({"font", "thin.bdf", "PTHIN.CHR"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("3 larger than the cell, cropped: C65 A, C66 B, C67 C"), std::string::npos) << r.output;
    d.write("blank.bdf", bdf_of("6 13 0 -2", "ISO10646", "1", {{'A', 0, 0, {"......"}}, {'B', 0, 0, {"......"}}}));
    r = d.pict({"font", "blank.bdf", "PBLANK.CHR"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("its glyphs have no dark pixels; PBLANK.CHR is not written"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(d.path() / "PBLANK.CHR"));
    EXPECT_EQ(d.pict({"font", "thin.bdf", "PX.CHR", "--crop", "--scale"}).exit_code, 2);
    EXPECT_EQ(d.pict({"font", "thin.bdf", "PX.CHR", "--baseline=12"}).exit_code, 2);
}

// "-" is standard input for an image and a font; an input that is not a regular file (a device, a
// pipe) is read up to the stated limit and no further.
TEST(Deckpict, StandardInputAndEndlessInputs) {
    Deckpict d;
    d.write("logo.pgm", kGradient);
    d.write("small.bdf", fixture("small.bdf"));
    auto in = [&](std::string const& file, std::string const& args) {
        return glyph::testkit::run_shell("cd '" + d.path().string() + "' && LANG=C " DECKPICT_PATH " " + args + " <" +
                                         file + " 2>&1");
    };
    auto r = in("logo.pgm", "import - PLOGO.LCD --key=116 --level=0");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("standard input (20 x 8) as L0 K116"), std::string::npos) << r.output;
    r = in("small.bdf", "font - PSMALL.CHR");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("3 characters written into PSMALL.CHR"), std::string::npos) << r.output;
    // Endless inputs: a symbolic link to a device of zeros, and the same device as standard input.
    std::filesystem::create_symlink("/dev/zero", d.path() / "zero.png");
    std::filesystem::create_symlink("/dev/zero", d.path() / "PZERO.LCD");
    std::string const limit = "is larger than 64 MiB, the most deckpict reads (stopped there)";
    for (auto const& [result, what] :
         {std::pair{d.pict({"import", "zero.png", "PLOGO.LCD", "--key=116", "--level=0"}), "an image"},
          std::pair{d.pict({"show", "PZERO.LCD"}), "a record file"},
          std::pair{d.pict({"font", "zero.png", "PNEW.CHR"}), "a font"},
          std::pair{in("/dev/zero", "import - PLOGO.LCD --key=116 --level=0"), "standard input"}}) {
        EXPECT_EQ(result.exit_code, 1) << what << ": " << result.output;
        EXPECT_NE(result.output.find(limit), std::string::npos) << what << ": " << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(d.path() / "PNEW.CHR"));
}



// The whole road in a terminal: the live view open in tmux while a logo is imported and DECKLOAD loads it.
TEST(Deckpict, TheLiveViewShowsALogoDeckloadHasLoaded) {
    if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    Deckpict d;
    std::string state = (d.path() / "keyboard.state").string();
    glyph::testkit::TmuxPane pane("glyphpict", "LANG=C.UTF-8 NO_COLOR=1 GLYPHDECK_DEVICE=" + state +
                                                   " " DECKEMU_PATH " watch --key=116; sleep 600");
    auto screen = [&] { return pane.screen(); };
    auto shows = [&](std::string const& text) { return pane.shows(text); };
    EXPECT_TRUE(shows("key 116")) << screen();
    d.write("logo.pgm", kGradient);
    d.write("deckedit.def", fixture("../../data/deckedit.def"));
    d.write("PLOGO.STR", fixture("../../data/samples/PSAMPLEA.STR"));
    ASSERT_EQ(
        d.pict({"import", "logo.pgm", "PLOGO.LCD", "--key=116", "--level=0", "--dither=floyd-steinberg"}).exit_code,
        0);
    ASSERT_EQ(d.run(DECKLOAD_PATH, {"us", "LOGO", "LOGO"}, {"GLYPHDECK_DEVICE=" + state}).exit_code, 0);
    // The logo as the view's strip draws it, in braille.
    device::Pixels expected(20, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            expected.set(x, y, kFloydSteinberg[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1');
    auto lines = device::draw_pixels(expected, device::Cells::Braille);
    EXPECT_TRUE(shows(lines[0])) << screen();
    EXPECT_TRUE(shows(lines[1])) << screen();
}

TEST(Deckpict, TheManPageFormatsWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
    std::string command =
        "groff -ww -man -Tutf8 '" + std::string(GLYPHDECK_SOURCE_DIR) + "/man/deckpict.1' 2>&1 >/dev/null";
    std::string warnings;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char b[1024];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, p)) > 0) warnings.append(b, n);
        EXPECT_EQ(::pclose(p), 0);
    }
    EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace glyph::pict
