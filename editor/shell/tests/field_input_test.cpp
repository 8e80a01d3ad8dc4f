// The line editor with its prompt, value formats and character classes, and the file chooser's grid.
#include "editor/shell/field_input.h"

#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::screen_attr;
using testing::screen_text;

// Tests how field values are formatted, which characters a class accepts, how the line editor
// reacts to keys and how the file chooser lays out and picks names. Tests that need input queue
// the whole key script first and then call the routine, which works through the keys. The outcome
// is checked in the return value, in edit_buffer, which formatting, line editor and chooser share,
// and on the emulated screen.
TEST(FieldInput, ValueFormats) {
    struct Case {
        int length;
        std::string value;
        int type, number;
        std::string expected;
    };
    // Type 0 ignores the value and gives underscores, as does the unknown type 9. Type 1 cuts text
    // to the length, type 2 pads it with blanks, type 3 writes the number with leading zeros, type
    // 4 puts one character at the right end and type 5 writes hexadecimal. A number too long for
    // its field keeps its leading digits: 12345 in two places gives "12".
    Case const cases[] = {
        {4, "", 0, 0, "____"},   {4, "abcdef", 1, 0, "abcd"}, {5, "ab", 2, 0, "ab   "}, {4, "", 3, 7, "0007"},
        {2, "", 3, 12345, "12"}, {3, "", 4, 'Q', "__Q"},      {4, "", 5, 0xAB, "00AB"}, {3, "", 9, 0, "___"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = bench.editor();
        format_value(e, c.length, c.value, c.type, c.number);
        EXPECT_EQ(e.edit_buffer, c.expected) << "type " << c.type << " value " << c.value << c.number;
    }
}

TEST(FieldInput, CharacterClasses) {
    struct Case {
        unsigned char c;
        int char_class;
        int valid;
    };
    // Class 2 takes 'A' and 0xC1 but neither lower case nor digits; class 1 takes 'f' but not 'G'.
    // An unknown class such as -1 refuses even a plain letter.
    Case const cases[] = {{'a', 0, 1}, {0x15, 0, 1}, {'-', 0, 0}, {'f', 1, 1},  {'G', 1, 0},
                          {'A', 2, 1}, {'a', 2, 0},  {'1', 2, 0}, {'9', 3, 1},  {' ', 4, 1},
                          {'~', 4, 1}, {'a', 5, 0},  {'.', 5, 1}, {0xC1, 2, 1}, {'A', -1, 0}};
    for (auto const& c : cases)
        EXPECT_EQ(char_valid(c.c, c.char_class), c.valid) << int(c.c) << " class " << c.char_class;
}

// Runs the line editor on a field of `length` holding `start` and returns the result and buffer.
std::pair<int, std::string> edit(std::string const& start, int char_class, std::function<void(Bench&)> keys) {
    Bench bench;
    Editor& e = bench.editor();
    // Type 1 at the text's own length copies it unchanged, blanks included, so the field starts
    // out as exactly `start`.
    format_value(e, static_cast<int>(start.size()), start, 1, 0);
    // Queued before the call, because prompt_field reads keys until one of them leaves the field.
    keys(bench);
    int const result = prompt_field(e, 5, 12, static_cast<int>(start.size()), char_class, "Name: $ (neu)");
    return {result, e.edit_buffer};
}

TEST(FieldInput, LineEditorKeys) {
    using R = std::pair<int, std::string>;
    EXPECT_EQ(edit("   ", 4, [](Bench& b) { b.keys("ab\r"); }), (R{0, "AB "})) << "lower case arrives upper case";
    // Backspace blanks the X, Enter is refused because of that blank, and Esc leaves the field
    // with result 5.
    EXPECT_EQ(edit("XYZ", 2, [](Bench& b) { b.keys("\b\r\x1b"); }), (R{5, " YZ"}))
        << "a blank is not class 2: Enter refused";
    EXPECT_EQ(edit("ABC", 2,
                   [](Bench& b) {
                       b.keys("\b");
                       b.extended(key::kRight);
                       b.keys("\x1b");
                   }),
              (R{5, " BC"}))
        << "Backspace at the first position blanks it and stays";
    // Ins opens a blank at the cursor and pushes the last character out of the field.
    EXPECT_EQ(edit("ABC", 2,
                   [](Bench& b) {
                       b.extended(key::kIns);
                       b.keys("\x1b");
                   }),
              (R{5, " AB"}));
    // Right moves to the B; Del removes it, closes the gap and fills the last place with a blank.
    EXPECT_EQ(edit("ABC", 2,
                   [](Bench& b) {
                       b.extended(key::kRight);
                       b.extended(key::kDel);
                       b.keys("\x1b");
                   }),
              (R{5, "AC "}));
    // The first Right moves to the second and last place; the second one leaves the field with
    // result 1.
    EXPECT_EQ(edit("AB", 2,
                   [](Bench& b) {
                       b.extended(key::kRight);
                       b.extended(key::kRight);
                   }),
              (R{1, "AB"}));
    // At the first place Left leaves the field at once. Result -1 is the counterpart of 1 for
    // Right, as -2 for Down is of 2 for Up.
    EXPECT_EQ(edit("AB", 2, [](Bench& b) { b.extended(key::kLeft); }), (R{-1, "AB"}));
    EXPECT_EQ(edit("AB", 2, [](Bench& b) { b.extended(key::kUp); }), (R{2, "AB"}));
    EXPECT_EQ(edit("AB", 2, [](Bench& b) { b.extended(key::kDown); }), (R{-2, "AB"}));
    // Enter on untouched underscores gives 5, the same result as Esc, and not the 0 of a confirmed
    // value.
    EXPECT_EQ(edit("__", 2, [](Bench& b) { b.keys("\r"); }), (R{5, "__"})) << "an empty field confirmed";
    EXPECT_EQ(edit("A", 2, [](Bench& b) { b.keys("1\x1b"); }), (R{5, "A"})) << "a digit beeps and is not stored";
}

TEST(FieldInput, RefusedCharacterBeeps) {
    Bench bench;
    Editor& e = bench.editor();
    format_value(e, 2, "", 2, 0);
    bench.keys("1\x1b");
    // Taken just before the call, so that beeps from setting up the editor do not count.
    int const before = bench.pc().beep_count();
    prompt_field(e, 5, 12, 2, 2, "x$");
    EXPECT_EQ(bench.pc().beep_count() - before, 1);
}

TEST(FieldInput, PromptPutsTheFieldAfterItsLead) {
    Bench bench;
    Editor& e = bench.editor();
    format_value(e, 4, "ab", 2, 0);
    // Class 4 accepts blanks, so Enter passes although the field "ab  " ends in two of them.
    bench.keys("\r");
    prompt_field(e, 5, 12, 4, 4, "Name: $ (neu)");
    // The '$' gives way to the four places with one blank on either side: 6 characters of lead, 1
    // + 4 + 1 for the field and 6 of tail make 18, columns 5 to 22.
    EXPECT_EQ(screen_text(bench.pc(), 5, 22, 12), "Name:  ab    (neu)");

    format_value(e, 4, "cd", 2, 0);
    show_prompt_field(e, 5, 14, 4, "cd", 2, 0, "_Name@: $.");
    // The '_' and '@' take up no column: the N stands in column 5 and has attribute 0x02.
    EXPECT_EQ(screen_text(bench.pc(), 5, 17, 14), "Name:  cd   .");
    EXPECT_EQ(screen_attr(bench.pc(), 5, 14), 0x02);
}

void make_files(Bench& bench, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Numbers run downwards, PF16 first and PF01 last for 16 files, so the order of creation
        // differs from the sorted order the chooser must show.
        std::snprintf(name, sizeof name, "PF%02d.STR", count - i);
        bench.write_file(name, "x");
    }
}

TEST(FileChooser, SixteenNamesInTwoColumns) {
    Bench bench;
    make_files(bench, 16);
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 3;
    // Right from row 1 of column 0 does nothing (index 16 does not exist); Down from row 14 moves to
    // column 1.
    bench.extended(key::kDown);
    bench.extended(key::kRight);
    // From index 1 thirteen steps reach index 14, the foot of column 0; the next Down gives 15,
    // which is PF16.
    for (int i = 0; i < 13; ++i) bench.extended(key::kDown);
    bench.extended(key::kDown);
    bench.keys("\r");
    EXPECT_EQ(file_chooser(e, "P*.STR", 0), 15);
    EXPECT_EQ(e.edit_buffer, "F16");
}

TEST(FileChooser, GridShowsNamesSortedWithoutTheirP) {
    Bench bench;
    make_files(bench, 16);
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 3;
    // With 1 as the last argument the call draws the grid and returns 0 although no key is queued.
    EXPECT_EQ(file_chooser(e, "P*.STR", 1), 0);
    EXPECT_EQ(screen_text(bench.pc(), 3, 27, 6), "           F01           ");
    EXPECT_EQ(screen_text(bench.pc(), 3, 27, 20), "           F15           ");
    // Rows 6 to 20 hold fifteen names, so the sixteenth starts the next column, at screen column
    // 28.
    EXPECT_EQ(screen_text(bench.pc(), 28, 52, 6), "           F16           ");
    EXPECT_EQ(screen_text(bench.pc(), 3, 22, 5), "Vorhandene Dateien: ");
}

TEST(FileChooser, TooManyOrNoNames) {
    Bench bench;
    // Three columns of fifteen rows hold 45 names, so 46 is the smallest number refused.
    make_files(bench, 46);
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 3;
    EXPECT_EQ(file_chooser(e, "P*.STR", 0), -1);
    EXPECT_NE(screen_text(bench.pc(), 2, 39, 3).find("Mehr als 45"), std::string::npos);
    // No match also returns -1; only the message tells the two cases apart.
    EXPECT_EQ(file_chooser(e, "P*.XYZ", 0), -1);
    EXPECT_NE(screen_text(bench.pc(), 2, 39, 3).find("Keine Datei"), std::string::npos);
}

TEST(FileChooser, FortyFiveNamesFillThreeColumns) {
    Bench bench;
    make_files(bench, 45);
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 3;
    bench.extended(key::kRight);
    bench.extended(key::kRight);
    // Right adds 15, from 0 to 15 and 30; this third press finds no further column. Up then gives
    // 29, which is PF30.
    bench.extended(key::kRight);
    bench.extended(key::kUp);
    bench.keys("\r");
    EXPECT_EQ(file_chooser(e, "P*.STR", 0), 29) << "Up from the first row goes to the foot of the column before";
    EXPECT_EQ(e.edit_buffer, "F30");
}

}  // namespace
}  // namespace glyph::editor
