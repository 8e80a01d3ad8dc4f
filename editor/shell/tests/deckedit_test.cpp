// DECKEDIT as a program: command lines, start-up checks, identification, the main menu, the drive
// form, quitting and Ctrl-Break, with the emulated keyboard on the cable.
#include "editor/shell/deckedit.h"

#include "editor/shell/tests/editor_fixture.h"
#include "link/commands.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::screen_row;
using testing::screen_text;
using Bytes = std::vector<std::uint8_t>;

// Calls the parser alone, without running the program. Codes are accepted all in lower or all in
// upper case and kept as typed, while mixed case is refused. Without a layout the result is "us",
// number 1.
TEST(Deckedit, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool valid;
        int layout;
        bool all;
        std::string code;
    };
    // In the refused rows the last three values are only fillers; the loop never compares them.
    Case const cases[] = {
        {{}, true, 1, false, "us"},
        {{"all"}, true, 1, true, "us"},
        {{"ALL"}, true, 1, true, "us"},
        {{"ALL", "all"}, true, 1, true, "us"},
        {{"gr"}, true, 4, false, "gr"},
        {{"GR", "ALL"}, true, 4, true, "GR"},
        {{"sg", "all"}, true, 8, true, "sg"},
        {{"us", "all"}, true, 1, true, "us"},
        {{"Gr"}, false, 0, false, ""},
        {{"uS"}, false, 0, false, ""},
        {{"gr", "x"}, false, 0, false, ""},
        {{"all", "ALL"}, false, 0, false, ""},
        {{"a", "b", "c"}, false, 0, false, ""},
    };
    for (auto const& c : cases) {
        // A new bench for each case, so that a layout or the all-keys switch from one command line
        // cannot carry over into the next.
        Bench bench;
        Editor& e = bench.editor();
        std::string joined;
        for (auto const& a : c.args) joined += a + " ";
        EXPECT_EQ(parse_command_line(e, c.args), c.valid) << joined;
        if (!c.valid) continue;
        EXPECT_EQ(e.state.layout_number, c.layout) << joined;
        EXPECT_EQ(e.state.all_keys, c.all) << joined;
        EXPECT_EQ(e.state.layout_code, c.code) << joined;
    }
}

TEST(Deckedit, UsageMessageUsesTheParameterFile) {
    Bench bench;
    // With the console off the screen, the text is looked up in bench.output() with its line
    // breaks intact.
    bench.pc().set_console_on_screen(false);
    EXPECT_EQ(bench.run({"uS"}), 1);
    EXPECT_NE(bench.output().find("\n\nAufruf:  'DECKEDIT (<Layout>) (<ALL>)'\n"), std::string::npos)
        << bench.output();
    // The refusal must come before anything is sent over the cable.
    EXPECT_TRUE(bench.trace().empty()) << "nothing reaches the keyboard";

    // On the screen the line after "\n\n" starts at the left edge, as on DOS.
    Bench on_screen;
    EXPECT_EQ(on_screen.run({"uS"}), 1);
    // The "\n" put in front lets the search succeed on the first row too, while still demanding
    // that the text starts at the left edge of its row.
    EXPECT_NE(("\n" + testing::screen_dump(on_screen.pc())).find("\nAufruf:  'DECKEDIT (<Layout>) (<ALL>)'"),
              std::string::npos)
        << testing::screen_dump(on_screen.pc());
}

// The refused modes print the same message but differ in exit status: 0 for the modes 0 and 1, and
// 1 for the others.
TEST(Deckedit, VideoModes) {
    struct Case {
        std::uint8_t mode;
        int status;  // -1: runs on
    };
    Case const cases[] = {{0, 0}, {1, 0},    {4, 1},  {5, 1},  {6, 1},     {8, 1},
                          {9, 1}, {0x12, 1}, {3, -1}, {7, -1}, {0x0D, -1}, {0x11, -1}};
    for (auto const& c : cases) {
        pc::MachineConfig machine;
        machine.video_mode = c.mode;
        Bench bench(testing::with_machine(machine));
        bench.pc().set_console_on_screen(false);
        bench.end();
        int const status = bench.run({});
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << "mode " << int(c.mode);
            EXPECT_NE(bench.output().find("\n\n DECKEDIT braucht 80 Spalten (MODE CO80) \n\n"), std::string::npos)
                << "mode " << int(c.mode);
        } else {
            EXPECT_EQ(bench.output().find("Textmodus"), std::string::npos) << "mode " << int(c.mode);
            // Traffic on the cable is the sign that the start-up went past the video check.
            EXPECT_FALSE(bench.trace().empty()) << "mode " << int(c.mode) << " goes on to the keyboard";
        }
    }
}

TEST(Deckedit, MissingConfigurationFileShowsMessage9) {
    Bench bench;
    std::filesystem::remove(bench.dir() / "deckedit.def");
    // Message 9 is one of those at which message_stop reads a character before it ends the program
    // with status 1.
    bench.keys("\r");
    EXPECT_EQ(bench.run({}), 1);
    // Echoing the Enter typed at the end scrolls the screen up by one line, as on the console.
    EXPECT_NE(testing::screen_dump(bench.pc()).find("Datei nicht zu öffnen"), std::string::npos)
        << testing::screen_dump(bench.pc());
}

TEST(Deckedit, FaultyConfigurationLineStartsAtTheLeftEdgeOfTheNextRow) {
    Bench bench;
    // The second line is the faulty one; its number 2 is expected in the message and its full text
    // on the row below.
    bench.write_file("deckedit.def", "REM Rechner\nRECHNERTYP = PC mit einem Kommentar hinter dem Wort\n");
    EXPECT_EQ(bench.run({}), 1);
    // The message on row 23 from column 2; after its "\n" the line's text from column 0 of row 24.
    EXPECT_NE(screen_row(bench.pc(), 23).find(" 2  "), std::string::npos) << testing::screen_dump(bench.pc());
    // rfind with start 0 can match only at the beginning, so this checks that the row starts with
    // the text, without a column of indentation.
    EXPECT_EQ(screen_row(bench.pc(), 24).rfind(" -> RECHNERTYP = PC mit einem Kommentar hinter dem Wort ", 0), 0u)
        << testing::screen_dump(bench.pc());
}

TEST(Deckedit, UnknownMachineAsksForXOrA) {
    pc::MachineConfig machine;
    // The model byte and a configuration file holding only a comment leave the machine type open,
    // which brings up the question.
    machine.model_byte = 0xF8;
    Bench bench(testing::with_machine(machine));
    bench.write_file("deckedit.def", "REM nur Kommentar\n");
    bench.keys("q\r");  // q is refused as Q is neither X nor A
    bench.extended(key::kLeft);
    bench.keys("a\r");
    bench.end();
    std::vector<std::string> prompts;
    // The prompt is collected while the program runs, because after run() only the last screen can
    // be read. The first entry shows the form before any answer, with X as the preset.
    bench.pc().set_before_wait([&] { prompts.push_back(screen_row(bench.pc(), 23)); });
    bench.run({});
    ASSERT_FALSE(prompts.empty());
    EXPECT_NE(prompts.front().find("Rechnertyp XT oder AT (X/A)? ■X■"), std::string::npos) << prompts.front();
    EXPECT_NE(screen_row(bench.pc(), 3).find("Tast.:"), std::string::npos) << "A: the AT keyboard answered";
}

// The exit status is 0 here, unlike the start-up errors above that end with 1. No key is queued:
// message 6 is not among those at which message_stop waits.
TEST(Deckedit, KeyboardThatDoesNotAnswerShowsMessage6) {
    Bench bench(testing::without_keyboard());
    EXPECT_EQ(bench.run({}), 0);
    // Columns 2 to 39 of row 3 are exactly field 2, the message field: it starts at column 2 and
    // is 38 wide.
    EXPECT_NE(screen_text(bench.pc(), 2, 39, 3).find("Keine Tastatur erkannt"), std::string::npos)
        << testing::screen_dump(bench.pc());
    auto const trace = bench.trace();
    ASSERT_FALSE(trace.empty());
    // The first bytes must have gone out even though nothing answers.
    EXPECT_EQ(trace.front(), (Bytes{0x1B, 0x43, 0x46, 0x7D}));
}

// ---- with the emulated keyboard ----------------------------------------------------------------

bool contains(std::vector<Bytes> const& trace, Bytes const& bytes) {
    return std::find(trace.begin(), trace.end(), bytes) != trace.end();
}

TEST(Deckedit, IdentifiesTheKeyboardAndQuitsThroughTheExitMenu) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    // The hot keys are typed in lower case; menu_select raises them before comparing.
    bench.keys("e");  // main menu: Ende
    bench.keys("p");  // exit menu: Programm beenden
    // Planted before the run so that the last check can show that quitting removes it.
    bench.write_file("pdkt0.tmp", "x");
    EXPECT_EQ(bench.run({"gr"}), 0);
    auto const trace = bench.trace();
    EXPECT_EQ(trace.front(), (Bytes{0x1B, 0x43, 0x46, 0x7D}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x46, 0x05})) << "the version query";
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x89, 0x16, 0x00}));
    // One trace entry holds both sequences, so they have to be expected together.
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x46, 0x6D, 0x1B, 0x43, 0x50, 'O'})) << "layout gr for model k";
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x89, 0x00, 0x00})) << "dk_grup.neu was sent";
    EXPECT_EQ(trace.back(), (Bytes{0x1B, 0x43, 0x02})) << "the run ends out of command mode";
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt0.tmp"));
}

TEST(Deckedit, TitleNamesTheKeyboard) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    bench.end();
    bench.run({"gr"});
    EXPECT_NE(screen_row(bench.pc(), 3).find("Tast.: "), std::string::npos) << testing::screen_dump(bench.pc());
    // Row 3 holds field 4, which set_title composes from the model text of the identification
    // letter, the version and the layout code from the command line.
    EXPECT_NE(screen_row(bench.pc(), 3).find("GD-Full"), std::string::npos) << testing::screen_dump(bench.pc());
    EXPECT_NE(screen_row(bench.pc(), 3).find("Layout gr"), std::string::npos);
    // The first menu item stands five rows below the anchor in row 5, with its number and two
    // blanks in front.
    EXPECT_NE(screen_row(bench.pc(), 10).find("1  Hilfe"), std::string::npos);
}

TEST(Deckedit, HelpFromTheMainMenu) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    // Enter takes the item highlighted at the start, while the digit in the next menu chooses
    // directly: the two ways through menu_select.
    bench.keys("\r");  // Hilfe
    bench.keys("2");   // Tastaturbild
    bench.end();
    bench.run({});
    EXPECT_NE(screen_row(bench.pc(), 5).find("Tastaturbild"), std::string::npos) << testing::screen_dump(bench.pc());
    EXPECT_NE(screen_row(bench.pc(), 23).find("Seite 1"), std::string::npos);
}

TEST(Deckedit, DriveFormEditsDriveAndDirectory) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    bench.keys("v");    // Verzeichnis und Laufwerk
    bench.keys("d\r");  // drive D, on to the directory
    bench.keys("daten");
    // Removes what is left of the old directory behind the typed name; the blank expected after
    // DATEN depends on it.
    for (int i = 0; i < 30; ++i) bench.extended(key::kDel);
    bench.keys("\r");
    bench.keys("v");  // the form again shows what was entered
    bench.end();
    bench.run({});
    // The drive and the directory were typed in lower case and are shown in upper case when the
    // form is opened again.
    EXPECT_NE(screen_row(bench.pc(), 10).find("Laufwerk:     ■D■"), std::string::npos)
        << testing::screen_dump(bench.pc());
    EXPECT_NE(screen_row(bench.pc(), 12).find("Verzeichnis:   DATEN "), std::string::npos)
        << testing::screen_dump(bench.pc());
}

// The break ends the run with status 1, but only after the standard programming has been sent, the
// temporary file removed and command mode left.
TEST(Deckedit, CtrlBreakRestoresTheStandardProgramming) {
    Bench bench;
    if (!bench.has_keyboard()) GTEST_SKIP() << "needs the emulated keyboard";
    bench.ctrl_break();
    bench.write_file("pdkt_2.tmp", "x");
    EXPECT_EQ(bench.run({}), 1);
    auto const trace = bench.trace();
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x43, 0x6C}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x43, 0x6B}));
    EXPECT_TRUE(contains(trace, {0x1B, 0x42, 104, 0, 130, 128})) << "glyset1.bel";
    EXPECT_TRUE(contains(trace, {0x1B, 0x42, 127, 0, 130, 128})) << "glyset3.bel";
    // Model k is board type 4: its character set is glyset1.chr, to plane 8 and 9, closed with AC.
    auto const is_char = [](Bytes const& b) { return b.size() == 16 && b[0] == 0x1B && b[1] == 0x49; };
    // Counts the 16-byte entries that begin with 1B 49. A lower bound is enough to show that a
    // character set was sent, without tying the test to its exact size.
    EXPECT_GT(std::count_if(trace.begin(), trace.end(), is_char), 100);
    EXPECT_TRUE(contains(trace, {0x1B, 0x43, 0x46, 0xAC}));
    // The order matters as well: leaving command mode has to be the very last thing sent.
    EXPECT_EQ(trace.back(), (Bytes{0x1B, 0x43, 0x02}));
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt_2.tmp"));
}

}  // namespace
}  // namespace glyph::editor
