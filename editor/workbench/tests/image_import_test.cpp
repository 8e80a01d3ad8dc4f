// The pictogram editor's Ctrl-O: an image file of the editor's directory as the key's picture, shown on
// the keyboard at once and taken back by undo; a file that is no image changes nothing.
#include "editor/workbench/image_import.h"

#include "editor/shell/key_table.h"
#include "editor/shell/screen.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/pictogram_editor.h"
#include "editor/workbench/work_files.h"

#include "device/glyph_deck.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;
using testing::screen_dump;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::string>;  // '#' dark, '.' light

constexpr char kCtrlO[] = "\x0f";
constexpr char kCtrlZ[] = "\x1a";
constexpr char kCtrlY[] = "\x19";
constexpr std::uint8_t kMarker = 7;  // a cell value no key command writes: cells outside the used area

std::string pict_fixture(std::string const& name) {
    return read_binary(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "pict" / "tests" / name);
}

// 4 x 4 pixels, a staircase rising to the right (P1 samples run together).
std::string const kStairs = "P1\n# stairs\n4 4\n1000\n1100\n1110\n1111\n";

Editor& prepared(Bench& bench, int lcd_type) {
    Editor& e = bench.prepared_for_files(1);
    e.key_table = standard_key_table();
    e.state.current_level = 1;
    e.screen.mask_number = 11;
    for (int k = 1; k < kKeyCount; ++k) {
        if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == lcd_type) {
            e.state.current_key = k;
            break;
        }
    }
    // The used area light, the cells outside it marked.
    int const columns = lcd_type == 1 ? 8 : 20, rows = lcd_type == 1 ? 12 : 8;
    for (int r = 0; r < kMatrixRows; ++r)
        for (int c = 0; c < kMatrixColumns; ++c)
            e.pictogram_matrix[static_cast<std::size_t>(r * 20 + c)] = r < rows && c < columns ? 0 : kMarker;
    return e;
}

void run_workbench(Bench& bench) {
    bench.run_routine([](Editor& e) { return pictogram_workbench(e); });
}

Rows used_area(Editor const& e, int columns, int rows) {
    Rows out;
    for (int r = 0; r < rows; ++r) {
        std::string row;
        for (int c = 0; c < columns; ++c) row += e.pictogram_matrix[static_cast<std::size_t>(r * 20 + c)] ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

bool outside_kept(Editor const& e, int columns, int rows) {
    for (int r = 0; r < kMatrixRows; ++r)
        for (int c = 0; c < kMatrixColumns; ++c)
            if ((r >= rows || c >= columns) && e.pictogram_matrix[static_cast<std::size_t>(r * 20 + c)] != kMarker)
                return false;
    return true;
}

// The picture as the keyboard takes it: 12 row bytes (bit 7 left) or 20 column bytes (bit 0 on top).
Bytes wire_bytes(Rows const& rows) {
    Bytes out;
    if (rows.size() == 12) {
        for (auto const& row : rows) {
            std::uint8_t v = 0;
            for (int c = 0; c < 8; ++c)
                if (row[static_cast<std::size_t>(c)] == '#') v |= static_cast<std::uint8_t>(0x80 >> c);
            out.push_back(v);
        }
    } else {
        for (int c = 0; c < 20; ++c) {
            std::uint8_t v = 0;
            for (int r = 0; r < 8; ++r)
                if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#')
                    v |= static_cast<std::uint8_t>(1 << r);
            out.push_back(v);
        }
    }
    return out;
}

// The pictures sent to the key (1B 49 key level data), in order, up to the leave sequence's own (the
// last before its 88 37 05), which is left out.
std::vector<Bytes> shown_while_editing(Bench& bench, int key) {
    std::vector<Bytes> shown;
    for (auto const& b : bench.trace()) {
        if (b == Bytes{0x1B, 0x43, 0x88, 0x37, 0x05}) {
            if (!shown.empty()) shown.pop_back();
            break;
        }
        if (b.size() > 4 && b[0] == 0x1B && b[1] == 0x49 && b[2] == key) shown.emplace_back(b.begin() + 4, b.end());
    }
    return shown;
}

Rows checkerboard() {
    Rows rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 8; ++x) row += ((x / 2) + (y / 2)) % 2 == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Each image scaled down to the display with its aspect kept (or, when it fits, as it is), padded light.
TEST(ImageImport, CtrlOPutsTheImageOnANarrowOrWideKey) {
    std::string const light20(20, '.');
    struct Case {
        char const* name;
        int lcd_type;
        char const* file;
        std::string bytes;
        Rows expected;
    };
    Case const cases[] = {
        // 8 x 12 already: the checkerboard of 2 x 2 squares as it is.
        {"PNG on a narrow key", 1, "checker.png", pict_fixture("checker.png"), checkerboard()},
        // 40 x 8, left half black, right half transparent: halved to 20 x 4, centred in rows 2 to 5.
        {"PNG with alpha on a wide key",
         2,
         "HALVES.PNG",
         pict_fixture("halves_rgba.png"),
         {light20, light20, "##########..........", "##########..........", "##########..........",
          "##########..........", light20, light20}},
        // 4 x 4 fits as it is: pixel for pixel, centred in rows 4 to 7 of the narrow display ...
        {"netpbm on a narrow key",
         1,
         "stairs.pbm",
         kStairs,
         {"........", "........", "........", "........", "..#.....", "..##....", "..###...", "..####..", "........",
          "........", "........", "........"}},
        // ... and in columns 8 to 11, rows 2 to 5 of the wide one.
        {"netpbm on a wide key",
         2,
         "STAIRS.PBM",
         kStairs,
         {light20, light20, "........#...........", "........##..........", "........###.........",
          "........####........", light20, light20}},
    };
    for (auto const& c : cases) {
        Bench bench;
        if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
        Editor& e = prepared(bench, c.lcd_type);
        int const key = e.state.current_key;
        int const columns = c.lcd_type == 1 ? 8 : 20, rows = c.lcd_type == 1 ? 12 : 8;
        bench.write_file(c.file, c.bytes);
        bench.keys(kCtrlO);
        bench.keys("\r");  // the only image listed
        bench.keys("\r");  // taken with the options it starts with
        bench.keys("\x1b");
        run_workbench(bench);

        EXPECT_EQ(used_area(e, columns, rows), c.expected) << c.name;
        EXPECT_TRUE(outside_kept(e, columns, rows)) << c.name << ": cells outside the used area";
        // On the key's display at once, before the editor is left, and kept there.
        auto const shown = shown_while_editing(bench, key);
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_EQ(shown.back(), wire_bytes(c.expected)) << c.name;
        EXPECT_EQ(bench.keyboard().memory().bitmaps.at({1, static_cast<std::uint8_t>(key)}), wire_bytes(c.expected))
            << c.name;
    }
}

// Undo takes the import back as one step, on the keyboard too; redo brings it again.
TEST(ImageImport, UndoTakesTheImportBack) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = prepared(bench, 1);
    int const key = e.state.current_key;
    bench.write_file("CHECKER.PNG", pict_fixture("checker.png"));
    bench.extended(key::kRight);
    bench.extended(key::kIns);  // (1, 0) on, the picture before the import
    bench.keys(kCtrlO);
    bench.keys("\r");
    bench.keys("\r");
    bench.keys(kCtrlZ);
    bench.keys("\x1b");
    run_workbench(bench);

    Rows before(12, "........");
    before[0] = ".#......";
    EXPECT_EQ(used_area(e, 8, 12), before);
    auto const shown = shown_while_editing(bench, key);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], wire_bytes(checkerboard())) << "the import, shown at once";
    EXPECT_EQ(shown.back(), wire_bytes(before)) << "the undo, shown at once";
    EXPECT_EQ(read_binary(bench.dir() / "pdkt1.tmp"),
              testing::picto_record(1, key, 1, std::string("\x40", 1) + std::string(11, '\0')));

    // Redo after the undo gives the imported picture again.
    Bench again;
    Editor& f = prepared(again, 1);
    again.write_file("CHECKER.PNG", pict_fixture("checker.png"));
    again.keys(kCtrlO);
    again.keys("\r");
    again.keys("\r");
    again.keys(kCtrlZ);
    again.keys(kCtrlY);
    again.keys("\x1b");
    run_workbench(again);
    EXPECT_EQ(used_area(f, 8, 12), checkerboard());
}

// The list holds the image files only, by their whole names as stored, sorted; Down picks the second.
TEST(ImageImport, TheListShowsImageFilesByTheirWholeNames) {
    Bench bench;
    Editor& e = prepared(bench, 2);
    bench.write_file("b_logo.png", pict_fixture("halves_rgba.png"));
    bench.write_file("A.PBM", kStairs);
    bench.write_file("notes.txt", "P1\n1 1\n1\n");
    std::vector<std::string> screens;
    bench.pc().set_before_wait([&] { screens.push_back(screen_dump(bench.pc())); });
    bench.keys(kCtrlO);
    bench.extended(key::kDown);
    bench.keys("\r");
    bench.keys("\r");
    bench.keys("\x1b");
    run_workbench(bench);

    ASSERT_GE(screens.size(), 2u);
    std::string const& list = screens[1];  // the first wait of the list
    auto const a = list.find(" A.PBM "), b = list.find(" b_logo.png ");
    EXPECT_NE(a, std::string::npos) << list;
    EXPECT_NE(b, std::string::npos) << "the underscore stands as it is\n" << list;
    EXPECT_LT(a, b);
    EXPECT_EQ(list.find("notes.txt"), std::string::npos);
    EXPECT_EQ(list.find("deckedit"), std::string::npos) << "the record and wording files are not listed";
    EXPECT_EQ(used_area(e, 20, 8)[2], "##########..........") << "b_logo.png was imported";
}

// A file that is no image, or no image to list: a message that says which in the message field, and
// nothing changed (no step to undo either: Ctrl-Z then takes back the pixel set before).
TEST(ImageImport, ANonImageGivesAMessageAndChangesNothing) {
    std::string const png = pict_fixture("checker.png");
    struct Case {
        char const* name;
        char const* file;  // nullptr: no image file in the directory
        std::string bytes;
        int message;       // a numbered message, or 0 ...
        ImportText text;   // ... the import's own
    };
    Case const cases[] = {
        {"text named .PNG", "NOTES.PNG", "not an image\n", 0, kImportNotAnImage},
        {"a PNG cut short", "CUT.PNG", png.substr(0, png.size() / 2), 0, kImportDamaged},
        {"a PGM without its raster", "EMPTY.PGM", "P5\n8 12\n255\n", 0, kImportDamaged},
        {"a huge PNG", "HUGE.PNG", pict_fixture("huge.png"), 0, kImportTooLarge},
        {"no image file", nullptr, "", 13, kImportKeys},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = prepared(bench, 1);
        if (c.file) bench.write_file(c.file, c.bytes);
        std::vector<std::string> screens;
        bench.pc().set_before_wait([&] { screens.push_back(screen_dump(bench.pc())); });
        bench.extended(key::kIns);  // (0, 0) on
        bench.keys(kCtrlO);
        if (c.file) bench.keys("\r");
        bench.keys(kCtrlZ);  // takes back the pixel, not the failed import
        bench.keys("\x1b");
        run_workbench(bench);

        std::string shown = (c.message ? message(e, c.message) : e.wording.import_texts[c.text]).substr(3);
        shown.erase(shown.find_last_not_of(' ') + 1);
        bool reported = false;
        for (auto const& s : screens) reported = reported || s.find(testing::readable(shown)) != std::string::npos;
        EXPECT_TRUE(reported) << c.name << ": " << shown;
        EXPECT_EQ(used_area(e, 8, 12), Rows(12, "........")) << c.name;
        EXPECT_TRUE(outside_kept(e, 8, 12)) << c.name;
    }
}

// The options: each key changes the picture in the matrix and on the key's display before it is taken;
// Enter takes the last, ESC puts back the picture before (on the key too). The image: 40 x 8, its
// left half grey 100, its right half grey 200: the automatic threshold (150) splits them. The bench's wording is German.
TEST(ImageImport, TheOptionsShowTheirResultOnTheKeyBeforeItIsTaken) {
    std::string grey = "P5\n40 16\n255\n";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x) grey += static_cast<char>(x < 20 ? 100 : 200);
    std::string const left(10, '#'), right(10, '.');
    std::string const half = left + right, inverted = right + left;
    struct Case {
        char const* name;
        int lcd_type;
        std::string keys;  // after the file is chosen, before Enter
        Rows taken;        // the matrix afterwards
        char const* line;  // the options line shows it
    };
    Case const cases[] = {
        {"as it starts", 2, "", Rows(8, half), "Schwelle 150 (auto)"},
        {"inverted", 2, "i", Rows(8, inverted), "umgekehrt"},
        {"threshold raised above both", 2, "+++++++", Rows(8, std::string(20, '#')), "Schwelle 206"},
        {"lowered, then automatic again", 2, "---a", Rows(8, half), "Schwelle 150 (auto)"},
        {"filled on a narrow key", 1, "F", Rows(12, "####...."), "füllend"},
        {"given up", 2, "i\x1b", Rows(8, std::string(20, '.')), "umgekehrt"},
    };
    for (auto const& c : cases) {
        Bench bench;
        if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
        Editor& e = prepared(bench, c.lcd_type);
        int const key = e.state.current_key;
        int const columns = c.lcd_type == 1 ? 8 : 20, rows = c.lcd_type == 1 ? 12 : 8;
        bench.write_file("GREY.PGM", grey);
        std::vector<std::string> screens;
        bench.pc().set_before_wait([&] { screens.push_back(screen_dump(bench.pc())); });
        bench.keys(kCtrlO);
        bench.keys("\r");
        for (char k : c.keys) bench.keys(std::string(1, k));
        if (c.keys.empty() || c.keys.back() != '\x1b') bench.keys("\r");
        bench.keys("\x1b");
        run_workbench(bench);

        EXPECT_EQ(used_area(e, columns, rows), c.taken) << c.name;
        EXPECT_TRUE(outside_kept(e, columns, rows)) << c.name;
        bool seen = false;
        for (auto const& s : screens) seen = seen || s.find(c.line) != std::string::npos;
        EXPECT_TRUE(seen) << c.name << ": the options line shows " << c.line << "\n" << (screens.size() > 2 ? screens[2] : "");
        // Every step on the key at once: one picture sent for the start and one a key, then the taken one.
        auto const shown = shown_while_editing(bench, key);
        ASSERT_GE(shown.size(), c.keys.size() + 1) << c.name;
        EXPECT_EQ(shown.back(), wire_bytes(c.taken)) << c.name;
        if (!c.keys.empty() && c.keys.back() == '\x1b') {
            Rows preview(8, inverted);
            EXPECT_EQ(shown[shown.size() - 2], wire_bytes(preview)) << c.name << ": the preview before ESC";
        }
    }
}

// A key without a display has no picture to import into: Ctrl-O beeps and lists nothing.
TEST(ImageImport, AKeyWithoutADisplayBeeps) {
    Bench bench;
    Editor& e = prepared(bench, 1);
    for (int k = 1; k < kKeyCount; ++k) {
        if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 0) {
            e.state.current_key = k;
            break;
        }
    }
    bench.write_file("CHECKER.PNG", pict_fixture("checker.png"));
    bench.keys(kCtrlO);
    bench.keys("\x1b");
    int const beeps = bench.pc().beep_count();
    run_workbench(bench);
    EXPECT_GT(bench.pc().beep_count(), beeps);
    EXPECT_TRUE(outside_kept(e, 8, 12));
    EXPECT_EQ(used_area(e, 8, 12), Rows(12, "........")) << "the matrix is untouched";
}

}  // namespace
}  // namespace glyph::editor
