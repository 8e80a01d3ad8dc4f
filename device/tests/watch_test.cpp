// deckemu watch: the screen it draws, and the program in a real terminal (tmux) following the state
// file while other runs replace it.
#include "device/watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/state_file.h"
#include "pc/testing/process.h"

namespace glyph::device {
namespace {

namespace fs = std::filesystem;

std::string joined(std::vector<std::string> const& lines) {
    std::string all;
    for (auto const& l : lines) all += l + "\n";
    return all;
}

Memory keyboard_with_a_pictogram() {
    Memory m = new_keyboard('a', "");
    Bytes wide(20, 0);
    for (int x = 0; x < 20; ++x) wide[static_cast<std::size_t>(x)] = 0xFF;  // all dark
    m.bitmaps[{0, 104}] = wide;
    m.strings[{0, 104}] = {0x23, 0x17};  // "hi"
    return m;
}

TEST(Watch, TheFullScreenShowsKeysDisplaysAndCommands) {
    WatchView view;
    view.key = 104;
    view.colour = false;
    auto lines = watch_screen(keyboard_with_a_pictogram(), view, 100, 30, {"0.01 s at command mode on"});
    ASSERT_EQ(lines.size(), 30u);
    std::string all = joined(lines);
    // Key 104 of board type 1 is PF13, the lower programmable row, as the editor names it.
    EXPECT_NE(all.find("*PF1"), std::string::npos);   // the key that has a pictogram, marked without colour
    EXPECT_NE(all.find("[*PF1"), std::string::npos);  // and selected
    EXPECT_NE(all.find("key 104 PF13"), std::string::npos);
    EXPECT_NE(all.find("\"hi\""), std::string::npos);                    // what it types
    EXPECT_NE(all.find("23 17"), std::string::npos);                     // its key bytes
    EXPECT_NE(all.find("\u2588\u2588\u2588\u2588"), std::string::npos);  // the display large, in half blocks
    EXPECT_NE(all.find("\u28FF\u28FF\u28FF\u28FF"), std::string::npos);  // and in braille in the strip
    EXPECT_NE(all.find("> 0.01 s at command mode on"), std::string::npos);
    EXPECT_EQ(all.find("not shown"), std::string::npos);
}

// The picture has the keys the model has: board type 1 no F 1..F10 block (and its main block starts
// further left), board type 2 has it; the names are the editor's.
TEST(Watch, ThePictureDrawsOnlyTheKeysTheModelHas) {
    WatchView view;
    view.colour = false;
    view.key = 1;
    std::string one = joined(watch_screen(new_keyboard('a', ""), view, 100, 30, {}));
    EXPECT_EQ(one.find("\u2502F 1"), std::string::npos) << one;
    EXPECT_NE(one.find("\u2502PF 4\u2502"), std::string::npos) << one;
    std::string two = joined(watch_screen(new_keyboard('7', ""), view, 100, 30, {}));
    EXPECT_NE(two.find("\u2502F 1"), std::string::npos) << two;
    // Moving left from ESC finds no key on board type 1, the function key F 2 on board type 2.
    EXPECT_EQ(neighbour_key('a', 1, -1, 0), 1);
    EXPECT_EQ(neighbour_key('7', 1, -1, 0), 95);
}

// The picture, the selected key's panel and the strip name the keys as the editor does with the PC
// layout of the view.
TEST(Watch, KeysAreNamedForThePcLayout) {
    Memory m = new_keyboard('a', "");
    m.bitmaps[Slot{0, 26}] = Bytes(12, 0x18);
    WatchView view;
    view.colour = false;
    view.key = 26;
    view.country = pc::Country::Gr;
    std::string gr = joined(watch_screen(m, view, 100, 30, {}));
    EXPECT_NE(gr.find("[*\u00FC]"), std::string::npos) << "key 26 selected, with a pictogram\n" << gr;
    EXPECT_NE(gr.find("key 26 \u00FC"), std::string::npos) << gr;
    EXPECT_NE(gr.find("\u2502\u00F6 \u2502\u00E4 \u2502"), std::string::npos) << "keys 39 and 40\n" << gr;
    view.country = pc::Country::Us;
    std::string us = joined(watch_screen(m, view, 100, 30, {}));
    EXPECT_NE(us.find("key 26 ["), std::string::npos) << us;
    EXPECT_EQ(us.find("\u00FC"), std::string::npos) << us;
}

TEST(Watch, ASmallerTerminalSaysWhatIsLeftOut) {
    WatchView view;
    view.colour = false;
    std::string all = joined(watch_screen(keyboard_with_a_pictogram(), view, 80, 24, {}));
    EXPECT_NE(all.find("not shown (needs 100 x 30): key details, display strip"), std::string::npos) << all;
    EXPECT_NE(joined(watch_screen(keyboard_with_a_pictogram(), view, 60, 10, {}))
                  .find("needs a terminal of at least 79 x 19"),
              std::string::npos);
}

// Without a UTF-8 locale a display takes a row per pixel row: the strip draws the bands that fit whole,
// the commands never overwrite them, and the note names what is left out.
TEST(Watch, AsciiDisplaysAreWholeAndWhatDoesNotFitIsNamed) {
    Memory m = keyboard_with_a_pictogram();  // a wide pictogram, all dark, on key 104
    m.bitmaps[{0, 30}] = Bytes(12, 0xFF);    // and a narrow one
    WatchView view;
    view.colour = false;
    view.utf8 = false;
    view.key = 104;
    std::vector<std::string> log = {"one", "two", "three", "four", "five"};
    auto lines = watch_screen(m, view, 100, 30, log);
    ASSERT_EQ(lines.size(), 30u);
    int dark_rows = 0;
    for (auto const& line : lines) dark_rows += line.rfind("####################", 0) == 0;
    EXPECT_EQ(dark_rows, 8) << joined(lines);  // the wide display's eight rows, none written over
    std::string all = joined(lines);
    EXPECT_NE(all.find("> five"), std::string::npos) << all;
    EXPECT_NE(all.find("not shown (needs 100 x 45): narrow displays, older commands."), std::string::npos) << all;
    // Tall enough, everything shows.
    std::string tall = joined(watch_screen(m, view, 100, 45, log));
    EXPECT_EQ(tall.find("not shown"), std::string::npos) << tall;
    EXPECT_NE(tall.find("> two"), std::string::npos) << tall;
}

// Too small for the picture, the message is wrapped at the terminal's width, never cut.
TEST(Watch, ATooSmallTerminalGetsTheWholeMessage) {
    WatchView view;
    view.colour = false;
    auto lines = watch_screen(keyboard_with_a_pictogram(), view, 70, 18, {});
    std::string words;
    for (auto const& line : lines) {
        EXPECT_LE(line.size(), 70u) << line;
        if (!line.empty()) words += (words.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(
        words,
        "deckemu watch needs a terminal of at least 79 x 19 (100 x 30 shows everything); this one is 70 x 18. q "
        "quits.");
}

TEST(Watch, ArrowsPickTheNeighbouringKey) {
    // PF13 (104) on board type 1: right is PF14, up is PF 1 (116, which sends F1), and back down.
    EXPECT_EQ(neighbour_key('a', 104, 1, 0), 105);
    EXPECT_EQ(neighbour_key('a', 104, 0, -1), 116);
    EXPECT_EQ(neighbour_key('a', 116, 0, 1), 104);
    EXPECT_EQ(neighbour_key('a', 2, -1, 0), 1);
}

using glyph::testkit::shell_output;

// A real terminal running deckemu watch on a state file in a temporary folder.
struct WatchPane {
    glyph::testkit::ProcessDirectory dir;
    fs::path state = dir.path() / "keyboard.state";
    glyph::testkit::TmuxPane pane{"glyphwatch", "LANG=C.UTF-8 NO_COLOR=1 GLYPHDECK_DEVICE=" + state.string() +
                                                    " " DECKEMU_PATH " watch; echo WATCH-ENDED=$?; sleep 600"};
    std::string screen() const { return pane.screen(); }
    void keys(std::string const& k) const { pane.keys(k); }
    bool shows(std::string const& text) const { return pane.shows(text); }
    int run(std::string const& args) const {
        int status = std::system(
            ("GLYPHDECK_DEVICE='" + state.string() + "' '" DECKEMU_PATH "' " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(Watch, FollowsTheStateFileAsProgramsReplaceIt) {
    if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    WatchPane pane;
    ASSERT_TRUE(pane.shows("no keyboard yet")) << pane.screen();
    ASSERT_EQ(pane.run("new"), 0);
    ASSERT_TRUE(pane.shows("no pictograms on level 0")) << pane.screen();
    // The log as a running program appends to it: a last line without its line end is not there yet.
    {
        std::ofstream(log_path(pane.state), std::ios::binary)
            << log_heading(0) << "    1.000000 at command command mode on\n    1.100000 at command string lev";
    }
    EXPECT_TRUE(pane.shows("1.000000 s at command mode on")) << pane.screen();
    EXPECT_EQ(pane.screen().find("1.100000"), std::string::npos) << pane.screen();
    { std::ofstream(log_path(pane.state), std::ios::binary | std::ios::app) << "el 0 key 30: 1 key bytes 30\n"; }
    EXPECT_TRUE(pane.shows("1.100000 s at string level 0 key 30")) << pane.screen();
    // A run that stores a pictogram (here a restore, which replaces the state file as every program does).
    std::string error;
    fs::path backup = pane.dir.path() / "with-picture.backup";
    ASSERT_TRUE(save_state(backup, keyboard_with_a_pictogram(), error));
    ASSERT_EQ(pane.run("restore " + backup.string()), 0);
    EXPECT_TRUE(pane.shows("\u28FF\u28FF\u28FF\u28FF")) << pane.screen();
    EXPECT_TRUE(pane.shows("\"hi\""));
    // A keyboard whose selected key changed (as the editor selects the key it edits) moves the view there.
    Memory selected = keyboard_with_a_pictogram();
    selected.selected_key = 30;
    ASSERT_TRUE(save_state(backup, selected, error));
    ASSERT_EQ(pane.run("restore " + backup.string()), 0);
    EXPECT_TRUE(pane.shows("key 30 A")) << pane.screen();
    // Level keys and q.
    pane.keys("2");
    EXPECT_TRUE(pane.shows("showing level 2")) << pane.screen();
    pane.keys("q");
    EXPECT_TRUE(pane.shows("WATCH-ENDED=0")) << pane.screen();
}

}  // namespace
}  // namespace glyph::device
