// The keyboard's pictures: the PNG decoded again with libpng and its pixels compared at known keys; the
// SVG checked to be well-formed XML holding the captions, legends and displays.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/key_table.h"
#include "device/render.h"
#include "pc/testing/temp_dir.h"

namespace glyph::device {
namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const {
        auto p = static_cast<std::size_t>((y * width + x) * 3);
        return (std::uint32_t{rgb[p]} << 16) | (std::uint32_t{rgb[p + 1]} << 8) | rgb[p + 2];
    }
};

Image decode(std::string const& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
    image.format = PNG_FORMAT_RGB;
    Image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr), 0) << image.message;
    return out;
}

// A keyboard of board type 1 with a string on key 30, level 0, and a pictogram on key 2's narrow display.
Memory sample_keyboard() {
    Memory m = new_keyboard('a', "");
    m.strings[Slot{0, 30}] = {30, 158};
    Bytes corner(12, 0);
    corner[0] = 0x80;  // the display's top left pixel
    m.bitmaps[Slot{0, 2}] = corner;
    return m;
}

int count(Image const& image, PixelBox box, Colour colour) {
    int n = 0;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x) n += image.at(x, y) == rgb(colour);
    return n;
}

TEST(Render, PngIsCompressedAndShowsKeysDisplaysAndLegends) {
    Memory m = sample_keyboard();
    std::string png = render_png(m, {0, 1}, pc::Country::Us);
    EXPECT_LT(png.size(), 100'000u) << "the picture is compressed";
    Image image = decode(png);
    ASSERT_EQ(image.width, 1280);

    // Key 30 has a string on level 0 (panel 0) but not on level 1 (panel 1).
    PixelBox a0 = key_box(m, 0, 30), a1 = key_box(m, 1, 30);
    ASSERT_GT(a0.w, 0);
    EXPECT_EQ(image.at(a0.x + 3, a0.y + 3), rgb(Colour::KeyStored));
    EXPECT_EQ(image.at(a1.x + 3, a1.y + 3), rgb(Colour::KeyFace));

    // Key 2's display: its top left pixel dark on level 0, the display lit elsewhere; nothing on level 1.
    PixelBox d0 = display_box(m, 0, 2), d1 = display_box(m, 1, 2);
    ASSERT_EQ(d0.w, 8 * kDisplayScale);
    EXPECT_EQ(image.at(d0.x, d0.y), rgb(Colour::Pixel));
    EXPECT_EQ(image.at(d0.x + d0.w - 1, d0.y + d0.h - 1), rgb(Colour::DisplayLit));
    EXPECT_EQ(count(image, d1, Colour::Pixel), 0);

    // Legends are drawn in ink right of the display: the letter A on key 30, the grave accent on key 77.
    PixelBox legend_a{d0.x + d0.w, a0.y, a0.x + a0.w - d0.x - d0.w, a0.h};
    EXPECT_GT(count(image, legend_a, Colour::Ink), 10);
    EXPECT_EQ(key_legend(m, 77, pc::Country::Us), "`");
    EXPECT_EQ(key_legend(m, 30, pc::Country::Us), "A");

    // The level the keyboard is on now has its caption in the marking colour.
    int top0 = a0.y - 16 * (key_place('a', 30, pc::Country::Us).y1 - 5) - 18;
    EXPECT_GT(count(image, {0, top0, 400, 18}, Colour::Marked), 20);
    EXPECT_EQ(count(image, {0, top0 + (a1.y - a0.y), 400, 18}, Colour::Marked), 0);
}

// The legends are the editor's names for the PC layout: its national names on the main block (in the
// case the editor shows them), the model's names elsewhere.
TEST(Render, LegendsAreTheEditorsNamesForThePcLayout) {
    Memory m = new_keyboard('a', "");
    struct Case {
        pc::Country layout;
        std::uint8_t key;
        std::string legend;
    } const cases[] = {
        {pc::Country::Gr, 21, "Z"},  {pc::Country::Gr, 26, "\x81"},  {pc::Country::Gr, 39, "\x94"},
        {pc::Country::Fr, 16, "A"},  {pc::Country::Fr, 77, "\xFD"},  {pc::Country::Us, 21, "Y"},
        {pc::Country::Us, 1, "ESC"}, {pc::Country::Us, 119, "PF 4"}, {pc::Country::Sp, 39, "\xA4"},
    };
    for (auto const& c : cases) EXPECT_EQ(key_legend(m, c.key, c.layout), c.legend) << int(c.key);
}

TEST(Render, CaptionsSayWhatEachPanelShows) {
    Memory m = new_keyboard('a', "");
    EXPECT_EQ(panel_caption(m, 0), "Level 0: strings and pictograms - the level shown now");
    EXPECT_EQ(panel_caption(m, 6), "Plane 6: display copy of the level 0 pictograms");
    // A character set in planes 3 and 4, selected for codes 0..127 and 128..255.
    for (std::uint8_t code = 0; code < 128; ++code)
        m.bitmaps[Slot{3, code}] = m.bitmaps[Slot{4, code}] = Bytes(12, 0);
    m.registers[1][0] = 3;
    m.registers[1][1] = 4;
    EXPECT_NE(panel_caption(m, 3).find("Level 3: strings and pictograms; also character-set plane 3 (codes 0..127)"),
              std::string::npos);
    EXPECT_NE(panel_caption(m, 4).find("Plane 4: character-set plane 4 (codes 128..255)"), std::string::npos);
    m.displays_on = false;
    EXPECT_NE(panel_caption(m, 1).find("displays off"), std::string::npos);
}

TEST(Render, SvgIsWellFormedAndHoldsTheSamePicture) {
    Memory m = sample_keyboard();
    std::string svg = render_svg(m, {0}, pc::Country::Gr);
    glyph::testkit::TempDir dir{"glyphdeck-render"};
    std::string file = (dir / "render-test.svg").string();
    glyph::testkit::write_file(file, svg);
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0) << "xmllint finds the SVG well-formed";
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find(">Level 0: strings and pictograms - the level shown now</text>"), std::string::npos);
    EXPECT_NE(svg.find(">\xC3\xBC</text>"), std::string::npos) << "key 26 under gr: ü in UTF-8, the editor's name";
    EXPECT_NE(svg.find(">&lt;--</text>"), std::string::npos) << "key 14's legend, escaped";
    EXPECT_NE(svg.find("<path fill=\"#182810\" d=\"M"), std::string::npos) << "key 2's pictogram";
    EXPECT_NE(svg.find(">string stored on the level</text>"), std::string::npos) << "the key to the colours";
}

// The picture has the keys the model has, named as the editor names them: board type 1 has no F 1..F10
// block and its upper programmable row is PF 1..PF12; board type 2 has the block; keypad / of board
// types 3 and 4 is the division sign, in UTF-8 in the SVG.
TEST(Render, OnlyTheModelsKeysWithTheEditorsNames) {
    Memory one = new_keyboard('a', "");
    EXPECT_EQ(key_box(one, 0, 94).w, 0);
    EXPECT_GT(key_box(new_keyboard('7', ""), 0, 94).w, 0);
    std::string svg = render_svg(one, {0}, pc::Country::Us);
    EXPECT_EQ(svg.find(">F 1</text>"), std::string::npos);
    EXPECT_NE(svg.find(">PF 4</text>"), std::string::npos);
    EXPECT_NE(render_svg(new_keyboard('k', ""), {0}, pc::Country::Us).find(">\xC3\xB7</text>"), std::string::npos)
        << "key 78 of model k: the division sign";
}

}  // namespace
}  // namespace glyph::device
