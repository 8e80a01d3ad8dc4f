// Saving the work files as a string, a pictogram and a character-set file.
#include "editor/workbench/saving.h"

#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::read_binary;

std::string record(int level, int key, int type, std::string const& data) {
    return std::to_string(level) + " " + std::to_string(key) + " " + std::to_string(type) + " " + data;
}

Editor& prepared(Bench& bench, int board_type) {
    Editor& e = bench.editor();
    e.state.board_type = board_type;
    e.state.identification_letter = 'a';
    e.state.drive_letter = std::string(1, static_cast<char>('A' + bench.pc().current_drive()));
    e.state.directory = bench.pc().current_directory(0).value_or("");
    e.screen.mask_number = 1;
    return e;
}

int run_save(Bench& bench) {
    static Editor* current = nullptr;
    current = &bench.editor();
    return pc::run_program([](pc::Pc&, std::vector<std::string> const&) { return save_work(*current) + 10; },
                           bench.pc(), {});
}

TEST(Saving, CondensesTheWorkFilesIntoThreeFiles) {
    Bench bench;
    Editor& e = prepared(bench, 3);
    bench.write_file("pdkt_0.tmp", "0 30 one\r\n0 31 \x01\r\n0 30 two\r\n0 5 a\x01z\r\n0 30 three\r\n");
    bench.write_file("pdkt_2.tmp", "2 100 x\r\n");
    std::string const lit(12, '\x18');
    bench.write_file("pdkt2.tmp", record(2, 65, 1, lit) + record(2, 66, 1, std::string(12, '\0')));
    bench.write_file("pdkt5.tmp", record(2, 3, 1, lit));
    bench.keys("out\r");
    EXPECT_EQ(run_save(bench), 10);
    EXPECT_EQ(read_binary(bench.dir() / "POUT.STR"), "0 0 RW1\r\n0 5 a\x01z\r\n0 30 three\r\n2 100 x\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "POUT.LCD"), "0 0 0 RW1         " + record(2, 65, 1, lit));
    EXPECT_EQ(read_binary(bench.dir() / "POUT.CHR"), std::string("0\0"
                                                                 "0\0"
                                                                 "0\0",
                                                                 6) +
                                                         record(2, 65, 1, lit) + record(2, 131, 1, lit));
    EXPECT_EQ(e.state.string_file_name, "OUT");
}

TEST(Saving, NoWorkFilesGiveTheHeadersOnly) {
    Bench bench;
    prepared(bench, 2);
    bench.keys("empty\r");
    EXPECT_EQ(run_save(bench), 10);
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.STR"), "0 0 RX2\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.LCD"), "0 0 0 RX2         ");
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.CHR"), std::string("0\0"
                                                                   "0\0"
                                                                   "0\0",
                                                                   6));
}

TEST(Saving, ExistingFilesAreKeptOnNo) {
    Bench bench;
    prepared(bench, 1);
    bench.write_file("POLD.LCD", "precious");
    bench.write_file("pdkt_0.tmp", "0 30 new\r\n");
    bench.keys("old\r");
    bench.keys("\r");  // the question is prefilled with N
    EXPECT_EQ(run_save(bench), 9);
    EXPECT_EQ(read_binary(bench.dir() / "POLD.LCD"), "precious");
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "POLD.STR"));
}

}  // namespace
}  // namespace glyph::editor
