// The readers the editor sends at start-up and on Ctrl-Break, and the packets they make.
#include "editor/workbench/transfers.h"

#include "editor/shell/tests/editor_fixture.h"

#include "device/glyph_deck.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using Bytes = std::vector<std::uint8_t>;

// The sequences a reader sent, without the acknowledgement requests between them.
std::vector<Bytes> sent(Bench const& bench) {
    std::vector<Bytes> out;
    for (auto const& b : bench.trace()) {
        if (b.size() >= 3 && b[0] == 0x1B && b[1] == 0x43 && b[2] == 0x44) continue;
        out.push_back(b);
    }
    return out;
}

TEST(Transfers, KeyAssignments) {
    Bench bench;
    Editor& e = bench.editor();
    bench.write_file("Pthree.bel", "2 30 31\n");
    EXPECT_EQ(send_key_assignments(e, "three.bel"), 1);
    EXPECT_EQ(sent(bench), (std::vector<Bytes>{{0x1B, 0x42, 0x1E, 0x02, 0x1F, 0x80}}));

    Bench second;
    second.write_file("Pmixed.bel", "1 2 3 4\n5 6 7 8\nbroken\n9 9 9 9\n");
    EXPECT_EQ(send_key_assignments(second.editor(), "mixed.bel"), 1);
    EXPECT_EQ(sent(second), (std::vector<Bytes>{{0x1B, 0x42, 2, 1, 3, 4}, {0x1B, 0x42, 6, 5, 7, 8}}));

    Bench missing;
    EXPECT_EQ(send_key_assignments(missing.editor(), "none.bel"), 0);
    EXPECT_TRUE(missing.trace().empty());
}

TEST(Transfers, CommandFiles) {
    struct Case {
        std::string text;
        int result;
        std::vector<Bytes> sent;
    };
    std::string thirty_one;
    for (int i = 0; i < 31; ++i) thirty_one += std::to_string(i) + (i < 30 ? " " : "\n");
    Bytes first_thirty;
    for (int i = 0; i < 30; ++i) first_thirty.push_back(static_cast<std::uint8_t>(i));
    Case const cases[] = {
        {"0x1B 'c' 0x89 0 255\n27 67 2\n", 1, {{0x1B, 'C', 0x89, 0, 0xFF}, {27, 67, 2}}},
        {"0x1B 'C' 0x17\n0x1B 'C' 0x18", 1, {{0x1B, 'C', 0x17}}},
        {thirty_one, 1, {first_thirty}},
        {"0x1B 'C'\nzwei 1\n0x1B\n", 0, {{0x1B, 'C'}}},
        {"0x1B  0x43\n", 0, {}},
        {"0x1B 300\n", 1, {{0x1B, 0x2C}}},
    };
    for (auto const& c : cases) {
        Bench bench;
        bench.write_file("Pcmd.neu", c.text);
        EXPECT_EQ(send_command_file(bench.editor(), "cmd.neu"), c.result) << c.text;
        EXPECT_EQ(sent(bench), c.sent) << c.text;
    }
}

std::string record(int level, int key, int type, Bytes const& data) {
    std::string r = std::to_string(level) + " " + std::to_string(key) + " " + std::to_string(type) + " ";
    r.append(data.begin(), data.end());
    return r;
}

TEST(Transfers, PictogramRecordsAndCharacterSets) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = '7';
    e.state.board_type = 2;
    e.state.all_keys = true;
    Bytes wide(20, 0);
    wide[0] = 0x01;
    Bytes narrow(12, 0x0A);  // line feeds inside the data are data
    bench.write_file("Pset.chr", std::string("0\0"
                                             "0\0"
                                             "0\0",
                                             6) +
                                     record(8, 65, 1, narrow) + record(8, 200, 2, wide));
    EXPECT_EQ(send_pictograms(e, "set.chr", 8), 1);
    Bytes expected_narrow(16, 0x0A);
    expected_narrow[0] = 0x1B;
    expected_narrow[1] = 0x49;
    expected_narrow[2] = 65;
    expected_narrow[3] = 8;
    Bytes expected_wide(24, 0);
    expected_wide[0] = 0x1B;
    expected_wide[1] = 0x49;
    expected_wide[2] = 72;
    expected_wide[3] = 9;
    expected_wide[4] = 0x80;
    EXPECT_EQ(sent(bench), (std::vector<Bytes>{expected_narrow, expected_wide, {0x1B, 0x43, 0x46, 0x7C}}));
    EXPECT_EQ(e.state.current_key, 1) << "the current key is restored";
}

TEST(Transfers, ProgrammableRowsGetTheirExtraPlane) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = '7';
    e.state.board_type = 2;
    e.state.all_keys = true;
    bench.write_file("Pwork.tmp", record(2, 110, 2, Bytes(20, 0)));
    send_pictograms(e, "work.tmp", -2);
    auto const s = sent(bench);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((Bytes{s[0][2], s[0][3]}), (Bytes{110, 8}));
    EXPECT_EQ((Bytes{s[1][2], s[1][3]}), (Bytes{110, 2}));

    Bench once;
    Editor& f = once.editor();
    f.state.board_type = 2;
    f.state.all_keys = true;
    once.write_file("Pwork.tmp", record(2, 110, 2, Bytes(20, 0)));
    send_pictograms(f, "work.tmp", 2);
    EXPECT_EQ(sent(once).size(), 2u);
}

TEST(Transfers, KeysWithoutDisplayAreSkippedUnlessAllKeys) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.key_table = {};
    e.key_table.keys[5].lcd_type = 1;
    bench.write_file("Pp.tmp",
                     record(0, 4, 1, Bytes(12, 1)) + record(0, 5, 1, Bytes(12, 2)) + record(0, 999, 1, Bytes(12, 3)));
    send_pictograms(e, "p.tmp", 0);
    auto const s = sent(bench);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0][2], 5);
    EXPECT_EQ(s[1], (Bytes{0x1B, 0x43, 0x46, 0xAC})) << "board type 4 closes with AC";
}

}  // namespace
}  // namespace glyph::editor

namespace glyph::editor {
namespace {

TEST(Transfers, StringsSendEachKeysLastRecordTranslated) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.board_type = 1;
    bench.write_file("pdkt_1.tmp",
                     "1 30 x\r\n1 40 gone\r\n1 30 y\r\n1 40 \x01\r\nbroken\r\n1 30 ab\r\n1 12 ^042\r\n");
    EXPECT_EQ(send_strings(e, "DKT_1.TMP"), 1);
    auto const s = sent(bench);
    ASSERT_EQ(s.size(), 2u) << "key 40's last string is empty";
    EXPECT_EQ((Bytes(s[0].begin(), s[0].begin() + 5)), (Bytes{0x1B, 0x53, 1, 12, 1}));
    EXPECT_EQ(s[0][5], 42) << "a key escape is the key byte itself";
    EXPECT_EQ((Bytes(s[1].begin(), s[1].begin() + 4)), (Bytes{0x1B, 0x53, 1, 30}));
    EXPECT_EQ(s[1].size(), 5u + s[1][4]);
    EXPECT_EQ(e.state.current_key, 40) << "the last record read";
    EXPECT_EQ(e.state.current_level, 1);
    EXPECT_EQ(send_strings(e, "none.tmp"), 0);
}

TEST(Transfers, OverlongStringIsCutWithMessage) {
    Bench bench;
    Editor& e = bench.editor();
    bench.write_file("Plong.str", "0 30 " + std::string(130, 'a') + "\r\n");
    send_strings(e, "long.str");
    auto const s = sent(bench);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back()[4], 125);
    EXPECT_EQ(s.back().size(), 130u);
}

TEST(Transfers, WorkFilesReachTheKeyboard) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    Editor& e = bench.editor();
    e.state.board_type = 2;
    e.state.all_keys = true;
    bench.write_file("pdkt_2.tmp", "2 30 q\r\n");
    bench.write_file("pdkt2.tmp", record(2, 110, 2, Bytes(20, 1)));
    link::enter_command_mode(e.link);
    std::size_t const before = sent(bench).size();
    send_work_files(e, -1);
    auto const s = sent(bench);
    ASSERT_GE(s.size(), before + 2);
    EXPECT_EQ(s[before].size(), 16u);
    EXPECT_EQ((Bytes(s[before + 1].begin(), s[before + 1].begin() + 3)), (Bytes{0x1B, 0x4B, 0x72}));
    auto const& memory = bench.keyboard().memory();
    EXPECT_TRUE(memory.strings.count({2, 30})) << "the string of level 2, key 30";
    ASSERT_TRUE(memory.bitmaps.count({8, 110}));
    ASSERT_TRUE(memory.bitmaps.count({2, 110}));
    EXPECT_EQ(memory.bitmaps.at({2, 110})[0], 0x80) << "type-2 bytes go mirrored";
}

}  // namespace
}  // namespace glyph::editor
