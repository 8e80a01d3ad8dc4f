// DECKPOKE in-process against the virtual PC with the emulated keyboard attached: argument mode and
// file mode on every machine, the token forms, the command file's edge cases, the errors.
#include "poke/poke.h"

#include <gtest/gtest.h>

#include "link/tests/link_fixture.h"
#include "pc/testing/endless_fifo.h"

namespace glyph::poke {
namespace {

using link::testing::hex_lines;
using link::testing::kMachines;
using link::testing::MachineCase;
using Lines = std::vector<std::string>;

// deckpoke prints this before it checks its arguments, so the expected output of each run begins
// with it, even when the run ends in the usage text.
const std::string kBanner = "\n Glyph-Deck - Hilfsprogramm  DECKPOKE   (Version 1.31) ";
const std::string kUsage =
    "\n\n Aufruf: 'DECKPOKE <Befehlssequenz (max. 30 Byte)> '\n   oder: 'DECKPOKE <Dateiname> '\n";
// The identification query opens the trace of each run that gets past the argument count. It
// differs only in its last byte from 1B 43 46 7C, the sequence the first tests send.
const std::string kQuery = "1B 43 46 7D";

struct Outcome {
    int code;
    std::string output;
    Lines trace;
    bool keyboard_received_the_trace;  // every traced byte arrived, in order, and nothing else
};

// Each call builds a fresh machine, so no trace or output carries over between cases. A null
// `file` writes no cmds.txt, while an empty string would still create an empty one.
Outcome run_deckpoke(MachineCase const& machine, std::vector<std::string> const& args, const char* file = nullptr,
                     bool attached = true) {
    host::TestMachine m(link::testing::machine_config(machine, 'k', attached));
    m.write_file("deckedit.def", machine.config);
    if (file) m.write_file("cmds.txt", file);
    int code = m.run(deckpoke, args);
    bool received = link::testing::received(m.keyboard()) == link::testing::traced(m.trace());
    return {code, m.output(), hex_lines(m.trace()), received};
}

class DeckpokeOnEveryMachine : public ::testing::TestWithParam<MachineCase> {};
INSTANTIATE_TEST_SUITE_P(Deckpoke, DeckpokeOnEveryMachine, ::testing::ValuesIn(kMachines),
                         [](auto const& info) { return std::string(info.param.name); });

// The decimal arguments 27 67 70 124 are 1B 43 46 7C. The program passes a length of five,
// counting the terminating zero, but that zero does not show in the trace. Argument mode leaves
// command mode twice, hence the two closing 1B 43 02 entries.
TEST_P(DeckpokeOnEveryMachine, ArgumentsGoOutAsOneFramedSequence) {
    Outcome run = run_deckpoke(GetParam(), {"27", "67", "70", "124"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, kBanner);
    EXPECT_EQ(run.trace, (Lines{kQuery, "1B 43 01", "1B 43 46 7C", "1B 43 02", "1B 43 02"}));
    EXPECT_TRUE(run.keyboard_received_the_trace);
}

// Unlike argument mode, file mode leaves command mode once per line. The second frame holds only
// E5 89, which shows that the sequence is emptied after each line.
TEST_P(DeckpokeOnEveryMachine, CommandFileSendsOneFramePerLine) {
    Outcome run = run_deckpoke(GetParam(), {"cmds.txt"}, "27 67 0x46 '|'\n0xE5 0x89\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.trace, (Lines{kQuery, "1B 43 01", "1B 43 46 7C", "1B 43 02", "1B 43 01", "E5 89", "1B 43 02"}));
    EXPECT_TRUE(run.keyboard_received_the_trace);
}

// Conversion keeps the low 8 bits and ignores what follows the value: 300 is 0x12C and gives 2C,
// 12abc stops at the letter and gives 0C, and 'z'x gives the upper-case Z, 5A. In ''' the middle
// quote is itself the character sent.
TEST(Deckpoke, TokenForms) {
    struct Case {
        std::vector<std::string> args;
        const char* sent;
    };
    const Case cases[] = {
        {{"0x1b", "0X43", "'a'"}, "1B 43 41"},
        {{"300"}, "2C"},
        {{"12abc"}, "0C"},
        {{"'''"}, "27"},
        {{"'z'x"}, "5A"},
        {{"0xfff"}, "FF"},
    };
    for (Case const& c : cases) {
        Outcome run = run_deckpoke(host::machine_row(host::Path::At), c.args);
        EXPECT_EQ(run.code, 0) << c.sent;
        // Query, enter, sequence, leave, leave: five entries, with the sequence at index 2. The
        // assertion stops the test before a shorter trace could be indexed out of range.
        ASSERT_EQ(run.trace.size(), 5u) << c.sent;
        EXPECT_EQ(run.trace[2], c.sent);
    }
    EXPECT_EQ(classify_token("'C'"), 3);
    // The prefix alone decides the form, so a bare 0x counts as hexadecimal. Its missing digit is
    // noticed only by convert_token, as the last check of this test shows.
    EXPECT_EQ(classify_token("0x"), 2);
    EXPECT_EQ(classify_token("9"), 1);
    EXPECT_EQ(classify_token("'C"), 0);
    EXPECT_EQ(classify_token("x1"), 0);
    EXPECT_EQ(classify_token(""), 0);
    EXPECT_EQ(convert_token("0x", 2), std::nullopt);
}

// The trace tells how far each run came. A wrong argument count ends before the query, so nothing
// is sent; the other errors come after it, and no frame follows, because argument mode converts
// all its tokens before it enters command mode.
TEST(Deckpoke, CommandLineErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool attached;
        std::string output;
        Lines trace;
    };
    std::vector<std::string> too_many(31, "1");
    const Case cases[] = {
        {"none", {}, true, kBanner + kUsage, {}},
        {"31_arguments", too_many, true, kBanner + kUsage, {}},
        {"invalid_token", {"27", "x"}, true, kBanner + kUsage, {kQuery}},
        {"hex_without_digit", {"27", "0xg"}, true, kBanner + kUsage, {kQuery}},
        {"no_keyboard", {"27"}, false, kBanner + "\n\n Tastatur nicht programmierbar !\n", {kQuery}},
        {"no_file", {"nofile"}, true, kBanner + "\n\n File 'nofile' nicht lesbar !\n", {kQuery}},
    };
    for (Case const& c : cases) {
        Outcome run = run_deckpoke(host::machine_row(host::Path::At), c.args, nullptr, c.attached);
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.trace, c.trace) << c.name;
    }
}

TEST(Deckpoke, ThirtyArgumentsAreAccepted) {
    Outcome run = run_deckpoke(host::machine_row(host::Path::At), std::vector<std::string>(30, "65"));
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.trace.size(), 5u);
    // Thirty bytes print as two digits each with 29 blanks between them, 89 characters. This is
    // the upper limit; 31 arguments are refused in the test above.
    EXPECT_EQ(run.trace[2].size(), 30u * 3 - 1);
}

// A frame goes out when a line ends or its rest is skipped, even with no bytes collected. Thus
// 27;x drops the 27 and sends an empty frame, and a second blank discards the rest of the line. A
// last line without a line feed is not sent, unless a comment or skip runs to the end of the file.
// 123456789012 splits after ten digits: 1234567890 ends in D2, then 12 gives 0C.
TEST(Deckpoke, CommandFileEdgeCases) {
    struct Case {
        const char* name;
        // Passed on through c_str(), so a case cannot contain a zero byte. The Ctrl-Z case splits
        // its literal because \x1A28 would be read as a single hexadecimal escape.
        std::string file;
        Lines sent;  // the sequences between the frames, one per frame
        // Stays 0 for the failed hexadecimal conversions too: they end the reading without a
        // message. Only an invalid form exits with 1.
        int code = 0;
        std::string message = {};
    };
    // The line holds 1 to 35, and the program keeps the first 30 tokens, so the expected frame
    // runs from 01 to 1E.
    std::string tokens35;
    for (int i = 1; i <= 35; ++i) tokens35 += std::to_string(i) + (i < 35 ? " " : "\n");
    std::string first30;
    for (int i = 1; i <= 30; ++i) first30 += (i > 1 ? " " : "") + link::testing::hex({static_cast<std::uint8_t>(i)});
    // clang-format off
    const Case cases[] = {
        {"comment",            "27 67 1 ;enter\n",       {"1B 43 01"}},
        {"semicolon_on_token", "27;x\n",                 {""}},
        {"empty_line",         "\n27\n",                 {"", "1B"}},
        {"blank_first",        " 27\n28\n",              {"", "1C"}},
        {"two_blanks",         "27  67\n",               {"1B"}},
        {"trailing_blank",     "27 \n",                  {"1B"}},
        {"35_tokens",          tokens35,                 {first30}},
        {"no_last_line_feed",  "27 67\n27 68",           {"1B 43"}},
        {"12_digits",          "123456789012\n",         {"D2 0C"}},
        {"crlf",               "27 67\r\n1\r\n",         {"1B 43", "01"}},
        {"ctrl_z_ends",        "27\n\x1A" "28\n",        {"1B"}},
        {"comment_to_eof",     "27 67 ;no line feed",    {"1B 43"}},
        {"skipped_to_eof",     "27\n 28",                {"1B", ""}},
        {"hex_fails_mid_line", "5 0xg 6\n27\n",          {}},
        {"hex_fails_at_end",   "5 0xg\n27\n",            {"05"}},
        {"REM",                "27\nREM\n",              {"1B"}, 1,
                               "\n\n File 'cmds.txt' hat falsches Format !\n (Gefundener Fehler: >-REM-<)\n"},
        {"long_invalid",       "abcdefghijklm\n",        {}, 1,
                               "\n\n File 'cmds.txt' hat falsches Format !\n (Gefundener Fehler: >-abcdefghij-<)\n"},
    };
    // clang-format on
    for (Case const& c : cases) {
        Outcome run = run_deckpoke(host::machine_row(host::Path::At), {"cmds.txt"}, c.file.c_str());
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_EQ(run.output, kBanner + c.message) << c.name;
        // An empty `sent` list leaves the query as the whole trace, while an empty string in it
        // stands for a frame with nothing between enter and leave.
        Lines expected{kQuery};
        for (std::string const& s : c.sent) {
            expected.insert(expected.end(), {"1B 43 01", s, "1B 43 02"});
        }
        EXPECT_EQ(run.trace, expected) << c.name;
    }
}

TEST(Deckpoke, CommandFileNameIsCaseInsensitive) {
    host::TestMachine m(link::testing::machine_config(host::machine_row(host::Path::At)));
    m.write_file("deckedit.def", host::machine_row(host::Path::At).config);
    m.write_file("CMDS.TXT", "27\n");
    EXPECT_EQ(m.run(deckpoke, {"cmds.txt"}), 0);
    EXPECT_EQ(hex_lines(m.trace()), (Lines{kQuery, "1B 43 01", "1B", "1B 43 02"}));
}

// A command file that never ends (a FIFO fed blanks without end: one line that never ends) stops at the
// DOS files' limit and is reported, not taken as a file read to its end.
TEST(Deckpoke, ACommandFileThatNeverEndsIsNotAnEndWithoutError) {
    host::TestMachine m(link::testing::machine_config(host::machine_row(host::Path::At)));
    m.write_file("deckedit.def", host::machine_row(host::Path::At).config);
    // The first blank makes an empty token, so it is the skipping loop inside read_token that runs
    // until the limit stops it. The caller then tells this from a true end of file by the stream's
    // error flag.
    testkit::EndlessFifo endless(m.dir() / "endless", ' ');
    EXPECT_EQ(m.run(deckpoke, {"endless"}), 1);
    EXPECT_TRUE(m.output().ends_with("\n\n File 'endless' nicht lesbar !\n")) << m.output();
}
}  // namespace
}  // namespace glyph::poke
