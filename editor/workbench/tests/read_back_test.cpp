// Reading the keyboard's strings back: the keystrokes turned into the editor's notation, and a whole
// read-back from the emulated keyboard.
#include "editor/workbench/read_back.h"

#include "editor/shell/key_table.h"
#include "editor/shell/screen.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/transfers.h"
#include "editor/workbench/work_files.h"
#include "loaders/layouts.h"

#include "device/glyph_deck.h"
#include "device/typing_preview.h"


namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;
using Bytes = std::vector<std::uint8_t>;

TEST(ReadBack, KeystrokesBecomeTheEditorsNotation) {
    struct Case {
        int board;
        int layout;
        Bytes bytes;
        std::string expected;
    };
    Case const cases[] = {
        {1, 1, {'a', 'b', 'c'}, "abc"},
        {2, 1, {0, 0x60}, "^056^096^184"},       // Ctrl+F3 on board type 2
        {1, 1, {0, 0x3B}, "^116"},               // F1 on board type 1
        {3, 1, {0, 0x47}, "^065"},               // Home on board type 3
        {1, 1, {0, 0x55}, "^042^095^170"},       // Shift+F2
        {1, 1, {0, 0x69}, "^057^117^185"},       // Alt+F2 on board type 1
        {1, 4, {0x82}, "^057^088^090^092^185"},  // any layout: Alt and the pad digits 1 3 0
        {1, 3, {'@'}, "^057^086^084^185"},       // @ cannot be typed on fr
        {1, 1, {'@', '^', ' ', 0x1B, 0x0D, 0x01}, "@^ ^001^028^056a^184"},
        {1, 1, {'^', '4', 0x08, 0x09, 0x0A, 0x1C}, "^057^082^084^1854^014^015^056^028^184^057^089^081^185"},
        {1, 1, {'^', '^'}, "^^"},           // two carets typed: two carets written, each typed as one
        {1, 6, {'^'}, "^057^082^084^185"},  // sp: ^ (94) through the pad
        {1, 1, {0, 0x10}, ""},              // a scan code without an entry
    };
    for (auto const& c : cases) {
        Bench bench(testing::without_data_files());
        Editor& e = bench.editor();
        e.state.board_type = c.board;
        e.state.layout_number = c.layout;
        EXPECT_EQ(convert_answer_text(e, c.bytes), c.expected) << "board " << c.board << " layout " << c.layout;
    }
}

// The written forms the read-back chooses are the ones the transfer types as one character each.
TEST(ReadBack, TheTransferTypesEachWrittenCaretOnce) {
    Bytes const caret = {0x39, 0x52, 0x54, 0xB9};  // Alt, keypad 9, keypad 4, Alt up
    auto twice = caret;
    twice.insert(twice.end(), caret.begin(), caret.end());
    EXPECT_EQ(loaders::translate_text("^^", 1, loaders::Loader::Deckmime), twice);
    EXPECT_EQ(loaders::translate_text("^", 1, loaders::Loader::Deckmime), caret);
    EXPECT_EQ(loaders::translate_text("^057^082^084^185", 1, loaders::Loader::Deckmime), caret);
}

TEST(ReadBack, TheKeyboardTypesItsStringsIntoTheWorkFiles) {
    testing::BenchConfig config;
    config.model = 'a';
    Bench bench(config);
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    auto const table = standard_key_table();
    std::vector<int> shown;
    for (int k = 1; k < kKeyCount && shown.size() < 2; ++k) {
        if (table.keys[static_cast<std::size_t>(k)].lcd_type != 0 && (k < 94 || k > 127)) shown.push_back(k);
    }
    ASSERT_EQ(shown.size(), 2u);
    // The keyboard holds two strings before the editor starts.
    {
        Editor& seed = bench.editor();
        seed.state.board_type = 1;
        bench.write_file("Pseed.str",
                         "0 " + std::to_string(shown[0]) + " abc\r\n3 " + std::to_string(shown[1]) + " x y\r\n");
        link::enter_command_mode(seed.link);
        send_strings(seed, "seed.str");
        link::leave_command_mode(seed.link);
    }
    bench.keys("t");    // main menu: read the keyboard's strings back
    bench.keys("n\r");  // do not stop here
    bench.pause(3600 * kSecond);
    bench.keys("back\r");  // the name whose pictograms are taken
    bench.pause(10 * kSecond);
    bench.keys("e");
    bench.keys("p");
    bench.keys("n\r");  // no transfer
    bench.keys("\r");   // save: yes
    bench.keys("\r");   // under the name given
    bench.pause(10 * kSecond);
    bench.end();
    bench.run({});
    std::string const saved = read_binary(bench.dir() / "PBACK.STR");
    EXPECT_EQ(saved,
              "0 0 RX1\r\n0 " + std::to_string(shown[0]) + " abc\r\n3 " + std::to_string(shown[1]) + " x y\r\n")
        << testing::screen_dump(bench.pc());
}

// What the keyboard types for a key on a level, as the read-back sees it: each keystroke's character,
// and the scan code after a character 0.
Bytes typed_bytes(device::Memory const& memory, pc::Country country, int level, int key) {
    device::GlyphDeck deck(memory);
    if (!deck.press_programmed_key(Time{0}, static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(key)))
        return {};
    std::vector<std::uint8_t> scans;
    while (auto t = deck.next_output_time()) scans.push_back(deck.take_output(*t));
    Bytes bytes;
    for (auto word : device::keystrokes_for(country, scans)) {
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        if ((word & 0xFF) == 0) bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

std::string alt_form(int c) {
    static constexpr int kPad[10] = {92, 88, 89, 90, 84, 85, 86, 80, 81, 82};
    std::string text = "^057";
    for (char digit : std::to_string(c)) {
        char code[8];
        std::snprintf(code, sizeof code, "^%03d", kPad[digit - '0']);
        text += code;
    }
    return text + "^185";
}

// The strings a keyboard may hold, on every layout: every character 1..255 typed with Alt and the
// keypad (so each one reaches the PC, whatever its keys), the printable ones as the editor's transfer
// types them, and the keys that type control characters: Backspace, Tab, Enter, Esc, Ctrl with each
// letter and with Enter. Read back and transferred again, each key must type exactly what it typed.
class ReadBackRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(ReadBackRoundTrip, ReadBackThenTransferTypesWhatTheKeyboardTyped) {
    auto const table = standard_key_table();
    std::vector<int> keys;
    for (int k = 1; k < 94; ++k)
        if (table.keys[static_cast<std::size_t>(k)].lcd_type != 0) keys.push_back(k);
    std::vector<std::string> texts;
    for (int c = 1; c < 256; c += 8) {
        std::string text;
        for (int d = c; d < c + 8 && d < 256; ++d) text += alt_form(d);
        texts.push_back(text);
    }
    for (int c = 0x21; c < 0x7F; c += 16) {
        std::string text;
        for (int d = c; d < c + 16 && d < 0x7F; ++d) text += static_cast<char>(d);
        texts.push_back(text + " ");  // a dead key at the end would wait for the keyboard's end mark
    }
    texts.push_back("^014^015^028^001 ^056^028^184");
    for (char c = 'a'; c <= 'z'; c += 9) {
        std::string text;
        for (char d = c; d < c + 9 && d <= 'z'; ++d) text += std::string("^056") + d + "^184";
        texts.push_back(text);
    }
    // Spread over the four levels, so that the read-back asks few keys that hold nothing.
    std::size_t const per_level = (texts.size() + 3) / 4;
    ASSERT_LE(per_level, keys.size());
    auto level_of = [&](std::size_t i) { return static_cast<int>(i / per_level); };
    auto key_of = [&](std::size_t i) { return keys[i % per_level]; };

    {
        int const layout = GetParam();
        testing::BenchConfig config;
        config.model = 'a';
        config.machine.layout = static_cast<pc::Country>(layout);
        Bench bench(config);
        Editor& e = bench.prepared_for_files(1);
        e.key_table = table;
        for (auto& key : e.key_table.keys) key.lcd_type = 0;
        std::string files[4];  // one per level: a transfer sends each key's last record
        for (std::size_t i = 0; i < texts.size(); ++i) {
            e.key_table.keys[static_cast<std::size_t>(key_of(i))].lcd_type = 1;
            files[level_of(i)] +=
                std::to_string(level_of(i)) + " " + std::to_string(key_of(i)) + " " + texts[i] + "\r\n";
        }
        e.state.layout_number = layout;
        bench.write_file("PBACK.LCD", "0 0 0 RX1         ");
        link::enter_command_mode(e.link);
        for (int level = 0; level < 4; ++level) {
            bench.write_file("Porig" + std::to_string(level) + ".str", files[level]);
            send_strings(e, "orig" + std::to_string(level) + ".str");
        }
        auto const before = bench.keyboard().memory();

        bench.keys("n\r");
        bench.pause(3600 * kSecond);
        bench.keys("back\r");
        bench.end();
        bench.run_routine([](Editor& ed) { return read_back(ed); }, e);
        link::enter_command_mode(e.link);
        std::string back;
        for (int level = 0; level < 4; ++level) {
            send_strings(e, "DKT_" + std::to_string(level) + ".TMP");
            back += read_binary(bench.dir() / ("pdkt_" + std::to_string(level) + ".tmp"));
        }
        auto const after = bench.keyboard().memory();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Bytes const was = typed_bytes(before, config.machine.layout, level_of(i), key_of(i));
            ASSERT_FALSE(was.empty());
            EXPECT_EQ(typed_bytes(after, config.machine.layout, level_of(i), key_of(i)), was)
                << "layout " << layout << " level " << level_of(i) << " key " << key_of(i) << " string " << texts[i]
                << "\nread back:\n"
                << back;
        }
    }
}

std::string layout_name(::testing::TestParamInfo<int> const& info) {
    static constexpr char const* kNames[] = {"", "us", "uk", "fr", "gr", "it", "sp", "sf", "sg"};
    return kNames[info.param];
}
INSTANTIATE_TEST_SUITE_P(EveryLayout, ReadBackRoundTrip, ::testing::Range(1, 9), layout_name);

TEST(ReadBack, BoardTypeFourOnlyShowsItsInformationAndWaitsForOneKey) {
    Bench bench;  // model k: board type 4
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = bench.prepared_for_files(4);
    // Work files that must stay as they are.
    std::string const work = "0 104 ab\r\n";
    bench.write_file("pdkt_0.tmp", work);
    std::vector<std::string> screens;
    bench.pc().set_before_wait([&] { screens.push_back(testing::screen_dump(bench.pc())); });
    bench.keys("x");
    bench.end();
    bench.run_routine([](Editor& ed) { return read_back(ed); }, e);

    ASSERT_EQ(screens.size(), 1u) << "one key wait, nothing after it";
    auto const at = field_position(5);
    for (int line = 6; line <= 8; ++line) {
        std::string raw = e.wording.information_lines[static_cast<std::size_t>(line)];
        raw.erase(raw.find_last_not_of(' ') + 1);
        ASSERT_FALSE(raw.empty()) << "information line " << line;
        EXPECT_EQ(
            testing::screen_text(bench.pc(), at.column + 1, at.column + static_cast<int>(raw.size()), at.row + line),
            testing::readable(raw))
            << "information line " << line;
    }
    EXPECT_NE(screens[0].find("Weiter mit einer Taste"), std::string::npos) << screens[0];
    EXPECT_EQ(screens[0].find(testing::readable(e.wording.information_lines[1])), std::string::npos)
        << "the lines of the other boards are not shown";
    EXPECT_EQ(e.screen.mask_number, 1);
    for (auto const& sequence : bench.trace())
        EXPECT_FALSE(sequence.size() >= 3 && sequence[2] == 0x9C) << "no string is typed out";
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_0.tmp"), work) << "the work files are kept";
    EXPECT_FALSE(e.state.work_loaded);
}

}  // namespace
}  // namespace glyph::editor
