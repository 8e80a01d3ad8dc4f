// DECKMIME as a user runs it, in-process against the emulated keyboard: command lines with NO, the
// version query and the variant flag, numbered sets, refused boards and the closing command.
#include <gtest/gtest.h>

#include "loaders/programs.h"
#include "loaders/tests/loader_machine.h"

namespace glyph::loaders {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Differs from DECKLOAD's banner, so each test file keeps its own copy for its after_banner().
std::string const kBanner =
    "\n Glyph-Deck - Hilfsprogramm  DECKMIME (Version 1.31) "
    "\n Strings und Pictogramme fuer Tastaturen RW2 \n";
std::string const kUsage = "\n\nAufruf: 'DECKMIME [<Land> [<String> [<Pictogramm>] ] ] [NO]'\n";
// DECKMIME resets with 0B, where DECKLOAD's tests expect 03.
constexpr char const* kReset = "1B 43 0B";
constexpr char const* kVersion = "1B 43 46 05";
constexpr char const* kClosing = "1B 43 46 7C";
// A version text that names the variant with four numbered sets, and one that does not.
constexpr char const* kVariant = "em13";
// Has the same digits as the variant's text, so the first two letters have to make the difference.
constexpr char const* kPlain = "xx13";

// Does one complete DECKMIME run in its constructor. The defaults describe a model k keyboard of
// the variant with the German country setting, so a test names just what departs from that.
struct MimeRun {
    host::TestMachine machine;
    int code = -1;
    MimeRun(std::vector<std::string> const& args, std::vector<std::pair<std::string, std::string>> const& files = {},
            char const* version = kVariant, char model = 'k', Path path = Path::At)
        : machine(config(path, model, version)) {
        write_config(machine);
        for (auto const& [name, bytes] : files) machine.write_file(name, bytes);
        code = machine.run(deckmime, args);
    }
    // Static, because it supplies the machine's configuration in the initialiser list, before any
    // member of the object exists.
    static host::TestMachineConfig config(Path path, char model, char const* version) {
        host::TestMachineConfig c = machine_config(path, model, pc::Country::Gr);
        c.version = version;
        return c;
    }
    std::string after_banner() const {
        // Same scheme as in DECKLOAD's tests: output without the banner comes back marked, so that
        // it cannot pass for the expected text.
        std::string out = machine.output();
        return out.rfind(kBanner, 0) == 0 ? out.substr(kBanner.size()) : "(no banner) " + out;
    }
    // The level bytes of the string packets, in order.
    std::string string_levels() {
        std::string out;
        for (auto const& line : trace_lines(machine)) {
            // "1B 53 " is six characters long, so the two digits from position 6 are the third
            // byte, the level. Packets with the levels 9 and 13 give "09 0D".
            if (line.rfind("1B 53 ", 0) == 0) out += (out.empty() ? "" : " ") + line.substr(6, 2);
        }
        return out;
    }
    std::string picture_levels() {
        std::string out;
        for (auto const& line : trace_lines(machine)) {
            // In these packets the level is the fourth byte, hence position 9. Both functions
            // return an empty text when no such packet was sent.
            if (line.rfind("1B 49 ", 0) == 0) out += (out.empty() ? "" : " ") + line.substr(9, 2);
        }
        return out;
    }
};

// The key tells the files apart in tests with several of them. strings_file(5) is a header with
// the tag RW2 and the record "1 5 a".
std::string strings_file(int key) { return "0 0 RW2\r\n1 " + std::to_string(key) + " a\r\n"; }
// One pictogram at level 3, key 105, with 20 data bytes. Level 3 becomes 7, 0B and 0F in the sets
// 2, 3 and 4.
std::string picture_file() { return "0 0 0 RW2         3 105 2 " + std::string(20, '\x80'); }

class DeckmimeOnPath : public ::testing::TestWithParam<Path> {};

// The counterpart of DECKLOAD's complete run. Here the success messages carry the file names, and
// the closing is a single command.
TEST_P(DeckmimeOnPath, LoadsAPairAndSendsOnlyTheClosingCommand) {
    MimeRun run({"gr", "TEXT", "BILD"}, {{"PTEXT.STR", strings_file(5)}, {"PBILD.LCD", picture_file()}}, kVariant,
                'k', GetParam());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(),
              "\n Deutsches Tastaturlayout \n\n Strings 'PTEXT.STR' uebertragen \n"
              "\n Pictogramme 'PBILD.LCD' uebertragen \n");
    Lines const lines = trace_lines(run.machine);
    EXPECT_EQ(lines.back(), kClosing);
    // Command mode is left before the closing command is sent.
    EXPECT_EQ(lines[lines.size() - 2], "1B 43 02");
    EXPECT_TRUE(trace_has(run.machine, kReset));
    EXPECT_TRUE(trace_has(run.machine, kVersion));
    EXPECT_TRUE(trace_has(run.machine, "1B 43 50 4F"));
    EXPECT_EQ(hex(stored_string(run.machine, 1, 5)), "1E");
    EXPECT_EQ(stored_bitmap(run.machine, 3, 105), std::vector<std::uint8_t>(20, 0x01));
    // The first key program of DECKLOAD's closing sequence; DECKMIME must not send it.
    EXPECT_FALSE(trace_has(run.machine, "1B 4B 01 0C C7 25 37 7C 8A 26 25 46 03 8D 00 26"));
}

INSTANTIATE_TEST_SUITE_P(Paths, DeckmimeOnPath, ::testing::ValuesIn(kAllPaths),
                         [](auto const& info) { return std::string(path_name(info.param)); });

// NO drops the reset while the layout selection is still sent: 4C is the letter L for layout 1,
// US. The closing command is missing because no file was named.
TEST(Deckmime, NoSkipsTheResetOnly) {
    MimeRun us_no({"us", "NO"});
    EXPECT_EQ(us_no.code, 0);
    EXPECT_EQ(us_no.after_banner(), "\n Amerikanisches Tastaturlayout \n");
    EXPECT_FALSE(trace_has(us_no.machine, kReset));
    EXPECT_TRUE(trace_has(us_no.machine, "1B 43 50 4C"));
    EXPECT_FALSE(trace_has(us_no.machine, kClosing));

    // Standing alone, NO is not taken for a layout word, and the default layout, German, applies.
    MimeRun alone({"no"});
    EXPECT_EQ(alone.code, 0);
    EXPECT_EQ(alone.after_banner(), "\n Deutsches Tastaturlayout \n");
    EXPECT_FALSE(trace_has(alone.machine, kReset));

    // As the last word after a string name, NO is not taken for a pictogram name.
    MimeRun strings({"gr", "TEXT", "NO"}, {{"PTEXT.STR", strings_file(5)}});
    EXPECT_EQ(strings.code, 0);
    EXPECT_FALSE(trace_has(strings.machine, kReset));
    EXPECT_EQ(hex(stored_string(strings.machine, 1, 5)), "1E");
    EXPECT_EQ(trace_lines(strings.machine).back(), kClosing);
}

// 53 is S for layout 7 and 52 is R for layout 8, the reverse of DECKLOAD's letters.
TEST(Deckmime, SwissLayoutsHaveTheirOwnLetters) {
    MimeRun sf({"sf"});
    EXPECT_TRUE(trace_has(sf.machine, "1B 43 50 53"));
    MimeRun sg({"SG"});
    EXPECT_TRUE(trace_has(sg.machine, "1B 43 50 52"));
}

// A digit at the end of the name starts a series: on the variant the loader goes from that set up
// to set 4 and adds 4 * (set - 1) to the levels. TEXT3 therefore sends level 1 as 09 and 0D.
TEST(Deckmime, NumberedSetsOnTheVariant) {
    struct Case {
        char const* what;
        std::vector<std::string> args;
        // On a keyboard that is not the variant the name is used once, just as given, with no
        // offset: TEXT3 gives 01.
        char const* version;
        char const* string_levels;
        char const* picture_levels;
    };
    // Shared by all cases, so which files are sent depends on the arguments and the version alone.
    // There is no PBILD1.LCD, hence no case asks for pairs from set 1.
    std::vector<std::pair<std::string, std::string>> const files = {
        {"PTEXT.STR", strings_file(5)},  {"PTEXT1.STR", strings_file(1)}, {"PTEXT2.STR", strings_file(2)},
        {"PTEXT3.STR", strings_file(3)}, {"PTEXT4.STR", strings_file(4)}, {"PBILD2.LCD", picture_file()},
        {"PBILD3.LCD", picture_file()},  {"PBILD4.LCD", picture_file()},
    };
    // clang-format off
    const Case cases[] = {
        {"strings from set 3",       {"gr", "TEXT3"},          kVariant, "09 0D", ""},
        {"strings from set 3, NO",   {"gr", "TEXT3", "no"},    kVariant, "09 0D", ""},
        {"unnumbered once",          {"gr", "TEXT"},           kVariant, "01", ""},
        {"not the variant",          {"gr", "TEXT3"},          kPlain,   "01", ""},
        {"pairs from set 2",         {"gr", "TEXT2", "BILD2"}, kVariant, "05 09 0D", "07 0B 0F"},
        {"pairs, not the variant",   {"gr", "TEXT2", "BILD2"}, kPlain,   "01", "03"},
        {"digits differ",            {"gr", "TEXT1", "BILD2"}, kVariant, "01", "03"},
        {"pairs with NO",            {"gr", "TEXT3", "BILD3", "NO"}, kVariant, "09 0D", "0B 0F"},
    };
    // clang-format on
    for (auto const& c : cases) {
        MimeRun run(c.args, files, c.version);
        EXPECT_EQ(run.code, 0) << c.what;
        // Comparing the complete list of levels catches a missing set, an extra one and a wrong
        // order.
        EXPECT_EQ(run.string_levels(), c.string_levels) << c.what;
        EXPECT_EQ(run.picture_levels(), c.picture_levels) << c.what;
    }
}

// Within a series a missing file is reported and the run goes on with exit code 0. The messages
// also fix the order: strings, then pictograms, set by set from 2 to 4.
TEST(Deckmime, MissingFilesInNumberedSetsAreReportedAndSkipped) {
    MimeRun run({"gr", "TEXT2", "BILD2"},
                {{"PTEXT2.STR", strings_file(2)}, {"PBILD3.LCD", picture_file()}, {"PTEXT4.STR", strings_file(4)}});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.after_banner(),
              "\n Deutsches Tastaturlayout \n"
              "\n Strings 'PTEXT2.STR' uebertragen \n\n\n Datei 'PBILD2.LCD' nicht lesbar !\n"
              "\n\n Datei 'PTEXT3.STR' nicht lesbar !\n\n Pictogramme 'PBILD3.LCD' uebertragen \n"
              "\n Strings 'PTEXT4.STR' uebertragen \n\n\n Datei 'PBILD4.LCD' nicht lesbar !\n");
    EXPECT_EQ(trace_lines(run.machine).back(), kClosing);

    // Without a number the same situation ends the program with exit code 1.
    MimeRun single({"gr", "TEXT"});
    EXPECT_EQ(single.code, 1);
    EXPECT_EQ(single.after_banner(), "\n Deutsches Tastaturlayout \n\n\n Datei 'PTEXT.STR' nicht lesbar !\n");
}

// The refused lines are a fourth word other than NO, one NO too many, NO before another word,
// mixed case, and an unknown layout before NO.
TEST(Deckmime, UsageErrorsAndRefusedBoards) {
    for (auto const& args : std::vector<std::vector<std::string>>{
             {"gr", "TEXT", "BILD", "X"}, {"gr", "A", "B", "NO", "NO"}, {"no", "TEXT"}, {"Gr"}, {"xx", "NO"}}) {
        MimeRun run(args);
        EXPECT_EQ(run.code, 1) << args[0] << args.size();
        EXPECT_EQ(run.after_banner(), kUsage) << args[0] << args.size();
        // DECKMIME judges the complete command line before it sends anything, so even a wrong
        // fourth word leaves the trace empty.
        EXPECT_TRUE(run.machine.trace().empty()) << args[0] << args.size();
    }
    std::string const refusal =
        "\n\n\nDECKMIME nur fuer Tastaturen des Types:"
        "\nRV1.XXX MF, RV2.XXX MF, RW1.XXX MF oder RV2.XXX MF."
        "\nBitte benutzen Sie das Programm DECKLOAD zur Uebertra-"
        "\ngung Ihrer Dateien!\n\n\n";
    for (char model : {'a', '3', '7', 'f'}) {
        MimeRun run({"gr"}, {}, kVariant, model);
        EXPECT_EQ(run.code, 1) << model;
        EXPECT_EQ(run.after_banner(), refusal) << model;
        // Nothing but the identification goes out: a refused board gets neither a version query
        // nor a reset.
        EXPECT_EQ(trace_lines(run.machine), Lines{"1B 43 46 7D"}) << model;
    }
}

TEST(Deckmime, OverlongStringStopsTheRun) {
    // An upper-case letter takes three key bytes, so 43 of them make 129, more than
    // kMaxStringKeyBytes allows.
    MimeRun run({"gr", "TEXT"}, {{"PTEXT.STR", "1 5 " + std::string(43, 'A') + "\r\n1 6 a\r\n"}});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.after_banner(), "\n Deutsches Tastaturlayout \n\n\n String zu lang !\n");
    // The line that leaves command mode must come last, so that the keyboard is not left in it
    // when the program ends.
    EXPECT_EQ(trace_lines(run.machine).back(), "1B 43 02");
    // The record for key 6 is short enough by itself; it is missing because the run stopped before
    // it.
    EXPECT_TRUE(stored_string(run.machine, 1, 6).empty());
}

}  // namespace
}  // namespace glyph::loaders
