// String files into the emulated keyboard: the reader's rules, the packets, the warnings and the
// failures, on all three keyboard paths.
#include "loaders/string_file.h"

#include <gtest/gtest.h>

#include "loaders/tests/loader_machine.h"

namespace glyph::loaders {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Loads string files into an emulated keyboard and checks the packets on the link, the stored key
// bytes, the messages and the exit code. load_string_file sends enter, one packet for each record
// it accepts, and leave, and the tests read this order back from the trace. Most runs use layout
// 1, so the expected key bytes hold for that layout only. DECKLOAD and DECKMIME differ in their
// messages, their acknowledgement request and their handling of overlong strings.
constexpr char const* kEnter = "1B 43 01";
constexpr char const* kLeave = "1B 43 02";
constexpr char const* kAckLoad = "1B 43 44 12";
constexpr char const* kAckMime = "1B 43 44 01";

class StringFileOnPath : public ::testing::TestWithParam<Path> {};

// A capital is sent as shift down, key, shift up, so Ab becomes 2A 1E AA 30 with the length byte
// 04. ^042 and ^170 put the key bytes 2A and AA in directly. The packet has the level before the
// key, unlike a pictogram packet, and one more acknowledgement request follows the leave command.
TEST_P(StringFileOnPath, EditorFileLandsInTheKeyboard) {
    host::TestMachine machine(machine_config(GetParam(), 'a'));
    machine.write_file("PTEXT.STR", "0 0 RX1\r\n1 5 Ab\r\n\r\n2 17 a b\n0 16 ^042x^170\r\n");
    LoaderRun run = make_run(machine, Loader::Deckload, GetParam(), 1, 1);
    EXPECT_EQ(exit_code_of([&] { load_string_file(run, "PTEXT"); }), -1);
    EXPECT_EQ(trace_lines(machine), (Lines{kEnter, "1B 53 01 05 04 2A 1E AA 30", kAckLoad, "1B 53 02 11 03 1E 3A 30",
                                           kAckLoad, "1B 53 00 10 03 2A 2D AA", kAckLoad, kLeave, kAckLoad}));
    EXPECT_EQ(machine.output(), "\n Strings uebertragen \n");
    EXPECT_EQ(hex(stored_string(machine, 1, 5)), "2A 1E AA 30");
    EXPECT_EQ(hex(stored_string(machine, 2, 17)), "1E 3A 30");
    EXPECT_EQ(hex(stored_string(machine, 0, 16)), "2A 2D AA");
}

INSTANTIATE_TEST_SUITE_P(Paths, StringFileOnPath, ::testing::ValuesIn(kAllPaths),
                         [](auto const& info) { return std::string(path_name(info.param)); });

struct FileCase {
    char const* what;
    std::string file;
    Lines packets;  // between enter and leave, acknowledgement requests left out
    bool format_error;
};

// An empty text still makes a packet, with length 00, but two numbers cut off by the end of the
// file make none and are no error. Numbers are reduced to their low 8 bits: 261 is 0x105 and goes
// out as 05, -1 as FF. A fault in a later record does not take back the packets already sent.
TEST(StringFile, ReaderRulesAsTheyShowOnTheCable) {
    // clang-format off
    const FileCase cases[] = {
        {"header only",             "0 0 RX1\r\n",                      {}, false},
        {"empty text",              "1 5 \r\n",                         {"1B 53 01 05 00"}, false},
        {"no header, no warning",   "1 5 a\r\n",                        {"1B 53 01 05 01 1E"}, false},
        {"faulty first record",     "x 5 a\r\n1 5 a\r\n",               {}, true},
        {"faulty later record",     "1 5 a\r\n1 x\r\n",                 {"1B 53 01 05 01 1E"}, true},
        {"blank lines skipped",     "\r\n\r\n  1 5 a\r\n\n\n\t2 6 b\n", {"1B 53 01 05 01 1E", "1B 53 02 06 01 30"}, false},
        {"Ctrl-Z ends the file",    "1 5 a\r\n\x1a" "2 6 b\r\n",         {"1B 53 01 05 01 1E"}, false},
        {"LF alone ends a line",    "1 5 a\n2 6 b",                     {"1B 53 01 05 01 1E", "1B 53 02 06 01 30"}, false},
        {"signed and low 8 bits",   "+1 261 a\r\n-1 5 b\r\n",           {"1B 53 01 05 01 1E", "1B 53 FF 05 01 30"}, false},
        {"other header text",       "0 0 hello\r\n1 5 a\r\n",           {"1B 53 01 05 01 1E"}, false},
        {"numbers at the very end", "1 5 a\r\n2 6",                     {"1B 53 01 05 01 1E"}, false},
    };
    // clang-format on
    for (auto const& c : cases) {
        host::TestMachine machine(machine_config(Path::At, 'a'));
        machine.write_file("PTEXT.STR", c.file);
        LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1, 1);
        int const code = exit_code_of([&] { load_string_file(run, "PTEXT"); });
        Lines packets;
        Lines const lines = trace_lines(machine);
        for (auto const& line : lines) {
            // The prefix picks out the string packets, so the table need not list the framing
            // commands and acknowledgement requests.
            if (line.rfind("1B 53 ", 0) == 0) packets.push_back(line);
        }
        EXPECT_EQ(packets, c.packets) << c.what;
        // The checks below read the last two lines by index, so a shorter trace has to end the
        // test here.
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines.front(), kEnter) << c.what;
        // After a format error the leave command is the last thing sent; a complete load asks for
        // one more acknowledgement after it.
        if (c.format_error) {
            EXPECT_EQ(code, 1) << c.what;
            EXPECT_EQ(lines.back(), kLeave) << c.what;
            EXPECT_NE(machine.output().find("\n\n Datei 'PTEXT.STR' hat falsches Format !\n"), std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(code, -1) << c.what;
            EXPECT_EQ(lines.back(), kAckLoad) << c.what;
            EXPECT_EQ(lines[lines.size() - 2], kLeave) << c.what;
        }
        // None of these files may warn, not even the one with an unknown header text or those
        // without a header.
        EXPECT_EQ(machine.output().find("Warnung"), std::string::npos) << c.what;
    }
}

TEST(StringFile, TextIsCutAfter350BytesAndTheRestIsTheNextRecord) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    // No line end separates the two records. The reader stops the first text after 350 bytes and
    // reads on from there, so 2 7 b is taken as a record of its own. The first string is then cut
    // again, to the 125 key bytes that are stored.
    machine.write_file("PTEXT.STR", "1 5 " + std::string(350, 'a') + "2 7 b\r\n");
    LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1, 1);
    EXPECT_EQ(exit_code_of([&] { load_string_file(run, "PTEXT"); }), -1);
    EXPECT_EQ(stored_string(machine, 1, 5), std::vector<std::uint8_t>(125, 0x1E));
    EXPECT_EQ(hex(stored_string(machine, 2, 7)), "30");
}

TEST(StringFile, FaultyFirstRecordSendsOnlyTheFrame) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    // The first line has no level and key, so the load fails there and never reaches the valid
    // record after it. The enter command has gone out by then and needs its leave.
    machine.write_file("PTEXT.STR", "RX1\r\n1 5 a\r\n");
    LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1, 1);
    EXPECT_EQ(exit_code_of([&] { load_string_file(run, "PTEXT"); }), 1);
    EXPECT_EQ(trace_lines(machine), (Lines{kEnter, kLeave}));
    EXPECT_EQ(machine.output(), "\n\n Datei 'PTEXT.STR' hat falsches Format !\n");
}

TEST(StringFile, TagWarningsByBoardType) {
    std::string const load_warning =
        "\n\n Warnung: Stringdatei wurde fuer anderen Vistadeck-Typ erstellt !!!\n"
        " Bitte benutzen Sie das Programm 'DECKFLIP' zur Umwandlung Ihrer Dateien.\n";
    std::string const mime_warning = "\n\n Warnung: Stringdatei wurde fuer anderen Vistadeck-Typ erstellt !!!\n";
    struct Case {
        int board_type;
        char const* tags_that_warn;  // of RX1 RX2 RW1 RW2, as 1/0
    };
    // Board types 1 and 3 accept the tags ending in 1, board types 2 and 4 those ending in 2, and
    // board type 0 warns on all four. For example, 0101 means that RX2 and RW2 warn. The record is
    // sent in either case.
    const Case cases[] = {{0, "1111"}, {1, "0101"}, {2, "1010"}, {3, "0101"}, {4, "1010"}};
    char const* const tags[] = {"RX1", "RX2", "RW1", "RW2"};
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        for (auto const& c : cases) {
            for (int t = 0; t < 4; ++t) {
                host::TestMachine machine(machine_config(Path::At, 'a'));
                machine.write_file("PTEXT.STR", std::string("0 0 ") + tags[t] + "\r\n1 5 a\r\n");
                LoaderRun run = make_run(machine, loader, Path::At, c.board_type, 1);
                load_string_file(run, "PTEXT");
                std::string const warning =
                    c.tags_that_warn[t] == '1' ? (loader == Loader::Deckload ? load_warning : mime_warning) : "";
                std::string const done = loader == Loader::Deckload ? "\n Strings uebertragen \n"
                                                                    : "\n Strings 'PTEXT.STR' uebertragen \n";
                EXPECT_EQ(machine.output(), warning + done) << c.board_type << " " << tags[t];
                EXPECT_TRUE(trace_has(machine, "1B 53 01 05 01 1E")) << c.board_type << " " << tags[t];
            }
        }
    }
}

TEST(StringFile, OverlongStringsDeckloadCutsDeckmimeStops) {
    // 42 upper-case letters are 126 key bytes, sent whole; one more is 129.
    std::string const fits(42, 'A');
    // The overlong string stands between two good ones, so the last record shows whether the load
    // went on after it.
    std::string const file = "1 5 " + fits + "\r\n1 6 " + fits + "A\r\n1 7 b\r\n";
    {
        host::TestMachine machine(machine_config(Path::At, 'a'));
        machine.write_file("PTEXT.STR", file);
        LoaderRun run = make_run(machine, Loader::Deckload, Path::At, 1, 1);
        EXPECT_EQ(exit_code_of([&] { load_string_file(run, "PTEXT"); }), -1);
        EXPECT_EQ(stored_string(machine, 1, 5).size(), 126u);
        // The cut leaves 125 key bytes, one less than the string for key 5 that went out whole.
        // The load continues with key 7 and ends with its usual message.
        EXPECT_EQ(stored_string(machine, 1, 6).size(), 125u);
        EXPECT_EQ(hex(stored_string(machine, 1, 7)), "30");
        EXPECT_EQ(machine.output(), "\n\n String zu lang !\n\n Strings uebertragen \n");
    }
    {
        host::TestMachine machine(machine_config(Path::At, 'k'));
        machine.write_file("PTEXT.STR", file);
        LoaderRun run = make_run(machine, Loader::Deckmime, Path::At, 4, 1);
        // DECKMIME ends the program at the overlong string: key 5 is already stored, keys 6 and 7
        // stay empty, and the message about a finished transfer is missing. The leave command is
        // still sent.
        EXPECT_EQ(exit_code_of([&] { load_string_file(run, "PTEXT"); }), 1);
        EXPECT_EQ(stored_string(machine, 1, 5).size(), 126u);
        EXPECT_TRUE(stored_string(machine, 1, 6).empty());
        EXPECT_TRUE(stored_string(machine, 1, 7).empty());
        EXPECT_EQ(trace_lines(machine).back(), kLeave);
        EXPECT_EQ(machine.output(), "\n\n String zu lang !\n");
    }
}

TEST(StringFile, MissingFileEndsTheProgramOrIsOnlyReported) {
    host::TestMachine machine(machine_config(Path::At, 'k'));
    LoaderRun run = make_run(machine, Loader::Deckmime, Path::At, 4, 1);
    EXPECT_EQ(exit_code_of([&] { load_string_file(run, "C:PNONE"); }), 1);
    // Reported turns the missing file into a false return value, so a caller can go on with other
    // files; -1 confirms that the program was not ended.
    EXPECT_EQ(exit_code_of([&] { EXPECT_FALSE(load_string_file(run, "PNONE", 2, MissingFile::Reported)); }), -1);
    EXPECT_EQ(machine.output(), "\n\n Datei 'C:PNONE.STR' nicht lesbar !\n\n\n Datei 'PNONE.STR' nicht lesbar !\n");
    // The file is opened before the keyboard is addressed, so a missing one leaves no enter
    // command behind.
    EXPECT_TRUE(machine.trace().empty());
}

TEST(StringFile, NumberedSetsShiftTheLevel) {
    host::TestMachine machine(machine_config(Path::At, 'k'));
    machine.write_file("PTEXT3.STR", "0 0 RW2\r\n1 5 a\r\n");
    LoaderRun run = make_run(machine, Loader::Deckmime, Path::At, 4, 1);
    load_string_file(run, "PTEXT3", 3);
    // Each set takes four levels: level 1 in set 3 becomes 1 + 2 * 4 = 9.
    EXPECT_TRUE(trace_has(machine, "1B 53 09 05 01 1E"));
    EXPECT_EQ(machine.output(), "\n Strings 'PTEXT3.STR' uebertragen \n");
    EXPECT_EQ(trace_lines(machine).back(), kAckMime);
}

}  // namespace
}  // namespace glyph::loaders
