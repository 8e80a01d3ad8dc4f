// The pictogram editor: editing keys, what the keyboard shows live, and the work file it leaves.
#include "editor/workbench/pictogram_editor.h"

#include "editor/shell/key_table.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/work_files.h"

#ifdef GLYPHDECK_HAVE_TESTKIT
#include "device/glyph_deck.h"
#endif

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;
using testing::screen_text;
using Bytes = std::vector<std::uint8_t>;

int first_key_of_type(Editor const& e, int type) {
    for (int k = 1; k < kKeyCount; ++k) {
        if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == type) return k;
    }
    return -1;
}

Editor& prepared(Bench& bench, int board_type, int lcd_type) {
    Editor& e = bench.editor();
    e.key_table = standard_key_table();
    e.state.board_type = board_type;
    e.state.identification_letter = 'a';
    e.state.current_level = 1;
    e.state.current_key = first_key_of_type(e, lcd_type);
    e.screen.mask_number = 11;
    return e;
}

// Runs the workbench for the current key with the keys already scripted.
void run_workbench(Bench& bench) {
    static Editor* current = nullptr;
    current = &bench.editor();
    pc::run_program([](pc::Pc&, std::vector<std::string> const&) { return pictogram_workbench(*current); },
                    bench.pc(), {});
}

bool contains(std::vector<Bytes> const& trace, Bytes const& b) {
    return std::find(trace.begin(), trace.end(), b) != trace.end();
}

TEST(PictogramEditor, DrawsPixelsAndTheKeyboardShowsThem) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = prepared(bench, 1, 2);
    int const key = e.state.current_key;
    bench.extended(0x52);  // Ins at (0, 0)
    bench.extended(0x4D);
    bench.extended(0x50);
    bench.extended(0x52);  // Ins at (1, 1)
    bench.extended(0x50);
    bench.extended(0x50);
    bench.extended(0x50);
    bench.extended(0x50);
    bench.extended(0x50);
    bench.extended(0x50);
    bench.extended(0x50);  // Down past the last of 8 rows stays on row 7
    bench.extended(0x52);
    bench.keys("\x1b");
    run_workbench(bench);

    // Screen: two light-shade cells per lit pixel, from column 32 of row 9.
    EXPECT_EQ(screen_text(bench.pc(), 32, 35, 9), "░░  ");
    EXPECT_EQ(screen_text(bench.pc(), 32, 35, 10), "  ░░");
    EXPECT_EQ(screen_text(bench.pc(), 32, 35, 16), "  ░░");
    // The work file: column bytes with bit 7 at the top.
    std::string const rec = read_binary(bench.dir() / "pdkt1.tmp");
    std::string const head = "1 " + std::to_string(key) + " 2 ";
    ASSERT_EQ(rec.size(), head.size() + 20);
    EXPECT_EQ(rec.substr(0, head.size()), head);
    EXPECT_EQ(rec.substr(head.size(), 3), std::string("\x80\x41\x00", 3));
    // The keyboard: bit 0 at the top, stored for the level being edited.
    auto const& bitmaps = bench.keyboard().memory().bitmaps;
    ASSERT_TRUE(bitmaps.count({1, static_cast<std::uint8_t>(key)}));
    Bytes const& wire = bitmaps.at({1, static_cast<std::uint8_t>(key)});
    EXPECT_EQ((Bytes(wire.begin(), wire.begin() + 3)), (Bytes{0x01, 0x82, 0x00}));
    auto const trace = bench.trace();
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x89, 0xF2, 0x01}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x88, 0x37, 0x01}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x88, 0x37, 0x05}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x8A, 0x0D, 0xFD}));
}

TEST(PictogramEditor, RowAndColumnCommandsStayInsideTheUsedArea) {
    struct Case {
        char const* name;
        std::vector<std::uint8_t> scans;
        int row;               // the row checked
        std::string expected;  // its 8 narrow pixels, '#' lit
    };
    Case const cases[] = {
        {"Home inverts", {0x47}, 0, "########"},
        {"Ctrl-F2 inverts the row", {0x5F}, 0, "########"},
        {"Ctrl-F6 on column 0", {0x63}, 5, "#......."},
        {"Ctrl-F4 pushes row 0 down", {0x5F, 0x61}, 1, "########"},
        {"Ctrl-F3 on the last row clears it only",
         {0x47, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x60},
         10,
         "########"},
        {"Ctrl-F8 pushes the column right", {0x63, 0x65}, 3, ".#......"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = prepared(bench, 1, 1);
        for (auto s : c.scans) bench.extended(s);
        bench.keys("\x1b");
        run_workbench(bench);
        std::string shown;
        for (int col = 0; col < 8; ++col)
            shown += e.pictogram_matrix[static_cast<std::size_t>(c.row * 20 + col)] ? '#' : '.';
        EXPECT_EQ(shown, c.expected) << c.name;
        for (int r = 0; r < 12; ++r) {
            for (int col = 8; col < 20; ++col)
                EXPECT_EQ(e.pictogram_matrix[static_cast<std::size_t>(r * 20 + col)], 0) << c.name;
        }
        if (c.row == 10) {
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(e.pictogram_matrix[static_cast<std::size_t>(11 * 20 + col)], 0) << c.name;
        }
    }
}

TEST(PictogramEditor, StringPreviewShowsKeyCodesAsNames) {
    Bench bench;
    Editor& e = prepared(bench, 1, 1);
    e.work.string_buffer.replace(0, 12,
                                 "a^042b\x01"
                                 "c^170");
    show_string(e, 4, 7);
    std::string const name = e.key_table.keys[42].name.substr(0, 4);
    std::string shown = screen_text(bench.pc(), 4, 23, 7);
    EXPECT_EQ(shown.substr(0, 1 + name.size()), "a" + name);
    EXPECT_EQ(testing::screen_attr(bench.pc(), 5, 7), 0x70) << "the key's name in reverse video";
    EXPECT_EQ(testing::screen_attr(bench.pc(), 9, 7), 0x07);
    EXPECT_EQ(e.work.string_buffer[6], ' ') << "an interior empty position becomes a blank";
}

TEST(PictogramEditor, SteppingSkipsTheFunctionKeysOnBoardOne) {
    Bench bench;
    Editor& e = prepared(bench, 1, 1);
    e.state.current_key = 93;
    for (int k = 94; k <= 103; ++k) e.key_table.keys[static_cast<std::size_t>(k)].lcd_type = 2;
    e.key_table.keys[93].lcd_type = 1;
    e.key_table.keys[104].lcd_type = 1;
    bench.extended(0x66);  // Ctrl-F9
    bench.keys("\x1b");
    run_workbench(bench);
    EXPECT_EQ(e.state.current_key, 104);
    EXPECT_NE(read_binary(bench.dir() / "pdkt1.tmp").find("1 93 1 "), std::string::npos)
        << "key 93 appended on the step";
}

}  // namespace
}  // namespace glyph::editor
