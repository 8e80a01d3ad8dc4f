// DECKLOAD as a user runs it, in-process against the emulated keyboard: command lines, identification,
// refused boards, initialisation, the transfers and the closing sequence.
#include <gtest/gtest.h>

#include "loaders/programs.h"
#include "loaders/tests/loader_machine.h"
#include "pc/testing/endless_fifo.h"

namespace glyph::loaders {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

std::string const kBanner =
    "\n Glyph-Deck - Hilfsprogramm  DECKLOAD (Version 1.31) "
    "\n Strings und Pictogramme fuer Tastaturen RX1, RX2 und RW1 \n";
std::string const kUsage = "\n\nAufruf: 'DECKLOAD [<Land> [<String> [<Pictogramm> [AUTO bzw. SHOW_F] ] ] ]'\n";
constexpr char const* kIdentify = "1B 43 46 7D";
constexpr char const* kReset = "1B 43 03";
constexpr char const* kLayoutPrefix = "1B 43 46 6D";
constexpr char const* kClosing = "1B 43 46 7C";

struct LoadRun {
    host::TestMachine machine;
    int code = -1;
    LoadRun(Path path, char model, std::vector<std::string> const& args, pc::Country layout = pc::Country::Us,
            std::string const& strings = "", std::string const& pictograms = "")
        : machine(machine_config(path, model, layout)) {
        write_config(machine);
        if (!strings.empty()) machine.write_file("PTEXT.STR", strings);
        if (!pictograms.empty()) machine.write_file("PBILD.LCD", pictograms);
        code = machine.run(deckload, args);
    }
    std::string after_banner() const {
        std::string out = machine.output();
        return out.rfind(kBanner, 0) == 0 ? out.substr(kBanner.size()) : "(no banner) " + out;
    }
};

class DeckloadOnPath : public ::testing::TestWithParam<Path> {};

TEST_P(DeckloadOnPath, LoadsStringsAndPictogramsAndCloses) {
    std::string const strings = "0 0 RX1\r\n1 5 Ab\r\n";
    std::string const pictograms = "0 0 0 RX1         1 105 2 " + std::string(20, '\x80');
    LoadRun run(GetParam(), 'a', {"gr", "TEXT.TXT", "BILD"}, pc::Country::Gr, strings, pictograms);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(),
              "\n Deutsches Tastaturlayout \n\n Strings uebertragen \n\n Pictogramme uebertragen \n");
    Lines const lines = trace_lines(run.machine);
    Lines const closing(lines.end() - 7, lines.end());
    EXPECT_EQ(closing, (Lines{"1B 43 01", "1B 4B 01 0C C7 25 37 7C 8A 26 25 46 03 8D 00 26", "1B 43 44 12",
                              "1B 4B 72 09 8D 05 0C 8D 06 02 8D 07 02",
                              "1B 4B 73 0F 4D 15 49 71 8D 01 02 8D 02 02 8D 04 02 46 72", "1B 43 02", kClosing}));
    EXPECT_TRUE(trace_has(run.machine, "1B 43 50 4F"));
    EXPECT_EQ(hex(stored_string(run.machine, 1, 5)), "2A 1E AA 30");
    EXPECT_EQ(stored_bitmap(run.machine, 4, 105), std::vector<std::uint8_t>(20, 0x01));  // the display copy
    EXPECT_EQ(stored_bitmap(run.machine, 1, 105), std::vector<std::uint8_t>(20, 0x01));
    EXPECT_EQ(stored_key_program(run.machine, 0x72).size(), 9u);
    EXPECT_EQ(stored_layout_letter(run.machine), 'O');
}

INSTANTIATE_TEST_SUITE_P(Paths, DeckloadOnPath, ::testing::ValuesIn(kAllPaths),
                         [](auto const& info) { return std::string(path_name(info.param)); });

TEST(Deckload, WithoutArgumentsInitialisesGermanAndEndsWithoutClosing) {
    LoadRun run(Path::At, 'a', {}, pc::Country::Gr);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(), "\n Deutsches Tastaturlayout \n");
    Lines const lines = trace_lines(run.machine);
    EXPECT_EQ(lines.front(), kIdentify);
    EXPECT_TRUE(trace_has(run.machine, kReset));
    EXPECT_TRUE(trace_has(run.machine, kLayoutPrefix));
    EXPECT_EQ(lines.back(), "1B 43 02");
    EXPECT_FALSE(trace_has(run.machine, kClosing));
}

TEST(Deckload, NoLayoutSendsNoResetAndTranslatesWithUs) {
    LoadRun run(Path::At, 'a', {"no", "TEXT"}, pc::Country::Us, "1 5 yz\r\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(), "\n Strings uebertragen \n");
    EXPECT_FALSE(trace_has(run.machine, kReset));
    EXPECT_FALSE(trace_has(run.machine, kLayoutPrefix));
    EXPECT_EQ(hex(stored_string(run.machine, 1, 5)), "15 2C");
    EXPECT_TRUE(trace_has(run.machine, kClosing));
}

TEST(Deckload, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        bool identified_first;  // the keyboard was asked before the usage text
    };
    const Case cases[] = {
        {{"gr", "TEXT", "BILD", "AUTO", "X"}, false},
        {{"Gr"}, false},
        {{"de", "TEXT"}, false},
        {{"gr", "TEXT", "BILD", "XYZ"}, true},
        {{"gr", "TEXT", "BILD", "Auto"}, true},
    };
    for (auto const& c : cases) {
        LoadRun run(Path::At, 'a', c.args);
        EXPECT_EQ(run.code, 1) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(run.after_banner(), kUsage) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(trace_has(run.machine, kIdentify), c.identified_first) << c.args[0] << " " << c.args.size();
        EXPECT_FALSE(trace_has(run.machine, kReset));
    }
}

TEST(Deckload, RefusesBoardType4AndUnprogrammableKeyboards) {
    LoadRun mime_board(Path::At, 'k', {"gr"});
    EXPECT_EQ(mime_board.code, 1);
    EXPECT_EQ(mime_board.after_banner(),
              "\n DECKLOAD nur fuer Tastaturen des Types               "
              "\n RW1.XXX MF oder RW1.XXX AT/XT oder RW2.XXX AT/XT. "
              "\n Bitte benutzen Sie das Programm DECKMIME zur       "
              "\n Uebertragung Ihrer Dateien !!!              \n\n\n");
    EXPECT_EQ(trace_lines(mime_board.machine), Lines{kIdentify});

    host::TestMachineConfig config = machine_config(Path::At, 'a');
    config.keyboard_attached = false;
    host::TestMachine machine(config);
    write_config(machine);
    EXPECT_EQ(machine.run(deckload, {"gr"}), 1);
    EXPECT_EQ(machine.output(), kBanner + "\n\n Tastatur nicht programmierbar !\n");
}

TEST(Deckload, BoardType0IsServedWithWarningsAndNoLayoutSelection) {
    LoadRun run(Path::At, '3', {"gr", "TEXT"}, pc::Country::Gr, "0 0 RX1\r\n1 5 a\r\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.after_banner().find("Warnung: Stringdatei"), std::string::npos);
    EXPECT_TRUE(trace_has(run.machine, kReset));
    EXPECT_FALSE(trace_has(run.machine, kLayoutPrefix));
}

TEST(Deckload, FrenchAnswerFindsItsRow) {
    // Model 7 answers with the key that types e grave under the French driver: row 6, board type 2.
    LoadRun run(Path::At, '7', {"fr"}, pc::Country::Fr);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(), "\n Franzoesisches Tastaturlayout \n");
    EXPECT_TRUE(trace_has(run.machine, "1B 43 50 4E"));
}

TEST(Deckload, MarkedModelWithShowFSendsTheAutoCommands) {
    std::string const pictograms = "1 96 2 " + std::string(20, '\x80');
    LoadRun marked(Path::At, 'd', {"gr", "TEXT", "BILD", "SHOW_F"}, pc::Country::Gr, "1 5 a\r\n", pictograms);
    EXPECT_EQ(marked.code, 0);
    EXPECT_TRUE(trace_has(marked.machine, "1B 42 60 00 82 80"));
    LoadRun plain(Path::At, 'a', {"gr", "TEXT", "BILD", "show_f"}, pc::Country::Gr, "1 5 a\r\n", pictograms);
    EXPECT_EQ(plain.code, 0);
    EXPECT_FALSE(trace_has(plain.machine, "1B 42 60 00 82 80"));
    EXPECT_EQ(stored_bitmap(plain.machine, 4, 96), std::vector<std::uint8_t>(20, 0x01));
    LoadRun none(Path::At, 'd', {"gr", "TEXT", "BILD"}, pc::Country::Gr, "1 5 a\r\n", pictograms);
    EXPECT_TRUE(stored_bitmap(none.machine, 4, 96).empty());
}

TEST(Deckload, MissingFilesEndTheRun) {
    LoadRun no_strings(Path::At, 'a', {"gr", "TEXT"}, pc::Country::Gr);
    EXPECT_EQ(no_strings.code, 1);
    EXPECT_EQ(no_strings.after_banner(), "\n Deutsches Tastaturlayout \n\n\n Datei 'PTEXT.STR' nicht lesbar !\n");
    LoadRun no_pictograms(Path::At, 'a', {"gr", "TEXT", "D:\\BILD"}, pc::Country::Gr, "1 5 a\r\n");
    EXPECT_EQ(no_pictograms.code, 1);
    EXPECT_NE(no_pictograms.after_banner().find("\n\n Datei 'D:\\PBILD.LCD' kann nicht gelesen werden !\n"),
              std::string::npos);
    EXPECT_FALSE(trace_has(no_pictograms.machine, kClosing));
}

TEST(Deckload, KeyboardThatNeverComesBackFromItsResetEndsTheRun) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    write_config(machine);
    make_reset_endless(machine);
    EXPECT_EQ(machine.run(deckload, {"gr", "TEXT"}), 1);
    EXPECT_EQ(machine.output(), kBanner + "\n\n Tastatur antwortet nicht !\n");
    int requests = 0;
    for (auto const& line : trace_lines(machine)) requests += line == "1B 43 44 12";
    EXPECT_EQ(requests, 10);
}

// A string file that never ends (a FIFO fed blanks without end, which the record reader passes over)
// stops at the DOS files' limit: the file is reported as not readable, not as sent.
TEST(Deckload, AStringFileThatNeverEndsIsNotReadable) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    write_config(machine);
    testkit::EndlessFifo endless(machine.dir() / "PTEXT.STR", ' ');
    EXPECT_EQ(machine.run(deckload, {"gr", "TEXT"}), 1);
    EXPECT_NE(machine.output().find("\n\n Datei 'PTEXT.STR' nicht lesbar !\n"), std::string::npos) << machine.output();
    EXPECT_EQ(machine.output().find("Strings uebertragen"), std::string::npos) << machine.output();
}

TEST(Deckload, MissingConfigurationFile) {
    host::TestMachine machine(machine_config(Path::At, 'a'));
    EXPECT_EQ(machine.run(deckload, {"gr"}), 1);
    EXPECT_EQ(machine.output(), kBanner + "\n\n Datei 'deckedit.def' nicht lesbar !\n");
    EXPECT_TRUE(machine.trace().empty());
}

}  // namespace
}  // namespace glyph::loaders
