// The pictogram editor: editing keys, what the keyboard shows live, and the work file it leaves.
#include "editor/workbench/pictogram_editor.h"

#include "editor/shell/key_table.h"
#include "editor/shell/screen.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/work_files.h"

#include "device/glyph_deck.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;
using testing::screen_dump;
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
    bench.run_routine([](Editor& e) { return pictogram_workbench(e); });
}

bool contains(std::vector<Bytes> const& trace, Bytes const& b) {
    return std::find(trace.begin(), trace.end(), b) != trace.end();
}

// Keeps the screen each time the editor waits for the user's next key.
void record_screens(Bench& bench, std::vector<std::string>& screens) {
    bench.pc().set_before_wait([&bench, &screens] { screens.push_back(screen_dump(bench.pc())); });
}

bool on_screen(std::string const& screen, std::string const& text) { return screen.find(text) != std::string::npos; }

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

// Ctrl-Z takes back the last change, many steps deep, Ctrl-Y does it again; a new change ends what can
// be redone; and the key's display on the keyboard shows the picture undone.
TEST(PictogramEditor, UndoAndRedoWithinTheKey) {
    struct Case {
        char const* name;
        std::vector<int> keys;  // 0x100 + scan for an extended key, else the character
        std::string expected;   // row 0's 8 narrow pixels
    };
    constexpr int kIns = 0x152, kRight = 0x14D, kHome = 0x147, kUndo = 0x1A, kRedo = 0x19;
    Case const cases[] = {
        {"undo three steps", {kIns, kRight, kIns, kRight, kIns, kUndo, kUndo}, "#......."},
        {"undo everything and once more", {kIns, kRight, kIns, kUndo, kUndo, kUndo}, "........"},
        {"redo", {kIns, kRight, kIns, kUndo, kUndo, kRedo}, "#......."},
        {"a new change ends the redo", {kIns, kRight, kIns, kUndo, kHome, kRedo}, ".#######"},
        {"cursor moves are no steps", {kIns, kRight, kRight, kRight, kUndo}, "........"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = prepared(bench, 1, 1);
        int const key = e.state.current_key;
        for (int k : c.keys) {
            if (k >= 0x100) bench.extended(static_cast<std::uint8_t>(k - 0x100));
            else bench.keys(std::string(1, static_cast<char>(k)));
        }
        std::vector<Bytes> shown_on_keyboard;
        bench.keys("\x1b");
        run_workbench(bench);
        std::string row;
        for (int col = 0; col < 8; ++col) row += e.pictogram_matrix[static_cast<std::size_t>(col)] ? '#' : '.';
        EXPECT_EQ(row, c.expected) << c.name;
        // The keyboard got the picture after each undo or redo (1B 49 key level, 12 rows).
        int sent = 0;
        for (auto const& b : bench.trace())
            if (b.size() == 16 && b[0] == 0x1B && b[1] == 0x49 && b[2] == key) ++sent;
        int const steps = static_cast<int>(std::count(c.keys.begin(), c.keys.end(), kUndo) +
                                           std::count(c.keys.begin(), c.keys.end(), kRedo));
        EXPECT_GE(sent, steps) << c.name;
    }
}

TEST(PictogramEditor, UndoDoesNotReachTheKeyBefore) {
    Bench bench;
    Editor& e = prepared(bench, 1, 1);
    bench.extended(0x52);  // Ins on the first key
    bench.extended(0x66);  // Ctrl-F9: next key
    bench.keys("\x1a");    // nothing to undo here: a beep
    bench.keys("\x1b");
    int const beeps = bench.pc().beep_count();
    run_workbench(bench);
    EXPECT_GT(bench.pc().beep_count(), beeps);
    int const first = first_key_of_type(e, 1);
    e.state.current_key = first;
    read_pictogram(e);
    EXPECT_NE(e.pictogram_matrix[0], 0) << "the first key keeps its pixel";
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

TEST(PictogramEditor, HelpKeysShowTheirTopicAndRedrawTheEditor) {
    struct Case {
        char const* name;
        std::uint16_t keystroke;
        std::string topic;  // the heading of the help shown
        std::string other;  // the heading that must not be shown
    };
    Case const cases[] = {
        {"Enter: the pictogram editor's help", 0x1C0D, "Einfg setzt ihn", "F1 bearbeitet"},
        {"Ctrl+Enter: the keyboard picture's help", 0x1C0A, "F1 bearbeitet", "Einfg setzt ihn"},
    };
    for (auto const& c : cases) {
        Bench bench;
        if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
        Editor& e = prepared(bench, 1, 2);
        auto const key = static_cast<std::uint8_t>(e.state.current_key);
        std::vector<std::string> screens;
        record_screens(bench, screens);
        bench.extended(key::kIns);  // (0, 0) on
        bench.extended(key::kRight);
        bench.keystroke(c.keystroke);
        bench.keys("\x1b");         // leaves the help
        bench.extended(key::kIns);  // the cursor is still on (1, 0)
        bench.keys("\x1b");
        run_workbench(bench);

        // Waits: the matrix three times, the help page, then the matrix again twice.
        ASSERT_EQ(screens.size(), 6u) << c.name;
        EXPECT_TRUE(on_screen(screens[3], c.topic)) << c.name << "\n" << screens[3];
        EXPECT_FALSE(on_screen(screens[3], c.other)) << c.name;
        EXPECT_TRUE(on_screen(screens[3], testing::readable(text(e, 22)) + " 1")) << c.name << ": the page number";
        // Back in the editor the frame, the help lines and the picture are drawn again.
        std::string const& back = screens[4];
        EXPECT_FALSE(on_screen(back, c.topic)) << c.name << "\n" << back;
        auto const help_at = field_position(5);
        std::string help = text(e, 36).substr(0, 65);
        help.erase(help.find_last_not_of(' ') + 1);
        EXPECT_EQ(screen_text(bench.pc(), help_at.column + 5, help_at.column + 4 + static_cast<int>(help.size()),
                              help_at.row + 15),
                  testing::readable(help))
            << c.name;
        EXPECT_TRUE(on_screen(back, "Einfg/Entf  Strg-Z/Y  Strg-O Bild  ESC"))
            << c.name << ": field 8 of the editor's mask";
        EXPECT_EQ(screen_text(bench.pc(), 32, 35, 9), "░░░░") << c.name;
        EXPECT_EQ(e.screen.mask_number, 11) << c.name << ": the caller's mask comes back";
        Bytes const& wire = bench.keyboard().memory().bitmaps.at({1, key});
        EXPECT_EQ((Bytes(wire.begin(), wire.begin() + 3)), (Bytes{0x01, 0x01, 0x00})) << c.name;
        EXPECT_TRUE(contains(bench.trace(), {0x1B, 0x43, 0x88, 0x37, 0x05})) << c.name << ": left as usual";
    }
}

// Two neighbouring keys with narrow displays, the first of them returned.
int narrow_pair(Editor const& e) {
    for (int k = 1; k + 1 < kKeyCount; ++k) {
        if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 1 &&
            e.key_table.keys[static_cast<std::size_t>(k + 1)].lcd_type == 1 && (k + 1 < 94 || k > 103))
            return k;
    }
    return -1;
}

TEST(PictogramEditor, CopyOnOneKeyAndPasteOnTheNext) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = prepared(bench, 1, 1);
    int const first = narrow_pair(e);
    ASSERT_GT(first, 0);
    int const second = first + 1;
    e.state.current_key = first;
    std::string const strings = "1 " + std::to_string(first) + " abc\r\n1 " + std::to_string(second) + " xyz\r\n";
    bench.write_file("pdkt_1.tmp", strings);
    read_string(e);
    std::string const yes(1, e.wording.yes_letter);
    std::vector<std::string> screens;
    record_screens(bench, screens);

    bench.extended(key::kIns);  // (0, 0) on
    bench.extended(key::kRight);
    bench.extended(key::kIns);   // (1, 0) on
    bench.extended(key::kPgUp);  // copy
    bench.extended(0x66);        // Ctrl-F9: the next key
    bench.extended(key::kPgDn);
    bench.keys("n\r");  // no: nothing pasted
    bench.extended(key::kPgDn);
    bench.keys("x\r");       // neither yes nor no: asked again
    bench.keys(yes + "\r");  // yes
    bench.keys("\x1b");
    run_workbench(bench);

    EXPECT_EQ(e.state.current_key, second);
    bool asked = false;
    for (auto const& s : screens) asked = asked || on_screen(s, "Kopie mit Text einfügen (J/N)?");
    EXPECT_TRUE(asked) << "the paste asks first";
    // The string record is appended once, at the paste; the preview shows the pasted string.
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), strings + "1 " + std::to_string(second) + " abc\r\n");
    EXPECT_EQ(screen_text(bench.pc(), 4, 7, 7), "abc" + testing::cp437_to_utf8(0xFA));
    // Both keys carry the picture: in the work file (one record each, the second on leaving) and on
    // the keyboard.
    std::string const picture = std::string("\xC0", 1) + std::string(11, '\0');
    EXPECT_EQ(read_binary(bench.dir() / "pdkt1.tmp"),
              testing::picto_record(1, first, 1, picture) + testing::picto_record(1, second, 1, picture));
    auto const& bitmaps = bench.keyboard().memory().bitmaps;
    for (int k : {first, second}) {
        ASSERT_TRUE(bitmaps.count({1, static_cast<std::uint8_t>(k)})) << k;
        Bytes const& wire = bitmaps.at({1, static_cast<std::uint8_t>(k)});
        EXPECT_EQ(wire.front(), 0xC0) << k;
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 0), static_cast<long>(wire.size()) - 1) << k;
    }
}

}  // namespace
}  // namespace glyph::editor
