// The key table's start-up adaptation to the model, board type, layout and all-keys flag.
#include "editor/shell/key_table.h"

#include "editor/shell/tests/editor_fixture.h"

#include "device/key_table.h"
#include "device/state_file.h"
#include "editor/shell/deckedit.h"

namespace glyph::editor {
namespace {

using testing::Bench;

// Checks how the key table is adapted to model letter, board type, layout and the all-keys flag:
// names, box positions, neighbours, erased segments and displays. set_up() writes the four values
// into the editor's state, runs setup_key_table and returns a reference to the table held by that
// editor, so the Bench must outlive the reference. Each adaptation gets a Bench of its own and so
// does not start from a table that an earlier one has changed.
KeyTable const& set_up(Editor& e, char letter, int board, int layout, bool all_keys = false) {
    e.state.identification_letter = letter;
    e.state.board_type = board;
    e.state.layout_number = layout;
    e.state.all_keys = all_keys;
    setup_key_table(e);
    return e.key_table;
}

TEST(KeyTable, BoardTypeTwoKeepsTheStandardPicture) {
    Bench bench;
    auto const& t = set_up(bench.editor(), '7', 2, 1);
    EXPECT_EQ(t.keys[94].name, "F 1");
    EXPECT_EQ(t.keys[94].x1, 2);
    EXPECT_EQ(t.keys[103].x2, 12);
    EXPECT_EQ(t.keys[104].name, "PF 1");
    EXPECT_EQ(t.keys[127].name, "PF24");
    EXPECT_EQ(t.keys[1].label_width, 2) << "ESC in a box of width 3 shows as ES";
    // The erased line lies in column 53, rows 15 to 17; board type 1 has the same rows at column
    // 45.
    EXPECT_EQ(t.erase_segments[0], (EraseSegment{53, 15, 53, 17}));
}

TEST(KeyTable, BoardTypeOneUsesTheAlternativeGeometry) {
    Bench bench;
    auto const& t = set_up(bench.editor(), 'a', 1, 1);
    EXPECT_EQ(t.keys[1].x1, 5);
    EXPECT_EQ(t.keys[61].x1, 50);
    EXPECT_EQ(t.keys[76].x1, 61);
    EXPECT_EQ(t.keys[94].x1, 0);
    EXPECT_EQ(t.keys[94].label_width, 0);
    EXPECT_EQ(t.keys[104].name, "PF13") << "the programmable rows change places";
    EXPECT_EQ(t.keys[116].name, "PF 1");
    EXPECT_EQ(t.keys[1].left, -1);
    // The links agree in both directions: up from key 1 leads to 104, and down from 104 leads back
    // to 1.
    EXPECT_EQ(t.keys[1].up, 104);
    EXPECT_EQ(t.keys[30].down, 43);
    EXPECT_EQ(t.keys[54].up, 41);
    EXPECT_EQ(t.keys[104].down, 1);
    EXPECT_EQ(t.keys[115].down, 78);
    EXPECT_EQ(t.erase_segments[0], (EraseSegment{45, 15, 45, 17}));
}

TEST(KeyTable, BoardTypeFourNamesItsBlocks) {
    Bench bench;
    auto const& t = set_up(bench.editor(), 'k', 4, 4);
    EXPECT_EQ(t.keys[94].name, "MF25");
    EXPECT_EQ(t.keys[103].name, "MF34");
    EXPECT_EQ(t.keys[104].name, "F1");
    EXPECT_EQ(t.keys[115].name, "F12");
    EXPECT_EQ(t.keys[116].name, "MF13");
    EXPECT_EQ(t.keys[77].name, "^ ") << "gr keeps the label name";
    EXPECT_EQ(t.keys[12].name, "\xE1");
    EXPECT_EQ(t.keys[43].name, "<");

    Bench compact;
    // Same board type, other model letter: the row from key 104 still starts with F1, but the
    // block at key 94 is gone.
    auto const& c = set_up(compact.editor(), 'o', 4, 1);
    EXPECT_EQ(c.keys[94].x1, 0) << "no left block";
    EXPECT_EQ(c.keys[104].name, "F1");
    EXPECT_EQ(c.keys[127].name, "MF24");
    EXPECT_EQ(c.keys[61].name, "PT");
}

TEST(KeyTable, LayoutFixUps) {
    struct Case {
        int layout;
        std::string key43, key77;
    };
    // Key 43 changes for layouts 3, 4 and 8, key 77 only for 3 and 4; layout 8 shows that the two
    // are set independently.
    Case const cases[] = {{1, "\\", "`"}, {2, "\\", "`"}, {3, "<", "\xFD"}, {4, "<", "Z"}, {8, "<", "`"}};
    for (auto const& c : cases) {
        Bench bench;
        auto const& t = set_up(bench.editor(), '7', 2, c.layout);
        EXPECT_EQ(t.keys[43].name, c.key43) << "layout " << c.layout;
        EXPECT_EQ(t.keys[77].name, c.key77) << "layout " << c.layout;
    }
}

TEST(KeyTable, DisplaysFollowTheModelUnlessAllKeys) {
    struct Case {
        char letter;
        int board;
        int first_off, last_off;  // a stretch of keys without display
        int still_on;             // a key that keeps its display
    };
    // For 'b', keys 61 to 103 must have no display while key 1 keeps its own; 'p' is tested the
    // other way round, with 1 to 60 off and 61 on.
    Case const cases[] = {{'b', 1, 61, 103, 1},  {'p', 4, 1, 60, 61},  {'c', 1, 1, 103, 104},
                          {'d', 1, 116, 127, 1}, {'l', 1, 1, 93, 104}, {'m', 1, 76, 93, 61}};
    for (auto const& c : cases) {
        Bench bench;
        auto const& t = set_up(bench.editor(), c.letter, c.board, 1);
        for (int k = c.first_off; k <= c.last_off; ++k) EXPECT_EQ(t.keys[k].lcd_type, 0) << c.letter << " key " << k;
        EXPECT_NE(t.keys[c.still_on].lcd_type, 0) << c.letter;

        Bench all;
        auto const& a = set_up(all.editor(), c.letter, c.board, 1, true);
        // Compared with the standard table and not just with zero, so the flag must leave the
        // original display type in place.
        EXPECT_EQ(a.keys[c.first_off].lcd_type, standard_key_table().keys[c.first_off].lcd_type) << c.letter;
    }
}

// Every key of the keyboard of model `letter` as the editor names, places and draws it when started
// with the layout word `word` ("deckedit gr"), against the keyboard's tools (deckemu show, --json,
// watch, render; deckpict's captions) under GLYPHDECK_PC_LAYOUT=word: the same name (its trailing
// blanks dropped), the same box, a display only where the editor's picture has the key. The failure
// names the model, the layout word and the first key they disagree on.
::testing::AssertionResult tools_name_as_the_editor(Editor& e, char letter, std::string const& word) {
    auto failure = [&] { return ::testing::AssertionFailure() << "model " << letter << ", layout " << word << ": "; };
    if (!parse_command_line(e.state, {word})) return failure() << "deckedit does not take the layout word";
    std::string error;
    auto layout = device::pc_layout_from_settings(
        [&](char const* name) -> std::optional<std::string> {
            if (std::string_view(name) == "GLYPHDECK_PC_LAYOUT") return word;
            return std::nullopt;
        },
        error);
    if (!layout) return failure() << error;
    if (static_cast<int>(*layout) != e.state.layout_number)
        return failure() << "the editor takes layout " << e.state.layout_number << ", the tools "
                         << static_cast<int>(*layout);
    auto const& t = set_up(e, letter, device::board_type(letter), e.state.layout_number);
    for (int k = 1; k < kKeyCount; ++k) {
        auto const& key = t.keys[k];
        auto const key_number = static_cast<std::uint8_t>(k);
        auto place = device::key_place(letter, key_number, *layout);
        std::string name = key.name;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (place.legend != name)
            return failure() << "key " << k << " is \"" << name << "\" in the editor, \"" << place.legend
                             << "\" in the tools";
        if ((std::array<int, 4>{place.x1, place.y1, place.x2, place.y2}) !=
            (std::array<int, 4>{key.x1, key.y1, key.x2, key.y2}))
            return failure() << "key " << k << " has another box";
        int const display = key.x2 != 0 ? key.lcd_type : 0;
        if (device::display_type(letter, key_number) != display)
            return failure() << "key " << k << " has display " << display << " in the editor, "
                             << device::display_type(letter, key_number) << " in the tools";
    }
    return ::testing::AssertionSuccess();
}

TEST(KeyTable, TheKeyboardsToolsNameAndPlaceEveryKeyAsTheEditorDoes) {
    Bench bench;
    for (char letter : std::string_view("0123456789abcdefghijklmnopv#")) {
        if (device::board_type(letter) == 0) continue;  // no model the editor takes
        // Each layout word as the editor's command line and GLYPHDECK_PC_LAYOUT take it.
        for (std::string word : {"us", "uk", "fr", "gr", "it", "sp", "sf", "sg", "US", "GR", "SG"})
            EXPECT_TRUE(tools_name_as_the_editor(bench.editor(), letter, word));
    }
    // Names the two used to disagree on: on the default model a (board type 1) the upper row is PF 1..
    // PF12 (F1..F12), the lower PF13..PF24, and there is no F 1..F10 block; the national names of the
    // main block, and the keys the layouts rename outside it.
    struct Case {
        char letter;
        pc::Country layout;
        int key;
        std::string legend;
    } const cases[] = {
        {'a', pc::Country::Us, 119, "PF 4"}, {'a', pc::Country::Us, 104, "PF13"}, {'k', pc::Country::Us, 104, "F1"},
        {'k', pc::Country::Us, 94, "MF25"},  {'a', pc::Country::Gr, 26, "\x81"},  {'a', pc::Country::Gr, 44, "Y"},
        {'a', pc::Country::Gr, 43, "<"},     {'7', pc::Country::Fr, 77, "\xFD"},  {'k', pc::Country::Gr, 77, "^"},
        {'f', pc::Country::Sg, 41, "$"},     {'a', pc::Country::It, 13, ""},      {'k', pc::Country::Uk, 41, "#"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(device::key_place(c.letter, static_cast<std::uint8_t>(c.key), c.layout).legend, c.legend)
            << "model " << c.letter << ", layout " << pc::country_word(c.layout) << ", key " << c.key;
    EXPECT_EQ(device::key_place('a', 94, pc::Country::Us).x2, 0);
}

}  // namespace
}  // namespace glyph::editor
