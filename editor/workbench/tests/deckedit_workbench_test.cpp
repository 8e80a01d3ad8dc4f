// The editor from start to end with its workbenches: load a file pair, edit a key in the keyboard
// picture, quit with transfer and save, and look at the keyboard's memory and the files left.
#include "editor/shell/tests/editor_fixture.h"
#include "loaders/layouts.h"

#include "device/glyph_deck.h"
#include "pc/dos/dos_files.h"
#include "pc/testing/small_disk.h"

#include <iostream>
#include <optional>

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;

TEST(DeckeditWorkbenches, LoadEditTransferAndSave) {
    testing::BenchConfig config;
    config.model = 'a';
    Bench bench(config);
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    for (auto const* name : {"PSAMPLEA.STR", "PSAMPLEA.LCD"}) {
        bench.write_file(name, read_binary(testing::data_dir() / "samples" / name));
    }
    bench.keys("l");   // main menu: load a string and pictogram file
    bench.keys("\r");  // the only string file
    bench.pause(10 * kSecond);
    bench.keys("b");  // edit in the keyboard picture (sends the pictograms first)
    bench.pause(120 * kSecond);
    bench.extended(0x3B);  // F1 on the start key, level 2
    bench.pause(30 * kSecond);
    bench.keys("hey");
    bench.keys("\x1b");
    bench.pause(30 * kSecond);
    bench.keys("\x1b");  // leave the picture
    bench.pause(60 * kSecond);
    bench.keys("e");
    bench.keys("p");
    bench.keys("\r");  // transfer: yes
    bench.pause(120 * kSecond);
    bench.keys("\r");                       // save: yes
    bench.keys("\b\b\b\b\b\b\bNEWNAME\r");  // the loaded name SAMPLEA is offered: erase it for a new one
    bench.pause(10 * kSecond);
    bench.end();
    EXPECT_EQ(bench.run({}), 0) << testing::screen_dump(bench.pc());

    // Each level's keys in key order, the edited key on level 2.
    EXPECT_EQ(read_binary(bench.dir() / "PNEWNAME.STR"),
              "0 0 RX1\r\n0 30 a\r\n0 104 Mit freundlichen Gruessen\r\n"
              "0 105 Glyph-Deck-Werkstatt, Hauptstrasse 1, 12345 Musterstadt\r\n0 106 dir /w^028\r\n"
              "1 104 MIT FREUNDLICHEN GRUESSEN\r\n1 105 With kind regards\r\n"
              "2 35 hey\r\n2 104 Level 2: cd \\^028\r\n2 106 echo level 2^028\r\n"
              "3 30 A\r\n3 104 Level 3: exit^028\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "PNEWNAME.LCD").substr(0, 18), "0 0 0 RX1         ");
    EXPECT_TRUE(std::filesystem::exists(bench.dir() / "PNEWNAME.CHR"));

    auto const& memory = bench.keyboard().memory();
    ASSERT_TRUE(memory.strings.count({2, 35}));
    EXPECT_EQ(memory.strings.at({2, 35}), loaders::translate_text("hey", 1, loaders::Loader::Deckmime));
    EXPECT_TRUE(memory.strings.count({0, 104})) << "the loaded strings went to the keyboard too";
    EXPECT_TRUE(memory.strings.count({1, 104}));
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt_2.tmp")) << "the work files are gone";
}

// The user's sequence of the fault report, from the main menu: item 5, F1, sixteen letters, F4, Enter, l,
// Up, Right 17 times, X, Y, ESC. Both characters are kept.
TEST(DeckeditWorkbenches, RightOverAKeyCodeAtTheLineEndThenTwoCharacters) {
    testing::BenchConfig config;
    config.model = 'a';
    Bench bench(config);
    bench.keys("5");  // start anew in the keyboard picture
    bench.pause(60 * kSecond);
    bench.extended(0x3B);  // F1 on key 35, level 2
    bench.pause(30 * kSecond);
    bench.keys("abcdefghijklmnop");
    bench.extended(0x3E);  // F4
    bench.keys("\r");
    bench.keys("l");
    bench.extended(0x48);  // Up
    for (int i = 0; i < 17; ++i) bench.extended(0x4D);
    bench.keys("XY\x1b");
    bench.pause(30 * kSecond);
    bench.keys("\x1b");  // leave the picture
    bench.pause(60 * kSecond);
    bench.quit_saving_as("OUT");
    EXPECT_EQ(bench.run({}), 0) << testing::screen_dump(bench.pc());
    EXPECT_EQ(read_binary(bench.dir() / "POUT.STR"), "0 0 RX1\r\n2 35 abcdefghijklmnop^028XY\r\n");
}

// A full disk from start to end, as a filled tmpfs over the editor's folder and as the DOS layer's space
// limit: the string typed for a key survives its failed work-file write (it is there when the key is
// opened again, and the transfer sends it), the save as NEWNAME fails with message 9 and writes nothing,
// and the editor does not end as if it had saved.
TEST(DeckeditWorkbenches, OnAFullDiskTheEditStaysAndTheSaveSaysItFailed) {
    for (bool const tmpfs : {false, true}) {
        SCOPED_TRACE(tmpfs ? "a full tmpfs" : "the space limit");
        testing::BenchConfig config = testing::without_data_files();
        config.model = 'a';
        Bench bench(config);
        std::optional<glyph::testkit::SmallDisk> disk;
        if (tmpfs) {
            disk.emplace(bench.dir(), 256 * 1024);
            if (!disk->mounted()) {
                std::cout << "[ SKIPPED  ] the tmpfs case: " << disk->why() << "\n";
                continue;
            }
        }
        for (auto const& entry : std::filesystem::directory_iterator(testing::data_dir())) {
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), bench.dir() / entry.path().filename());
        }
        if (tmpfs) {
            ASSERT_TRUE(disk->fill());
        } else {
            bench.files().set_space_limit(0);
        }
        bench.keys("5");  // start anew in the keyboard picture
        bench.pause(60 * kSecond);
        bench.extended(0x3B);  // F1 on key 35, level 2
        bench.pause(30 * kSecond);
        bench.keys("hey\x1b");
        bench.pause(30 * kSecond);
        bench.extended(0x3B);  // the same key again: its string is there
        bench.pause(30 * kSecond);
        bench.keys("!\x1b");  // typed over the first character
        bench.pause(30 * kSecond);
        bench.keys("\x1b");  // leave the picture
        bench.pause(60 * kSecond);
        bench.keys("e");
        bench.keys("p");
        bench.keys("\r");  // transfer: yes
        bench.pause(120 * kSecond);
        bench.keys("\r");  // save: yes
        bench.keys("NEWNAME\r");
        bench.pause(10 * kSecond);
        bench.end();
        EXPECT_EQ(bench.run({}), 1) << "the end of the keys in the exit menu, not a saved end\n"
                                    << testing::screen_dump(bench.pc());

        auto const& memory = bench.keyboard().memory();
        ASSERT_TRUE(memory.strings.count({2, 35}));
        EXPECT_EQ(memory.strings.at({2, 35}), loaders::translate_text("!ey", 1, loaders::Loader::Deckmime));
        for (auto const& entry : std::filesystem::directory_iterator(bench.dir())) {
            std::string const name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("PNEWNAME") || name.starts_with(".glyph") || name.find(".tmp-") != name.npos)
                << name;
            if (name.starts_with("pdkt")) EXPECT_GT(entry.file_size(), 0u) << name << ": no 0-byte work file";
        }
    }
}

}  // namespace
}  // namespace glyph::editor
