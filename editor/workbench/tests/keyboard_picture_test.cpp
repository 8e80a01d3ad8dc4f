// The keyboard picture: walking the keys, levels, and the editors it opens, in a whole editor run.
#include "editor/workbench/keyboard_picture.h"

#include "editor/shell/key_table.h"
#include "editor/shell/tests/editor_fixture.h"
#include "loaders/layouts.h"

#include "device/glyph_deck.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::BenchConfig;
using Bytes = std::vector<std::uint8_t>;

BenchConfig board_one() {
    BenchConfig c;
    c.model = 'a';
    return c;
}

std::ptrdiff_t find(std::vector<Bytes> const& trace, Bytes const& b, std::ptrdiff_t from = 0) {
    auto const it = std::find(trace.begin() + from, trace.end(), b);
    return it == trace.end() ? -1 : it - trace.begin();
}

TEST(KeyboardPicture, LevelKeysAndAStringEditedOnTheWay) {
    Bench bench(board_one());
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    int const right_of_start = standard_key_table().keys[35].right;
    ASSERT_GT(right_of_start, 0);
    bench.keys("n");            // main menu: start anew in the keyboard picture
    bench.pause(60 * kSecond);  // the picture loads the keyboard's legends first
    bench.extended(0x3D);       // F3: level 2 to 3
    bench.extended(0x3D);       // F3: level 3 wraps to 0
    bench.extended(0x4D);       // Right
    bench.extended(0x3B);       // F1: the string editor
    bench.pause(30 * kSecond);
    bench.keys("hi");
    bench.keys("\x1b");
    bench.pause(30 * kSecond);
    bench.keys("\x1b");  // leave the picture
    bench.pause(60 * kSecond);
    bench.keys("e");
    bench.keys("p");
    bench.keys("\r");  // transfer the work: yes
    bench.pause(60 * kSecond);
    bench.keys("n\r");  // save: no
    EXPECT_EQ(bench.run({}), 0) << testing::screen_dump(bench.pc());

    auto const trace = bench.trace();
    auto const to_three = find(trace, {0x1B, 0x43, 0x41, 110 + 1});
    ASSERT_GE(to_three, 0) << "F3 from level 2 presses the level-3 key";
    auto const select_three = find(trace, {0x1B, 0x43, 0x43, 111}, to_three);
    ASSERT_GE(select_three, 0);
    EXPECT_GE(find(trace, {0x1B, 0x43, 0x41, 108}, select_three), 0) << "then the level-0 key";

    auto const& strings = bench.keyboard().memory().strings;
    auto const it = strings.find({0, static_cast<std::uint8_t>(right_of_start)});
    ASSERT_NE(it, strings.end()) << "the edited string was transferred on quitting";
    EXPECT_EQ(it->second, loaders::translate_text("hi", 1, loaders::Loader::Deckmime));
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt_0.tmp")) << "work files deleted at the end";
}

TEST(KeyboardPicture, PictogramEditorRefusesAKeyWithoutDisplay) {
    Bench bench(board_one());
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    auto const table = standard_key_table();
    // Walk left from the start key until a key without a display.
    int k = 35, lefts = 0;
    while (table.keys[static_cast<std::size_t>(k)].lcd_type != 0 &&
           table.keys[static_cast<std::size_t>(k)].left > 0) {
        k = table.keys[static_cast<std::size_t>(k)].left;
        ++lefts;
    }
    if (table.keys[static_cast<std::size_t>(k)].lcd_type != 0) GTEST_SKIP() << "every key left of 35 has a display";
    bench.keys("n");
    bench.pause(60 * kSecond);
    for (int i = 0; i < lefts; ++i) bench.extended(0x4B);
    bench.extended(0x3C);  // F2
    bench.pause(30 * kSecond);
    bench.keys("\r");
    bench.keys("\x1b");
    bench.pause(60 * kSecond);
    bench.keys("e");
    bench.keys("p");
    bench.end();
    bench.run({});
    auto const trace = bench.trace();
    for (auto const& b : trace) {
        ASSERT_FALSE(b.size() > 2 && b[0] == 0x1B && b[1] == 0x49 && b[2] == k) << "no pictogram for key " << k;
    }
}

std::uint8_t mirrored(std::uint8_t v) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r = static_cast<std::uint8_t>(r | (0x80 >> i));
    return r;
}

// The data bytes of a record of a shipped character-set file, by code.
Bytes shipped_record(std::string const& file, int code) {
    std::string const data = testing::read_binary(testing::data_dir() / file);
    std::size_t at = 6;
    while (at < data.size()) {
        int plane = 0, c = 0, kind = 0, length = 0;
        if (std::sscanf(data.c_str() + at, "%d %d %d %n", &plane, &c, &kind, &length) < 3) break;
        std::size_t const n = kind == 2 ? 20 : 12;
        at += static_cast<std::size_t>(length);
        if (c == code)
            return Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return {};
}

// Entering the picture gives the keyboard's function keys the editor's legends (plane 8) and the cursor
// keys their arrows (plane 10), and switches those keys to them; leaving switches them back and puts the
// normal character set into plane 8 again.
TEST(KeyboardPicture, TheKeyboardShowsTheEditorsLegendsWhileThePictureIsOpen) {
    struct Case {
        char model;
        int f1_key;
        char const* legends;
        char const* normal_set;
    };
    Case const cases[] = {
        {'a', 116, "Pglyset0.chr", "Pglyset5.chr"},
        {'7', 94, "Pglyset0.chr", "Pglyset1.chr"},
        {'f', 116, "Pglyset0.chr", "Pglyset5.chr"},
        {'k', 104, "Pglyset8.chr", "Pglyset7.chr"},
    };
    for (auto const& c : cases) {
        BenchConfig config;
        config.model = c.model;
        Bench bench(config);
        auto const f1 = static_cast<std::uint8_t>(c.f1_key);
        std::vector<device::Memory> waits;
        bench.pc().set_before_wait([&] { waits.push_back(bench.keyboard().memory()); });
        bench.keys("n");
        bench.pause(60 * kSecond);
        bench.keys("\x1b");  // leave the picture
        bench.pause(60 * kSecond);
        bench.keys("e");
        bench.keys("p");
        bench.end();
        EXPECT_EQ(bench.run({}), 0) << c.model;

        Bytes legend = shipped_record(c.legends, c.f1_key);
        ASSERT_EQ(legend.size(), 20u) << c.legends;
        for (auto& b : legend) b = mirrored(b);  // wide bitmaps go out with bit 0 on top
        Bytes const arrow = shipped_record("Pglyset4.chr", 71);
        ASSERT_EQ(arrow.size(), 12u);
        bool shown = false;
        for (auto const& m : waits) {
            auto const it = m.bitmaps.find({8, f1});
            auto const up = m.bitmaps.find({10, 71});
            auto const assigned = m.assignments.find({0, f1});
            if (it != m.bitmaps.end() && it->second == legend && up != m.bitmaps.end() && up->second == arrow &&
                assigned != m.assignments.end() && assigned->second == std::array<std::uint8_t, 2>{38, 128})
                shown = true;
        }
        EXPECT_TRUE(shown) << "model " << c.model << ": F1's display shows the picture's legend while it is open";

        auto const& after = bench.keyboard().memory();
        ASSERT_TRUE(after.assignments.count({0, f1})) << c.model;
        EXPECT_EQ(after.assignments.at({0, f1}), (std::array<std::uint8_t, 2>{130, 128})) << c.model;
        ASSERT_TRUE(after.assignments.count({0, 71})) << c.model;
        EXPECT_EQ(after.assignments.at({0, 71}), (std::array<std::uint8_t, 2>{130, 128})) << c.model;
        ASSERT_TRUE(after.bitmaps.count({8, f1})) << c.model;
        EXPECT_EQ(after.bitmaps.at({8, f1}), shipped_record(c.normal_set, c.f1_key)) << "model " << c.model;
    }
}

// Del empties the current key (after a yes), F9 copies the current level onto another (after the
// target is named); both go into the work files only, so a save holds them and the keyboard does not.
TEST(KeyboardPicture, ClearAKeyAndCopyALevel) {
    Bench bench(board_one());
    int const right = standard_key_table().keys[35].right;
    ASSERT_GT(right, 0);
    bench.keys("n");  // start anew in the picture: level 2, key 35
    bench.pause(60 * kSecond);
    bench.extended(0x3B);  // F1
    bench.pause(30 * kSecond);
    bench.keys("hey\x1b");
    bench.pause(30 * kSecond);
    bench.extended(0x4D);  // Right
    bench.extended(0x3B);
    bench.pause(30 * kSecond);
    bench.keys("you\x1b");
    bench.pause(30 * kSecond);
    bench.extended(0x43);  // F9: copy level 2 ...
    bench.keys("0\r");     // ... onto level 0
    bench.extended(0x53);  // Del on the right-hand key
    bench.keys("\r");      // the question starts on N: kept
    bench.extended(0x4B);  // Left: key 35
    bench.extended(0x53);  // Del
    bench.keys("j\r");     // yes: emptied
    bench.keys("\x1b");    // leave the picture
    bench.pause(60 * kSecond);
    bench.quit_saving_as("OUT");
    EXPECT_EQ(bench.run({}), 0) << testing::screen_dump(bench.pc());
    std::string const r = std::to_string(right);
    EXPECT_EQ(testing::read_binary(bench.dir() / "POUT.STR"),
              "0 0 RX1\r\n0 35 hey\r\n0 " + r + " you\r\n2 " + r + " you\r\n");
    auto const& strings = bench.keyboard().memory().strings;
    EXPECT_FALSE(strings.count({0, 35}) || strings.count({2, 35}) ||
                 strings.count({2, static_cast<std::uint8_t>(right)}))
        << "nothing went to the keyboard";
}

TEST(KeyboardPicture, LevelKeysOfBoardTypeFour) {
    Bench bench;  // model k: board type 4, level keys 120 to 123
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    bench.keys("n");
    bench.pause(60 * kSecond);
    bench.extended(0x42);  // F8: level 3
    bench.extended(0x40);  // F6: level 1
    bench.keys("\x1b");
    bench.pause(60 * kSecond);
    bench.keys("e");
    bench.keys("p");
    bench.end();
    bench.run({});
    auto const trace = bench.trace();
    auto const to_three = find(trace, {0x1B, 0x43, 0x41, 0x7B});
    ASSERT_GE(to_three, 0);
    auto const from_three = find(trace, {0x1B, 0x43, 0x43, 0x7B}, to_three);
    ASSERT_GE(from_three, 0);
    auto const to_one = find(trace, {0x1B, 0x43, 0x41, 0x79}, from_three);
    EXPECT_GE(to_one, 0);
    EXPECT_GE(find(trace, {0x1B, 0x43, 0x43, 0x79}, to_one), 0) << "leaving selects the level key again";
}

}  // namespace
}  // namespace glyph::editor
