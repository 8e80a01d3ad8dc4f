// DECKFONT in-process against the virtual PC with the emulated keyboard attached: switching planes,
// loading character set files on every machine, the file's edge cases and the errors.
#include "font/font.h"

#include <gtest/gtest.h>

#include "device/memory.h"
#include "link/bitmap.h"
#include "link/tests/link_fixture.h"
#include "pc/testing/endless_fifo.h"

namespace glyph::font {
namespace {

using link::testing::Bytes;
using link::testing::hex;
using link::testing::hex_lines;
using link::testing::kMachines;
using link::testing::MachineCase;
using Lines = std::vector<std::string>;

const std::string kBanner = "\n Glyph-Deck - Hilfsprogramm  DECKFONT   (Version 1.31) ";
const std::string kUsage = "\n\n Aufruf: 'DECKFONT <Zeichensatzebene> [<Zeichensatzname>]'\n";
const std::string kQuery = "1B 43 46 7D";
const std::string kAck = "1B 43 44 01 1B";
const std::string kKey72 = "1B 4B 72 09 8D 05 02 8D 06 02 8D 07 02";
const std::string kKey73 = "1B 4B 73 0F 4D 15 49 71 8D 01 02 8D 02 02 8D 04 02 46 72";
const std::string kHeader(
    "0\0"
    "0\0"
    "0\0",
    6);

Bytes narrow_bitmap() { return {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0xFF, 0x00, 0x0A, 0x1A}; }
Bytes wide_bitmap() {
    Bytes b;
    for (int i = 0; i < 20; ++i) b.push_back(static_cast<std::uint8_t>(i == 0 ? 0x80 : i == 1 ? 0x0F : i * 7));
    return b;
}
std::string record(int plane, int code, int kind, Bytes const& bitmap) {
    std::string text = std::to_string(plane) + " " + std::to_string(code) + " " + std::to_string(kind) + " ";
    text.append(bitmap.begin(), bitmap.end());
    return text;
}
std::string load_line(int code, int plane, Bytes const& bitmap) {
    Bytes bytes{0x1B, 0x49, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(plane)};
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    return hex(bytes);
}
Bytes mirrored(Bytes b) {
    for (auto& x : b) x = link::mirror_bits(x);
    return b;
}
Lines switch_lines(int plane, bool keys) {
    Lines lines{"1B 43 01", hex({0x1B, 0x43, 0x89, 0x00, static_cast<std::uint8_t>(plane)}),
                hex({0x1B, 0x43, 0x89, 0x01, static_cast<std::uint8_t>(plane + 1)})};
    if (keys) lines.insert(lines.end(), {kKey72, kKey73});
    lines.insert(lines.end(), {"1B 43 46 7C", "1B 43 02"});
    return lines;
}
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (Lines const& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Outcome {
    int code;
    std::string output;
    Lines trace;
    bool keyboard_received_the_trace;  // every traced byte arrived, in order, and nothing else
    device::Memory memory;             // what the keyboard holds afterwards
};
Outcome run_deckfont(MachineCase const& machine, std::vector<std::string> const& args,
                     std::string const* file = nullptr, char model = 'k', bool attached = true) {
    host::TestMachine m(link::testing::machine_config(machine, model, attached));
    m.write_file("deckedit.def", machine.config);
    if (file) m.write_file("proman.chr", *file);
    int code = m.run(deckfont, args);
    bool received = link::testing::received(m.keyboard()) == link::testing::traced(m.trace());
    return {code, m.output(), hex_lines(m.trace()), received, m.keyboard().memory()};
}

class DeckfontOnEveryMachine : public ::testing::TestWithParam<MachineCase> {};
INSTANTIATE_TEST_SUITE_P(Deckfont, DeckfontOnEveryMachine, ::testing::ValuesIn(kMachines),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_P(DeckfontOnEveryMachine, LoadsNarrowAndWideCharactersIntoTwoPlanes) {
    std::string file = kHeader + record(0, 65, 1, narrow_bitmap()) + record(0, 200, 2, wide_bitmap());
    Outcome run = run_deckfont(GetParam(), {"3", "ROMAN"}, &file);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, kBanner);
    EXPECT_EQ(run.trace, concat({{kQuery, "1B 43 01", load_line(0x41, 3, narrow_bitmap()),
                                  load_line(0x48, 4, mirrored(wide_bitmap())), kAck, "1B 43 02"},
                                 switch_lines(3, false)}));
    EXPECT_TRUE(run.keyboard_received_the_trace);
    EXPECT_EQ((run.memory.bitmaps[device::Slot{3, 0x41}]), narrow_bitmap());
    EXPECT_EQ((run.memory.bitmaps[device::Slot{4, 0x48}]), mirrored(wide_bitmap()));
    EXPECT_EQ(device::register_of(run.memory, 1, 0x00), 3);
    EXPECT_EQ(device::register_of(run.memory, 1, 0x01), 4);
}

TEST(Deckfont, PlaneAloneOnlySwitches) {
    for (char model : {'k', 'a'}) {
        Outcome run = run_deckfont(host::machine_row(host::Path::At), {"3"}, nullptr, model);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.trace, concat({{kQuery}, switch_lines(3, false)})) << model;
    }
}

TEST(Deckfont, KeyDefinitionsOnlyForOtherKeyboards) {
    std::string file = kHeader;
    for (char model : {'k', 'a'}) {
        Outcome run = run_deckfont(host::machine_row(host::Path::At), {"7", "roman.txt"}, &file, model);
        EXPECT_EQ(run.code, 0) << model;
        EXPECT_EQ(run.trace, concat({{kQuery, "1B 43 01", kAck, "1B 43 02"}, switch_lines(7, model != 'k')}))
            << model;
    }
}

TEST(Deckfont, PlaneZeroTakesTheFirstRecordsPlane) {
    std::string file = kHeader + record(5, 1, 0, narrow_bitmap()) + "\n" + record(9, 129, 0, narrow_bitmap());
    Outcome run = run_deckfont(host::machine_row(host::Path::At), {"0", "ROMAN"}, &file);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.trace, concat({{kQuery, "1B 43 01", load_line(1, 5, narrow_bitmap()),
                                  load_line(1, 6, narrow_bitmap()), kAck, "1B 43 02"},
                                 switch_lines(5, false)}));
}

TEST(Deckfont, FileEdgeCases) {
    std::string one = record(0, 65, 1, narrow_bitmap());
    std::string cut = record(0, 66, 2, Bytes(10, 0x11));
    struct Case {
        const char* name;
        std::string file;
        Lines loaded;
        int code;
        std::string message;
    };
    // clang-format off
    const Case cases[] = {
        {"cut_in_bitmap",   kHeader + one + cut,              {load_line(0x41, 3, narrow_bitmap())}, 0, ""},
        {"only_header",     kHeader,                          {},                                    0, ""},
        {"empty_file",      "",                               {},                                    0, ""},
        {"trailing_blanks", kHeader + one + "\r\n  \n",       {load_line(0x41, 3, narrow_bitmap())}, 0, ""},
        {"text_header",     "Zeichensatz ROMAN\nfrei\nx\n" + one, {load_line(0x41, 3, narrow_bitmap())}, 0, ""},
        {"garbage_record",  kHeader + one + "x 1 2 ",         {load_line(0x41, 3, narrow_bitmap())}, 1,
                            "\n\n File 'PROMAN.CHR' hat falsches Format !\n"},
        {"two_numbers",     kHeader + "1 2 x" + one,          {},                                    1,
                            "\n\n File 'PROMAN.CHR' hat falsches Format !\n"},
    };
    // clang-format on
    for (Case const& c : cases) {
        Outcome run = run_deckfont(host::machine_row(host::Path::At), {"3", "ROMAN"}, &c.file);
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_EQ(run.output, kBanner + c.message) << c.name;
        Lines expected = concat({{kQuery, "1B 43 01"}, c.loaded, {kAck, "1B 43 02"}});
        // A format error stops before the plane selection.
        if (c.code == 0) expected = concat({expected, switch_lines(3, false)});
        EXPECT_EQ(run.trace, expected) << c.name;
    }
}

TEST(Deckfont, LongHeaderLineSpillsIntoTheRecords) {
    // A header line is one byte and at most 62 more: the rest of a longer third line is record data.
    Bytes bitmap(12, 0x55);
    std::string file = std::string(
                           "0\0"
                           "0\0",
                           4) +
                       "#" + std::string(62, 'h') + record(1, 65, 1, bitmap);
    Outcome run = run_deckfont(host::machine_row(host::Path::At), {"3", "ROMAN"}, &file);
    EXPECT_EQ(run.code, 0);
    ASSERT_GE(run.trace.size(), 3u);
    EXPECT_EQ(run.trace[2], load_line(0x41, 3, bitmap));
}

TEST(Deckfont, Errors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool attached;
        std::string output;
        Lines trace;
    };
    const Case cases[] = {
        {"none", {}, true, kBanner + kUsage, {}},
        {"three", {"3", "A", "B"}, true, kBanner + kUsage, {kQuery}},
        {"plane_not_a_number", {"x"}, true, kBanner + kUsage, {kQuery}},
        {"no_keyboard", {"3"}, false, kBanner + "\n\n Tastatur nicht programmierbar !\n", {kQuery}},
        {"no_file", {"3", "C:MISSING.TXT"}, true, kBanner + "\n\n File 'C:PMISSING.CHR' nicht lesbar !\n", {kQuery}},
    };
    for (Case const& c : cases) {
        Outcome run = run_deckfont(host::machine_row(host::Path::At), c.args, nullptr, 'k', c.attached);
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.trace, c.trace) << c.name;
    }
}

TEST(Deckfont, OpensTheSetInTheNamedDirectoryCaseInsensitively) {
    host::TestMachine m(link::testing::machine_config(host::machine_row(host::Path::At)));
    m.write_file("deckedit.def", host::machine_row(host::Path::At).config);
    m.write_file("sets/proman.chr", kHeader + record(0, 65, 1, narrow_bitmap()));
    EXPECT_EQ(m.run(deckfont, {"3", "SETS\\ROMAN.TXT"}), 0);
    EXPECT_EQ(hex_lines(m.trace())[2], load_line(0x41, 3, narrow_bitmap()));
}

// A set file that never ends (a FIFO fed blanks without end): its header line stops at the DOS files'
// limit, and the set is reported as not readable instead of being read for ever.
TEST(Deckfont, ASetThatNeverEndsIsNotReadable) {
    host::TestMachine m(link::testing::machine_config(host::machine_row(host::Path::At)));
    m.write_file("deckedit.def", host::machine_row(host::Path::At).config);
    testkit::EndlessFifo endless(m.dir() / "PROMAN.CHR", ' ');
    EXPECT_EQ(m.run(deckfont, {"3", "ROMAN"}), 1);
    EXPECT_TRUE(m.output().ends_with("\n\n File 'PROMAN.CHR' nicht lesbar !\n")) << m.output();
}
}  // namespace
}  // namespace glyph::font
