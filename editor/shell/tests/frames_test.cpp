// Frames and the keyboard picture: junctions of touching boxes, erased segments, key labels.
#include "editor/shell/frames.h"

#include <cstdlib>
#include <fstream>

#include "editor/shell/key_table.h"
#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::screen_char;
using testing::screen_row;
using testing::screen_text;

TEST(Frames, PlainFrameJoinsItsBoxes) {
    Bench bench;
    Editor& e = bench.editor();
    clear_buffer(e);
    draw_frames(e, 1);
    buffer_to_screen(e);
    auto& pc = bench.pc();
    EXPECT_EQ(screen_char(pc, 1, 1), 0xC9);
    EXPECT_EQ(screen_char(pc, 40, 1), 0xCB);
    EXPECT_EQ(screen_char(pc, 40, 4), 0xCA);
    EXPECT_EQ(screen_char(pc, 1, 4), 0xCC);
    EXPECT_EQ(screen_char(pc, 80, 4), 0xB9);
    EXPECT_EQ(screen_char(pc, 1, 22), 0xCC);
    EXPECT_EQ(screen_char(pc, 80, 22), 0xB9);
    EXPECT_EQ(screen_char(pc, 40, 22), 0xCB);
    EXPECT_EQ(screen_char(pc, 40, 25), 0xCA);
    EXPECT_EQ(screen_char(pc, 80, 25), 0xBC);
    EXPECT_EQ(screen_row(pc, 10), "║" + std::string(78, ' ') + "║");
}

TEST(Frames, BoxesOfDifferentStylesDoNotJoin) {
    Bench bench;
    Editor& e = bench.editor();
    clear_buffer(e);
    draw_box(e, 10, 10, 20, 15, LineStyle::Double);
    draw_box(e, 20, 10, 30, 15, LineStyle::Single);
    EXPECT_EQ(e.frame[10][20] & 0xFF, 0xDA) << "the single box's corner ignores the double line";
    EXPECT_EQ(e.frame[12][20] & 0xFF, 0xB3);
    EXPECT_EQ(e.frame[10][20], static_cast<std::int16_t>(0xFFDA)) << "cells are kept sign-extended";
}

TEST(Frames, EraseSegmentOfZerosChangesNothing) {
    Bench bench;
    Editor& e = bench.editor();
    clear_buffer(e);
    draw_box(e, 5, 5, 9, 9, LineStyle::Single);
    auto const before = e.frame;
    erase_segment(e, 0, 0, 0, 0, LineStyle::Single);
    EXPECT_EQ(e.frame, before);
}

// The keyboard picture for each board type and a national layout, compared with the whole screen as
// text (editor/shell/tests/pictures/; GLYPHDECK_UPDATE_PICTURES=1 writes them anew, to be looked at before use).
TEST(Frames, KeyboardPictureForEachBoardType) {
    struct Case {
        char letter;
        int board;
        int layout;
        char const* picture;
    };
    Case const cases[] = {
        {'7', 2, 1, "board2_us.txt"},   {'a', 1, 1, "board1_us.txt"},   {'f', 3, 5, "board3_it.txt"},
        {'k', 4, 4, "board4_k_gr.txt"}, {'o', 4, 3, "board4_o_fr.txt"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = bench.editor();
        e.state.identification_letter = c.letter;
        e.state.board_type = c.board;
        e.state.layout_number = c.layout;
        setup_key_table(e);
        clear_buffer(e);
        draw_frames(e, 2);
        buffer_to_screen(e);
        draw_key_labels(e);
        auto const path = std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "editor/shell/tests/pictures" / c.picture;
        std::string const shown = testing::screen_dump(bench.pc());
        if (std::getenv("GLYPHDECK_UPDATE_PICTURES")) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << shown;
        }
        EXPECT_EQ(shown, testing::read_binary(path)) << c.picture << "\n" << shown;
    }
}

TEST(Frames, ReturnKeyOpensIntoItsLShape) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = '7';
    e.state.board_type = 2;
    setup_key_table(e);
    clear_buffer(e);
    draw_frames(e, 2);
    buffer_to_screen(e);
    draw_key_labels(e);
    // The line at column 53 is gone from rows 15 to 17: the return key reaches down beside the key
    // left of it, which is drawn again whole.
    EXPECT_EQ(screen_text(bench.pc(), 48, 57, 16), "│' │\\ │ ├┤");
    EXPECT_EQ(screen_text(bench.pc(), 51, 57, 15), "┬─┴┐ ├┼");
    EXPECT_EQ(screen_text(bench.pc(), 51, 57, 17), "┴─┬┴─┼┼");
}

}  // namespace
}  // namespace glyph::editor
