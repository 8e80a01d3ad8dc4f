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
    if (table.keys[static_cast<std::size_t>(k)].lcd_type != 0)
        GTEST_SKIP() << "every key left of 35 has a display";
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
        ASSERT_FALSE(b.size() > 2 && b[0] == 0x1B && b[1] == 0x49 && b[2] == k)
            << "no pictogram for key " << k;
    }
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
