// Pictogram files into the emulated keyboard: the packets and their bit order, DECKLOAD's display
// copies by key, board type and option, DECKMIME's numbered sets, the warnings and the failures.
#include "loaders/picto_file.h"

#include <gtest/gtest.h>

#include "loaders/tests/loader_machine.h"

namespace glyph::loaders {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Loads small pictogram files into an emulated keyboard and compares the link trace, the printed
// text and the stored bitmaps. The record helpers build the files, and load_picto_file sends them
// through a LoaderRun whose board type and flags the tests set by hand. The enter and leave
// commands frame a load, and an acknowledgement request follows each pictogram packet.
constexpr char const* kEnter = "1B 43 01";
constexpr char const* kLeave = "1B 43 02";
constexpr char const* kAck = "1B 43 44 12";

// Twelve data bytes follow the space after the type and nothing ends the record, so records can be
// joined directly. Data of another length would move the start of the next one.
std::string narrow_record(int level, int key, std::string const& data = std::string(12, '\x11')) {
    return std::to_string(level) + " " + std::to_string(key) + " 1 " + data;
}
// A wide record carries 20 bytes. The default 0x80 has only its top bit set and must arrive as
// 0x01, so missing mirroring shows at once.
std::string wide_record(int level, int key, std::string const& data = std::string(20, '\x80')) {
    return std::to_string(level) + " " + std::to_string(key) + " 2 " + data;
}
std::string header(char const* tag) { return std::string("0 0 0 ") + tag + "         "; }

class PictoFileOnPath : public ::testing::TestWithParam<Path> {};

TEST_P(PictoFileOnPath, NarrowAsStoredWideMirrored) {
    host::TestMachine machine(machine_config(GetParam(), 'a'));
    std::string narrow;
    // 0x1A and 0xFF stand in the data to show that neither ends the read; in a string file 0x1A
    // does. All twelve bytes differ, so a changed order would show.
    for (int i = 0; i < 12; ++i) narrow += static_cast<char>(i == 3 ? 0x1A : i == 4 ? 0xFF : 0x80 + i);
    machine.write_file("PBILD.LCD", header("RX1") + narrow_record(1, 3, narrow) + wide_record(2, 50));
    LoaderRun run = make_run(machine, Loader::Deckload, GetParam(), 1);
    EXPECT_EQ(exit_code_of([&] { load_picto_file(run, "PBILD"); }), -1);
    Lines const lines = trace_lines(machine);
    std::vector<std::uint8_t> narrow_bytes(narrow.begin(), narrow.end());
    // The packet has the key before the level, the reverse of the file: level 2, key 50 becomes 32
    // 02.
    EXPECT_EQ(lines, (Lines{kEnter, "1B 49 03 01 " + hex(narrow_bytes), kAck,
                            "1B 49 32 02 " + hex(std::vector<std::uint8_t>(20, 0x01)), kAck, kLeave}));
    EXPECT_EQ(machine.output(), "\n Pictogramme uebertragen \n");
    EXPECT_EQ(stored_bitmap(machine, 1, 3), narrow_bytes);
    EXPECT_EQ(stored_bitmap(machine, 2, 50), std::vector<std::uint8_t>(20, 0x01));
}

INSTANTIATE_TEST_SUITE_P(Paths, PictoFileOnPath, ::testing::ValuesIn(kAllPaths),
                         [](auto const& info) { return std::string(path_name(info.param)); });

// A record cut by the end of the file is dropped without an error: the second case keeps only 6 of
// its 12 data bytes, and the load still ends normally. Type 7 is treated like a narrow record: its
// 0x01 bytes go out unmirrored, and the record for key 4 is found right behind them.
TEST(PictoFile, HeaderAloneAndCutRecords) {
    struct Case {
        char const* what;
        std::string file;
        Lines lines;
    };
    // clang-format off
    const Case cases[] = {
        {"header alone",              header("RX1"),                                    {kEnter, kLeave}},
        {"data cut by end of file",   header("RX1") + narrow_record(1, 3).substr(0, 12), {kEnter, kLeave}},
        {"head cut by end of file",   header("RX1") + "1 3",                            {kEnter, kLeave}},
        {"other type reads 12 bytes", "1 3 7 " + std::string(12, '\x01') + "1 4 1 " + std::string(12, '\x02'),
         {kEnter, "1B 49 03 01 01 01 01 01 01 01 01 01 01 01 01 01", kAck,
                  "1B 49 04 01 02 02 02 02 02 02 02 02 02 02 02 02", kAck, kLeave}},
    };
    // clang-format on
    for (auto const& c : cases) {
        host::TestMachine machine(machine_config(Path::At, 'a'));
        machine.write_file("PBILD.LCD", c.file);
        LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1);
        EXPECT_EQ(exit_code_of([&] { load_picto_file(run, "PBILD"); }), -1) << c.what;
        EXPECT_EQ(trace_lines(machine), c.lines) << c.what;
        EXPECT_EQ(machine.output(), "\n Pictogramme uebertragen \n") << c.what;
    }
}

TEST(PictoFile, FaultyHeadAndMissingFile) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    // The second record has a letter where the key belongs, so one packet has already gone out
    // when the load fails. The leave command must still follow before the program ends.
    machine.write_file("PBILD.LCD", narrow_record(1, 3) + "1 x 1 " + std::string(12, 'a'));
    LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1);
    EXPECT_EQ(exit_code_of([&] { load_picto_file(run, "PBILD"); }), 1);
    EXPECT_EQ(trace_lines(machine).size(), 4u);  // enter, one packet, its acknowledgement, leave
    EXPECT_EQ(trace_lines(machine).back(), kLeave);
    EXPECT_EQ(exit_code_of([&] { load_picto_file(run, "PNONE"); }), 1);
    LoaderRun mime = make_run(machine, Loader::Deckmime, Path::At, 4);
    // With MissingFile::Reported the load prints its message and returns, where the default above
    // ends the program with code 1.
    EXPECT_EQ(exit_code_of([&] { load_picto_file(mime, "PNONE", 1, MissingFile::Reported); }), -1);
    EXPECT_EQ(machine.output(),
              "\n\n Datei 'PBILD.LCD' hat falsches Format !\n"
              "\n\n Datei 'PNONE.LCD' kann nicht gelesen werden !\n"
              "\n\n Datei 'PNONE.LCD' nicht lesbar !\n");
}

TEST(PictoFile, TagWarnings) {
    std::string const warning = "\n\n Warnung: Pictogrammdatei wurde fuer anderen Vistadeck-Typ erstellt !!!\n";
    std::string const advice = " Bitte benutzen Sie das Programm 'DECKFLIP' zur Umwandlung Ihrer Dateien.\n";
    struct Case {
        Loader loader;
        int board_type;
        char const* tag;
        std::string output;
    };
    // A tag outside the known ones, such as XYZ, gives no warning, and DECKMIME leaves out the
    // advice. A warning does not stop the load, so the bitmap is checked in every case.
    const Case cases[] = {
        {Loader::Deckload, 2, "RX1", warning + advice + "\n Pictogramme uebertragen \n"},
        {Loader::Deckload, 2, "RW2", "\n Pictogramme uebertragen \n"},
        {Loader::Deckload, 0, "RX2", warning + advice + "\n Pictogramme uebertragen \n"},
        {Loader::Deckload, 3, "XYZ", "\n Pictogramme uebertragen \n"},
        {Loader::Deckmime, 4, "RW1", warning + "\n Pictogramme 'PBILD.LCD' uebertragen \n"},
        {Loader::Deckmime, 4, "RX2", "\n Pictogramme 'PBILD.LCD' uebertragen \n"},
    };
    for (auto const& c : cases) {
        host::TestMachine machine(machine_config(Path::At, 'a'));
        machine.write_file("PBILD.LCD", header(c.tag) + narrow_record(1, 3));
        LoaderRun run = make_run(machine, c.loader, Path::At, c.board_type);
        load_picto_file(run, "PBILD");
        EXPECT_EQ(machine.output(), c.output) << c.board_type << c.tag;
        EXPECT_FALSE(stored_bitmap(machine, 1, 3).empty()) << c.board_type << c.tag;
    }
}

// What one record costs on the cable, written as the level bytes of its packets and the extra
// commands: "6 B S 0" is a copy at level 6, 1B 42, 1B 43 53, then the record at level 0.
std::string sends_of(Lines const& lines) {
    std::string out;
    for (auto const& line : lines) {
        std::string item;
        // The level is the fourth byte, at character 9: 1B 49 78 06 gives 6. Acknowledgement
        // requests also begin with 1B 43, so the test for S needs the third byte as well.
        if (line.rfind("1B 49 ", 0) == 0) item = std::to_string(std::stoi(line.substr(9, 2), nullptr, 16));
        else if (line.rfind("1B 42 ", 0) == 0) item = "B";
        else if (line.rfind("1B 43 53 ", 0) == 0) item = "S";
        else continue;
        out += out.empty() ? item : " " + item;
    }
    return out;
}

// The copy goes out before the record, at a level derived from the record's: 0 gives 6, 1 gives 4,
// 2 gives 8, 3 gives 9 and 5 gives 0. Key and board type decide whether there is one: without an
// option, key 126 has a copy on board type 1 but not on 3. Auto adds B, and on board type 3 also
// S, so key 96 on board type 1 changes from a lone record to 4 B 1.
TEST(PictoFile, DisplayCopiesByKeyBoardAndOption) {
    enum Option { None, Auto, ShowF, MarkedShowF };
    struct Case {
        int board_type;
        Option option;
        int key;
        int level;
        char const* sends;
    };
    // clang-format off
    const Case cases[] = {
        {1, None,  105, 2, "8 2"},     {1, None,  120, 0, "0"},      {1, None,   96, 0, "0"},
        {1, None,   93, 1, "1"},       {1, None,  126, 3, "9 3"},    {1, None,  127, 1, "4 1"},
        {3, None,  126, 1, "1"},       {3, None,  110, 1, "4 1"},    {0, None,  120, 1, "4 1"},
        {2, None,  125, 0, "6 0"},     {2, None,   94, 0, "0"},      {2, None,  127, 0, "6 0"},
        {3, Auto,  120, 0, "6 B S 0"}, {1, Auto,   96, 1, "4 B 1"},  {1, Auto,  120, 3, "9 B 3"},
        {3, ShowF, 120, 0, "6 0"},     {1, ShowF, 103, 2, "8 2"},    {3, ShowF, 127, 1, "4 1"},
        {1, MarkedShowF, 96, 0, "6 B 0"}, {3, MarkedShowF, 116, 0, "6 B S 0"},
        {1, None,  105, 5, "0 5"},
    };
    // clang-format on
    for (auto const& c : cases) {
        host::TestMachine machine(machine_config(Path::At, 'a'));
        machine.write_file("PBILD.LCD", wide_record(c.level, c.key));
        LoaderRun run = make_run(machine, Loader::Deckload, Path::At, c.board_type);
        // MarkedShowF is -1 here together with show_f_flag. Its cases send B as Auto does, while
        // ShowF alone sends the copy without it.
        run.auto_flag = c.option == Auto ? 1 : c.option == MarkedShowF ? -1 : 0;
        run.show_f_flag = c.option == ShowF || c.option == MarkedShowF ? 1 : 0;
        load_picto_file(run, "PBILD");
        EXPECT_EQ(sends_of(trace_lines(machine)), c.sends)
            << "board " << c.board_type << " option " << c.option << " key " << c.key << " level " << c.level;
    }
}

TEST(PictoFile, AutoOnBoardType3SendsTheCopyItsCommandsThenTheRecord) {
    host::TestMachine machine(machine_config(Path::At, 'f'));
    machine.write_file("PBILD.LCD", wide_record(0, 120));
    LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 3);
    run.auto_flag = 1;
    load_picto_file(run, "PBILD");
    std::string const mirrored = hex(std::vector<std::uint8_t>(20, 0x01));
    // Key 120 is 78 in the trace. The copy has its own acknowledgement request, the two extra
    // commands share one, and the record comes last.
    EXPECT_EQ(trace_lines(machine), (Lines{kEnter, "1B 49 78 06 " + mirrored, kAck, "1B 42 78 00 82 80",
                                           "1B 43 53 78", kAck, "1B 49 78 00 " + mirrored, kAck, kLeave}));
    EXPECT_EQ(stored_bitmap(machine, 6, 120), std::vector<std::uint8_t>(20, 0x01));
    EXPECT_EQ(stored_bitmap(machine, 0, 120), std::vector<std::uint8_t>(20, 0x01));
}

TEST(PictoFile, DeckmimeHasNoCopiesAndShiftsLevelsBySet) {
    host::TestMachine machine(machine_config(Path::At, 'k'));
    machine.write_file("PBILD2.LCD", header("RW2") + wide_record(3, 105) + narrow_record(0, 3));
    LoaderRun run = make_run(machine, Loader::Deckmime, Path::At, 4);
    load_picto_file(run, "PBILD2", 2);
    // Set 2 adds 4 to the levels: 3 becomes 7 and 0 becomes 4. DECKLOAD would send a copy for key
    // 105 on board type 1; here the record goes alone.
    EXPECT_EQ(sends_of(trace_lines(machine)), "7 4");
    EXPECT_EQ(trace_lines(machine).back(), "1B 43 02");
    EXPECT_EQ(machine.output(), "\n Pictogramme 'PBILD2.LCD' uebertragen \n");
}

}  // namespace
}  // namespace glyph::loaders
