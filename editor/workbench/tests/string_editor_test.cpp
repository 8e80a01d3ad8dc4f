// The key-string editor: editing keys on the grid and the key-code entry.
#include "editor/workbench/string_editor.h"

#include "editor/shell/key_table.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/work_files.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;
using Bytes = std::vector<std::uint8_t>;

// Sets the state the editor would otherwise get from its menus: key 30 on level 0, so that the
// string is saved to pdkt_0.tmp as a record starting "0 30 ". The reference belongs to the bench
// and must not outlive it.
Editor& prepared(Bench& bench, int board_type) {
    Editor& e = bench.editor();
    e.key_table = standard_key_table();
    e.state.board_type = board_type;
    e.state.identification_letter = 'a';
    e.state.current_level = 0;
    e.state.current_key = 30;
    e.screen.mask_number = 11;
    return e;
}

// The keys have to be scripted before this call, with one that leaves the workbench at the end.
// The result is 0 after Esc and 1 after F2.
int run_workbench(Bench& bench) {
    return bench.run_routine([](Editor& e) { return string_workbench(e); });
}

// Cuts the fill characters after the last used cell and leaves those in between alone. A buffer
// with nothing but fill gives an empty string.
std::string shown(Editor const& e) {
    auto const last = e.work.string_buffer.find_last_not_of(e.work.fill_character);
    return last == std::string::npos ? "" : e.work.string_buffer.substr(0, last + 1);
}

TEST(StringEditor, EditingKeysTreatKeyCodesAsOneUnit) {
    struct Case {
        char const* name;
        std::vector<int> keys;  // characters; 0x100 + scan for an extended key
        std::string expected;
    };
    constexpr int kLeft = 0x100 + 0x4B, kRight = 0x100 + 0x4D, kDel = 0x100 + 0x53, kIns = 0x100 + 0x52;
    constexpr int kHome = 0x100 + 0x47;
    // Typing overwrites the cell under the cursor, which shows where a move ended. In "left jumps
    // over a key code" the cursor goes from cell 5 to the caret in cell 1, so q replaces the caret
    // and leaves "aq042". In "right jumps over a key code" the first Left already reaches cell 0,
    // the other three stay there, and Right goes to cell 4. Enter moves from cell 1 to cell 20,
    // the start of the next 20-cell line, and the skipped cells come back as 19 blanks.
    Case const cases[] = {
        {"typing", {'a', 'b', 'c'}, "abc"},
        {"backspace after a key code removes it", {'x', '^', '0', '4', '2', 0x08}, "x"},
        {"del on a plain character", {'a', 'b', 'c', kLeft, kLeft, kLeft, kDel}, "bc"},
        {"del on a key code", {'^', '0', '4', '2', 'z', kLeft, kLeft, kDel}, "z"},
        {"right jumps over a key code", {'^', '0', '4', '2', kLeft, kLeft, kLeft, kLeft, kRight, 'q'}, "^042q"},
        {"left jumps over a key code", {'a', '^', '0', '4', '2', kLeft, 'q'}, "aq042"},
        {"ins makes room", {'a', 'b', kLeft, kIns, 'x'}, "axb"},
        {"home clears to the end", {'a', 'b', 'c', kLeft, kLeft, kHome}, "a"},
        {"enter goes to the next line", {'a', 0x0D, 'b'}, std::string("a") + std::string(19, ' ') + "b"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = prepared(bench, 1);
        for (int k : c.keys) {
            if (k >= 0x100) bench.extended(static_cast<std::uint8_t>(k - 0x100));
            else bench.keys(std::string(1, static_cast<char>(k)));
        }
        bench.keys("\x1b");
        EXPECT_EQ(run_workbench(bench), 0) << c.name;
        // Loads the key again from its work file, so the comparison covers what was saved on
        // leaving and not just what the buffer held.
        read_string(e);
        EXPECT_EQ(shown(e), c.expected) << c.name;
    }
}

TEST(StringEditor, RightOnACaretNearTheLineEndMovesOneCell) {
    Bench bench;
    Editor& e = prepared(bench, 1);
    // The code takes cells 17 to 20 and so runs over the end of the first line, which has cells 0
    // to 19. Right does not treat such a caret as one unit: it goes from 17 to 18, and q replaces
    // the 0.
    e.work.string_buffer.replace(17, 4, "^042");
    for (int i = 0; i < 17; ++i) bench.extended(0x4D);
    bench.extended(0x4D);
    bench.keys("q");
    bench.keys("\x1b");
    run_workbench(bench);
    EXPECT_EQ(e.work.string_buffer.substr(17, 4), "^q42");
}

// The user's sequence: sixteen letters, the Enter key's code through key-code entry (it ends at the
// line end), back up, Right over the letters and the code, then two characters: both are kept, on the
// next line.
TEST(StringEditor, RightOverAKeyCodeAtTheLineEndKeepsTheNextCharacters) {
    Bench bench;
    Editor& e = prepared(bench, 1);
    bench.keys("abcdefghijklmnop");
    bench.extended(0x3E);  // F4: key-code entry
    bench.keys("\r");      // Enter: ^028
    bench.keys("l");       // ends the entry
    bench.extended(0x48);  // Up
    // Sixteen steps pass the letters in cells 0 to 15, and the seventeenth jumps the code in cells
    // 16 to 19. The cursor is then on cell 20, where X goes, with Y after it.
    for (int i = 0; i < 17; ++i) bench.extended(0x4D);
    bench.keys("XY");
    bench.keys("\x1b");
    run_workbench(bench);
    read_string(e);
    EXPECT_EQ(shown(e), "abcdefghijklmnop^028XY");
}

TEST(StringEditor, RightOverAKeyCodeAtTheEndOfTheLastLineStaysOnIt) {
    Bench bench;
    Editor& e = prepared(bench, 1);
    e.work.string_buffer.replace(256, 4, "^028");
    for (int i = 0; i < 12; ++i) bench.extended(0x50);  // Down to line 12
    for (int i = 0; i < 17; ++i) bench.extended(0x4D);
    bench.keys("Z");
    bench.keys("\x1b");
    run_workbench(bench);
    EXPECT_EQ(e.work.string_buffer.substr(256, 4), "^02Z");
}

TEST(StringEditor, UndoAndRedoWithinTheKey) {
    struct Case {
        char const* name;
        std::vector<int> keys;  // characters; 0x100 + scan for an extended key
        std::string expected;
    };
    constexpr int kLeft = 0x14B, kDel = 0x153, kF4 = 0x13E, kUndo = 0x1A, kRedo = 0x19;
    // Undo restores the cursor too: after "ab" and one undo, x lands in cell 1 and gives "ax".
    // Inside key-code entry Enter and Esc are recorded as codes, so Esc does not leave the editor
    // there, and a single undo after the closing l removes both codes together.
    Case const cases[] = {
        {"each typed character is a step", {'a', 'b', 'c', kUndo, kUndo}, "a"},
        {"redo", {'a', 'b', 'c', kUndo, kUndo, kRedo}, "ab"},
        {"the cursor comes back with the text", {'a', 'b', kUndo, 'x'}, "ax"},
        {"del and backspace", {'a', 'b', 'c', kLeft, kDel, 0x08, kUndo, kUndo}, "abc"},
        {"a new change ends the redo", {'a', 'b', kUndo, 'z', kRedo}, "az"},
        {"key-code entry is one step", {'a', kF4, '\r', 0x1B, 'l', kUndo}, "a"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = prepared(bench, 1);
        for (int k : c.keys) {
            if (k >= 0x100) bench.extended(static_cast<std::uint8_t>(k - 0x100));
            else bench.keys(std::string(1, static_cast<char>(k)));
        }
        bench.keys("\x1b");
        run_workbench(bench);
        read_string(e);
        EXPECT_EQ(shown(e), c.expected) << c.name;
    }
}

TEST(StringEditor, UndoDoesNotReachTheKeyBefore) {
    Bench bench;
    Editor& e = prepared(bench, 1);
    bench.keys("q");
    bench.extended(0x66);  // Ctrl-F9: the next key
    bench.keys("\x1a");    // nothing to undo on it
    bench.keys("\x1b");
    run_workbench(bench);
    // Selecting a key by hand and reading it shows both sides: key 30 still has its q, and the
    // Ctrl-Z pressed on key 31 brought nothing over to it.
    e.state.current_key = 30;
    read_string(e);
    EXPECT_EQ(shown(e), "q");
    e.state.current_key = 31;
    read_string(e);
    EXPECT_EQ(shown(e), "");
}

// A modifier gives one code when pressed and the same code plus 128 when released: Shift 42 and
// 170, Ctrl 56 and 184. F1 and d give a single code each, and the l that ends the entry adds none.
TEST(StringEditor, KeyCodeEntryTurnsKeysAndModifiersIntoCodes) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = prepared(bench, 2);
    bench.extended(0x3E);   // F4
    bench.modifiers(0x02);  // left Shift down
    bench.modifiers(0x00);  // and up
    bench.modifiers(0x04);  // Ctrl down
    bench.modifiers(0x00);  // and up
    bench.extended(0x3B);   // F1
    bench.keys("d");
    bench.keys("l");  // ends the entry
    bench.keys("\x1b");
    run_workbench(bench);
    read_string(e);
    EXPECT_EQ(shown(e), "^042^170^056^184^094^078");
    auto const trace = bench.trace();
    // Looks for a sequence anywhere in the trace; the order of the four is not checked.
    auto has = [&](Bytes const& b) { return std::find(trace.begin(), trace.end(), b) != trace.end(); };
    EXPECT_TRUE(has({0x1B, 0x43, 0x41, 0x6B}));
    EXPECT_TRUE(has({0x1B, 0x42, 0x6B, 0x00, 0x26, 0x80}));
    EXPECT_TRUE(has({0x1B, 0x42, 0x6B, 0x00, 0x82, 0x80}));
    EXPECT_TRUE(has({0x1B, 0x43, 0x43, 0x6B}));
}

TEST(StringEditor, F1InKeyCodeEntryFollowsTheBoardType) {
    // The same keystrokes run on three board types, and only the code for F1 differs.
    for (auto [board, expected] : {std::pair{2, "^094"}, std::pair{4, "^104"}, std::pair{1, "^116"}}) {
        Bench bench;
        Editor& e = prepared(bench, board);
        bench.extended(0x3E);
        bench.extended(0x3B);
        bench.keys("l");
        bench.keys("\x1b");
        run_workbench(bench);
        read_string(e);
        EXPECT_EQ(shown(e), expected) << "board type " << board;
    }
}

// F11 and F12 come through DOS input on an AT with an enhanced keyboard (on an XT's BIOS they never
// arrive: pc/tests/virtual_pc_test.cpp).
TEST(StringEditor, F11AndF12InKeyCodeEntry) {
    struct Case {
        std::uint8_t model_byte;
        int board;
        char const* expected;
    };
    // F10 is nine above F1 on each of these boards, for example 104 and 113. Boards 3 and 4
    // continue with F11 and F12, while on board 2 these two add nothing to the string. Shift-F12
    // gives the plain F12 code, hence the doubled last number.
    Case const cases[] = {
        {0xFC, 4, "^104^113^114^115^115"},
        {0xFC, 3, "^116^125^126^127^127"},
        {0xFC, 2, "^094^103"},
    };
    for (auto const& c : cases) {
        pc::MachineConfig machine;
        machine.model_byte = c.model_byte;
        Bench bench(testing::with_machine(machine));
        Editor& e = prepared(bench, c.board);
        bench.extended(0x3E);  // F4
        // Each word has the scan code in its high byte and 0 in the low byte, the form in which
        // the BIOS reports keys without a character.
        for (std::uint16_t word : {0x3B00, 0x4400, 0x8500, 0x8600, 0x8800})
            bench.keystroke(word);  // F1 F10 F11 F12 Shift-F12
        bench.keys("l");
        bench.keys("\x1b");
        run_workbench(bench);
        read_string(e);
        // The cast makes the stream print the byte as a number; a std::uint8_t would come out as a
        // character.
        EXPECT_EQ(shown(e), c.expected) << "model byte " << std::hex << int(c.model_byte) << " board " << c.board;
    }
}

TEST(StringEditor, F2LeavesForThePictogram) {
    Bench bench;
    prepared(bench, 1);
    bench.keys("a");
    bench.extended(0x3C);
    // Esc would return 0 here. The string is saved on this way out as well, so the typed text is
    // not lost when the user changes editors.
    EXPECT_EQ(run_workbench(bench), 1);
    EXPECT_NE(read_binary(bench.dir() / "pdkt_0.tmp").find("0 30 a\r\n"), std::string::npos);
}

}  // namespace
}  // namespace glyph::editor
