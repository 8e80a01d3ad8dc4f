// Saving the work files as a string, a pictogram and a character-set file.
#include "editor/workbench/saving.h"

#include "editor/shell/tests/editor_fixture.h"
#include "pc/dos/dos_files.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::picto_record;
using testing::read_binary;

// Shifts save_work's result by 10, so the tests below read 10 as a return of 0 and 9 as a return
// of -1.
int run_save(Bench& bench) {
    return bench.run_routine([](Editor& e) { return save_work(e) + 10; });
}

// Condensing keeps one record per key, the last one written, and sorts the result by level and
// then by key, whatever order the work files have.
TEST(Saving, CondensesTheWorkFilesIntoThreeFiles) {
    Bench bench;
    Editor& e = bench.prepared_for_files(3);
    // Key 30 has three records and only "three" survives. Key 31 holds nothing but \x01 and is
    // dropped, while the \x01 inside key 5's string stays. Key 5 comes out ahead of 30 although it
    // was written later.
    bench.write_file("pdkt_0.tmp", "0 30 one\r\n0 31 \x01\r\n0 30 two\r\n0 5 a\x01z\r\n0 30 three\r\n");
    bench.write_file("pdkt_2.tmp", "2 100 x\r\n");
    std::string const lit(12, '\x18');
    // The all-zero picture of key 66 reaches neither POUT.LCD nor POUT.CHR.
    bench.write_file("pdkt2.tmp", picto_record(2, 65, 1, lit) + picto_record(2, 66, 1, std::string(12, '\0')));
    // The record from pdkt5.tmp goes into the character-set file only, with 128 added to its
    // number: 3 becomes 131.
    bench.write_file("pdkt5.tmp", picto_record(2, 3, 1, lit));
    bench.keys("out\r");
    EXPECT_EQ(run_save(bench), 10);
    EXPECT_EQ(read_binary(bench.dir() / "POUT.STR"), "0 0 RW1\r\n0 5 a\x01z\r\n0 30 three\r\n2 100 x\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "POUT.LCD"), "0 0 0 RW1         " + picto_record(2, 65, 1, lit));
    // The header holds zero bytes, so its length of 6 is given explicitly. The literal is cut into
    // pieces because "\0" followed directly by "0" would be read as one octal escape.
    EXPECT_EQ(read_binary(bench.dir() / "POUT.CHR"), std::string("0\0"
                                                                 "0\0"
                                                                 "0\0",
                                                                 6) +
                                                         picto_record(2, 65, 1, lit) + picto_record(2, 131, 1, lit));
    EXPECT_EQ(e.state.string_file_name, "OUT");
}

TEST(Saving, NoWorkFilesGiveTheHeadersOnly) {
    Bench bench;
    bench.prepared_for_files(2);
    bench.keys("empty\r");
    EXPECT_EQ(run_save(bench), 10);
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.STR"), "0 0 RX2\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.LCD"), "0 0 0 RX2         ");
    EXPECT_EQ(read_binary(bench.dir() / "PEMPTY.CHR"), std::string("0\0"
                                                                   "0\0"
                                                                   "0\0",
                                                                   6));
}

// The loaded pair's name is offered whole with the cursor after it; a name longer than the field is
// not offered at all (a cut one would save beside the pair).
TEST(Saving, TheLoadedNameIsOfferedWholeWithTheCursorAfterIt) {
    struct Case {
        char const* loaded;
        char const* typed;
        char const* saved;
    };
    Case const cases[] = {
        {"SEVENCH", "\r", "SEVENCH"}, {"BEISPL", "\r", "BEISPL"},        {"ABC", "d\r", "ABCD"},
        {"ABC", "\b\r", "AB"},        {"TOOLONGNAME", "\rnew\r", "NEW"},  // Enter on the empty field asks again
        {"?      ", "\rx\r", "X"},
    };
    for (auto const& c : cases) {
        Bench bench;
        Editor& e = bench.prepared_for_files(1);
        e.state.string_file_name = c.loaded;
        bench.keys(c.typed);
        EXPECT_EQ(run_save(bench), 10) << c.loaded;
        EXPECT_TRUE(std::filesystem::exists(bench.dir() / (std::string("P") + c.saved + ".STR"))) << c.loaded;
        // The name finally used, in capitals, replaces the loaded one in the editor's state.
        EXPECT_EQ(e.state.string_file_name, c.saved);
    }
}

TEST(Saving, ExistingFilesAreKeptOnNo) {
    Bench bench;
    bench.prepared_for_files(1);
    // One existing file of the three is enough to bring up the question, and a refusal then leaves
    // the other two unwritten as well.
    bench.write_file("POLD.LCD", "precious");
    bench.write_file("pdkt_0.tmp", "0 30 new\r\n");
    bench.keys("old\r");
    bench.keys("\r");  // the question is prefilled with N
    EXPECT_EQ(run_save(bench), 9);
    EXPECT_EQ(read_binary(bench.dir() / "POLD.LCD"), "precious");
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "POLD.STR"));
}

// A save the disk has no room for (none at all, or room for the string file only) reports -1 and
// leaves the old files of the name as they were: the three land together or not at all. With room the
// same keys save over them.
TEST(Saving, ASaveWithoutRoomKeepsTheOldFilesAndSaysSo) {
    std::string const string_file = "0 0 RX1\r\n0 30 new\r\n";
    std::optional<std::uintmax_t> const rooms[] = {0, string_file.size() + 4, std::nullopt};
    for (auto const room : rooms) {
        SCOPED_TRACE(room ? std::to_string(*room) + " bytes of room" : "room enough");
        Bench bench;
        Editor& e = bench.prepared_for_files(1);
        bench.write_file("POLD.STR", "precious");
        bench.write_file("pdkt_0.tmp", "0 30 new\r\n");
        bench.files().set_space_limit(room);
        bench.keys("old\r");
        bench.keys("j\r");  // overwrite: yes
        EXPECT_EQ(run_save(bench), room ? 9 : 10);
        EXPECT_EQ(read_binary(bench.dir() / "POLD.STR"), room ? "precious" : string_file);
        for (auto const& entry : std::filesystem::directory_iterator(bench.dir())) {
            std::string const name = entry.path().filename().string();
            EXPECT_FALSE(room && (name == "POLD.LCD" || name == "POLD.CHR")) << name;
            EXPECT_FALSE(name.starts_with(".")) << name << ": no temporary file left";
        }
        EXPECT_EQ(e.screen.message_number, 0) << "message 9 is cleared after the pause";
    }
}
}  // namespace
}  // namespace glyph::editor
