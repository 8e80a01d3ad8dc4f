// Masks, fields, menus and the screen operations, checked on the screen of the virtual PC.
#include "editor/shell/screen.h"

#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::screen_attr;
using testing::screen_text;

struct FieldCase {
    std::string text;
    std::string shown;  // the 10 cells of the field
};

TEST(Screen, FieldFormatsAlignAndPad) {
    FieldCase const cases[] = {
        {"x<.abc", "abc......."},          {"x>.abc", ".......abc"}, {"x^.abc", "...abc...."},
        {"x^.ab", "...ab....."},           {"plain", "plain     "},  {"@ ", "          "},
        {"x<.abcdefghijkl", "abcdefghij"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = bench.editor();
        e.screen.write_offset = (5 - 1) * 2 + (10 - 1) * 160;
        show_field(e, c.text, 10);
        EXPECT_EQ(screen_text(bench.pc(), 5, 14, 10), c.shown) << "field text: " << c.text;
        EXPECT_EQ(screen_text(bench.pc(), 15, 15, 10), " ") << "field text: " << c.text;
    }
}

TEST(Screen, InlineCodesChangeTheAttributeAndTakeNoCell) {
    Bench bench;
    Editor& e = bench.editor();
    e.screen.write_offset = 0;
    show_field(e, "ab_cd@ef%gh|ij~kl", 20);
    EXPECT_EQ(screen_text(bench.pc(), 1, 12, 1), "abcdefghijkl");
    EXPECT_EQ(screen_attr(bench.pc(), 1, 1), 0x07);
    EXPECT_EQ(screen_attr(bench.pc(), 3, 1), 0x02);  // highlighted: green on the colour screen
    EXPECT_EQ(screen_attr(bench.pc(), 5, 1), 0x07);
    EXPECT_EQ(screen_attr(bench.pc(), 7, 1), 0x70);
    EXPECT_EQ(screen_attr(bench.pc(), 9, 1), 0xF0);   // blink on top of inverse
    EXPECT_EQ(screen_attr(bench.pc(), 11, 1), 0xF0);  // "~" changes nothing
    EXPECT_EQ(e.screen.attribute, 0x07) << "a field ends with the normal attribute";

    e.state.display_type = 1;
    e.screen.write_offset = 160;
    show_field(e, "_mono", 5);
    EXPECT_EQ(screen_attr(bench.pc(), 1, 2), 0x01) << "underline on a monochrome screen";
}

TEST(Screen, BellFlagBeepsOnEveryDraw) {
    Bench bench;
    Editor& e = bench.editor();
    int const before = bench.pc().beep_count();
    show_field(e, "&^ Fehler", 20);
    show_field(e, "&^ Fehler", 20);
    EXPECT_EQ(bench.pc().beep_count() - before, 2);
}

TEST(Screen, MenuWrapsAroundAndSelectsByDigitAndHotKey) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 7;
    setmaske(e);
    // The exit menu has two items; Up on the first goes to the last, Down on the last to the first.
    auto const& m = e.masks[7];
    ASSERT_EQ(m.hot_keys[0], 'Z');
    ASSERT_EQ(m.hot_keys[1], 'P');
    ASSERT_EQ(m.hot_keys[2], 0);

    bench.extended(key::kUp);
    bench.keys("\r");
    EXPECT_EQ(menu_select(e, 0), 1);
    EXPECT_EQ(testing::screen_attr(bench.pc(), 17, 11), 0x70) << "item 2 highlighted";
    EXPECT_EQ(testing::screen_attr(bench.pc(), 18, 11), 0x07) << "the blank after the number keeps its attribute";
    EXPECT_EQ(testing::screen_attr(bench.pc(), 17, 10), 0x07);

    bench.extended(key::kDown);
    bench.keys("\r");
    EXPECT_EQ(menu_select(e, 1), 0);

    bench.keys("2");
    EXPECT_EQ(menu_select(e, 0), 1);
    bench.keys("p");
    EXPECT_EQ(menu_select(e, 0), 1);
    bench.keys("\x1b");
    EXPECT_EQ(menu_select(e, 1), 0);
    EXPECT_EQ(e.screen.status, 1);
}

TEST(Screen, MenuShowsNumbersAndItemTexts) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 1;
    setmaske(e);
    draw_menu(e, -1);
    EXPECT_EQ(screen_text(bench.pc(), 17, 25, 10), "1  Hilfe ");
    EXPECT_EQ(screen_text(bench.pc(), 17, 40, 16), "7  Ende                 ");
    EXPECT_EQ(screen_text(bench.pc(), 17, 44, 15), "6  Verzeichnis und Laufwerk ");
}

TEST(Screen, UnknownKeyShowsMessage3UntilTheNextKey) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 7;
    setmaske(e);
    bench.keys("0");  // no item is numbered 0 and no item's hot key is 0
    bench.end();
    EXPECT_THROW(menu_select(e, 0), pc::ProgramExit);
    EXPECT_NE(screen_text(bench.pc(), 2, 39, 3).find("Taste ungültig"), std::string::npos);

    Bench second;
    Editor& f = second.editor();
    f.state.identification_letter = 'k';
    f.state.board_type = 4;
    f.screen.mask_number = 7;
    setmaske(f);
    second.keys("0");
    second.extended(key::kLeft);
    second.end();
    EXPECT_THROW(menu_select(f, 0), pc::ProgramExit);
    EXPECT_EQ(screen_text(second.pc(), 2, 39, 3), std::string(38, ' '));
}

TEST(Screen, ConsistencyChecksEndTheProgram) {
    struct Case {
        char const* name;
        std::function<void(Editor&)> call;
        std::string message;
    };
    Case const cases[] = {
        {"cl_array", [](Editor& e) { cl_array(e, 5, 5, 81, 10); }, "\n\ncl_array: Falsche Positionsangabe !!\n"},
        {"curspos", [](Editor& e) { curspos(e, 0, 3); }, "\n\ncurspos: Falsche Cursorpositionierung !! (-0,3-)\n"},
        {"setmaske",
         [](Editor& e) {
             e.screen.mask_number = 12;
             setmaske(e);
         },
         "\nsetmaske: Falsche Menuenummer ! (-12-) \n"},
        {"writestruct field", [](Editor& e) { writestruct(e, 10); }, "\nwritestruct: Ungueltige Feldnummer !\n"},
        {"writestruct mask",
         [](Editor& e) {
             e.screen.mask_number = 16;
             writestruct(e, 1);
         },
         "\nwritestruct: Ungueltige Menuenummer !\n"},
    };
    for (auto const& c : cases) {
        Bench bench;
        bench.pc().set_console_on_screen(false);
        Editor& e = bench.editor();
        e.link.command_mode = true;
        try {
            c.call(e);
            ADD_FAILURE() << c.name << " returned";
        } catch (pc::ProgramExit const& exit) {
            EXPECT_EQ(exit.code, 1) << c.name;
        }
        EXPECT_NE(bench.output().find(c.message), std::string::npos) << c.name << ": " << bench.output();
        EXPECT_FALSE(e.link.command_mode) << c.name << " leaves command mode";
    }
}

TEST(Screen, ClArrayBlanksTheRectangle) {
    Bench bench;
    Editor& e = bench.editor();
    e.screen.write_offset = 0;
    e.screen.attribute = 0x70;
    for (int i = 0; i < 80 * 3; ++i) write_cell(e, 'x');
    cl_array(e, 3, 2, 5, 2);
    EXPECT_EQ(screen_text(bench.pc(), 1, 7, 2), "xx   xx");
    EXPECT_EQ(screen_attr(bench.pc(), 3, 2), 0x07);
    EXPECT_EQ(screen_text(bench.pc(), 1, 7, 1), "xxxxxxx");
}

TEST(Screen, KeyInformationLineInField9) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.key_table.keys[35].name = "H";
    e.state.current_key = 35;
    e.state.pictogram_file_name = "DEMOFILE.lcd";
    e.screen.mask_number = 10;
    e.screen.header_mode = 1;
    writestruct(e, 9);
    EXPECT_EQ(screen_text(bench.pc(), 41, 79, 24), "Taste 35 [H   ]  Datei: DEMOFILE       ");
}

}  // namespace
}  // namespace glyph::editor
