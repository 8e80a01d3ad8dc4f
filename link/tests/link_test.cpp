// The link end to end: sequences on every path and speed class to the emulated keyboard, the
// keystrokes read back, the waits, the configuration file and the machine-class question.
#include "link/link.h"

#include <gtest/gtest.h>

#include "device/memory.h"
#include "link/commands.h"
#include "link/tests/link_fixture.h"
#include "pc/user_io/user_io.h"

namespace glyph::link {
namespace {

using testing::Bytes;
using testing::hex;
using testing::kMachines;
using testing::MachineCase;
using testing::run_body;
using enum MachineClass;

Link link_for(host::TestMachine& m, MachineCase const& c, Client client = Client::Deckpoke) {
    return Link{.pc = m.pc(), .client = client, .machine_class = c.machine_class, .speed_class = c.speed_class};
}

class OnEveryMachine : public ::testing::TestWithParam<MachineCase> {};
INSTANTIATE_TEST_SUITE_P(Link, OnEveryMachine, ::testing::ValuesIn(kMachines),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_P(OnEveryMachine, SequencesReachTheKeyboardAndTheTrace) {
    host::TestMachine m(testing::machine_config(GetParam()));
    Link link = link_for(m, GetParam());
    enter_command_mode(link);
    // Register values that need the escape on the AT path (E5, FF), on class 3 only (89, 80), and none.
    const std::pair<std::uint8_t, std::uint8_t> registers[] = {{0x00, 0xE5}, {0x01, 0x89}, {0x10, 0x80},
                                                               {0x17, 0xFF}, {0x16, 0x7F}, {0x18, 0x00}};
    for (auto [reg, value] : registers) {
        std::uint8_t bytes[] = {0x1B, 0x43, 0x89, reg, value, 0x00};
        EXPECT_EQ(send_sequence(link, 6, bytes), 0);
    }
    std::uint8_t esc[] = {0x1B, 0x43};
    EXPECT_EQ(send_sequence(link, 1, esc), 0);      // count 1: nothing
    EXPECT_EQ(send_sequence(link, 2, esc), 0);      // count 2: the one byte 1B
    send_sequence(link, {0x43, 0x89, 0xF1, 0x02});  // the rest of that command
    leave_command_mode(link);

    std::vector<std::string> lines = testing::hex_lines(m.trace());
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "1B 43 89 00 E5");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "1B");
    EXPECT_EQ(testing::received(m.keyboard()), testing::traced(m.trace()));
    EXPECT_TRUE(m.keyboard().log().texts(device::LogKind::Error).empty())
        << m.keyboard().log().texts(device::LogKind::Error).front();

    // The escapes as the keyboard saw them: E5 and FF escaped on the AT path, every byte from 80 on
    // class 3, none on the XT path.
    std::vector<std::string> texts = m.keyboard().log().texts(device::LogKind::Byte);
    ASSERT_GE(texts.size(), 3u + 5 * 6);
    bool at = GetParam().machine_class == At, model30 = GetParam().machine_class == Model30;
    EXPECT_EQ(texts[3 + 4], at || model30 ? "E5 (E0 65)" : "E5");
    EXPECT_EQ(texts[3 + 9], model30 ? "89 (E0 09)" : "89");
    EXPECT_EQ(texts[3 + 14], model30 ? "80 (E0 00)" : "80");
    EXPECT_EQ(texts[3 + 24], "7F");

    device::Memory const& memory = m.keyboard().memory();
    for (auto [reg, value] : registers) EXPECT_EQ(memory.registers[1][reg], value) << "register " << int(reg);
    EXPECT_EQ(memory.registers[1][0xF1], 0x02);
    EXPECT_FALSE(memory.command_mode);
}

TEST_P(OnEveryMachine, IdentifiesAndAcknowledges) {
    host::TestMachine m(testing::machine_config(GetParam()));
    Link link = link_for(m, GetParam(), Client::Deckfont);
    enter_command_mode(link);
    EXPECT_EQ(acknowledgement_wait(link), 1);
    EXPECT_FALSE(m.pc().dos_input_status()) << "the answer and anything after it is taken";
    leave_command_mode(link);
    EXPECT_EQ(identification_query(link), 'k');
    EXPECT_EQ(testing::hex_lines(m.trace()),
              (std::vector<std::string>{"1B 43 01", "1B 43 44 01 1B", "1B 43 02", "1B 43 46 7D"}));
    EXPECT_EQ(testing::received(m.keyboard()), testing::traced(m.trace()));
}

TEST(AtPath, WithoutAckThreeAttemptsSetTheErrorBitAndStillReturnZero) {
    MachineCase const& at = host::machine_row(host::Path::At);
    host::TestMachine answered(testing::machine_config(at));
    Link answered_link = link_for(answered, at);
    std::uint8_t bytes[] = {0x1B, 0x43, 0x00};
    Time before = answered.pc().now();
    EXPECT_EQ(send_buffer(answered_link, 3, bytes), 0);
    Nanoseconds acknowledged = answered.pc().now() - before;
    EXPECT_FALSE(answered.pc().peek(0x40, 0x97) & 0x80);

    host::TestMachine m(testing::machine_config(at));
    m.keyboard().faults().no_ack_bytes = -1;
    Link link = link_for(m, at);
    before = m.pc().now();
    EXPECT_EQ(send_buffer(link, 3, bytes), 0xFF);
    Nanoseconds unacknowledged = m.pc().now() - before;
    EXPECT_TRUE(m.pc().peek(0x40, 0x97) & 0x80);
    // Three full attempts of 6656 polls each take far longer than an answered byte.
    EXPECT_GT(unacknowledged, 10 * acknowledged);

    m.pc().poke(0x40, 0x97, 0);
    EXPECT_EQ(send_sequence(link, 3, bytes), 0);
    EXPECT_TRUE(m.pc().peek(0x40, 0x97) & 0x80);

    // A keyboard that loses one transmission gets the byte on the second attempt.
    host::TestMachine once(testing::machine_config(at));
    once.keyboard().faults().no_ack_bytes = 1;
    Link once_link = link_for(once, at);
    EXPECT_EQ(send_buffer(once_link, 3, bytes), 0);
    EXPECT_FALSE(once.pc().peek(0x40, 0x97) & 0x80);
    EXPECT_EQ(hex(testing::received(once.keyboard())), "1B 43");

    // RESEND ends an attempt at once; the byte is taken on the next.
    host::TestMachine resend(testing::machine_config(at));
    resend.keyboard().faults().resend_bytes = 2;
    Link resend_link = link_for(resend, at);
    EXPECT_EQ(send_buffer(resend_link, 3, bytes), 0);
    EXPECT_EQ(hex(testing::received(resend.keyboard())), "1B 43");
}

TEST(XtPath, RestoresTheInterruptMaskAfterEachByte) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::Xt10)));
    Link link = link_for(m, host::machine_row(host::Path::Xt10));
    m.pc().port_out(0x21, 0b1011'1000);
    send_sequence(link, {0x1B, 0x43, 0x01, 0x1B, 0x43, 0x02});
    EXPECT_EQ(m.pc().port_in(0x21), 0b1011'1000);
    EXPECT_EQ(hex(testing::received(m.keyboard())), "1B 43 01 1B 43 02");
}

TEST(CommandMode, EnteringDiscardsWaitingKeysUnlessAskedToKeepThem) {
    for (Drain drain : {Drain::Discard, Drain::Keep}) {
        host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At)));
        Link link = link_for(m, host::machine_row(host::Path::At), Client::Deckedit);
        m.input().push_text("x");
        m.pc().counted_loop(10'000);
        ASSERT_TRUE(m.pc().dos_input_status());
        enter_command_mode(link, drain);
        EXPECT_TRUE(link.command_mode);
        EXPECT_EQ(m.pc().dos_input_status(), drain == Drain::Keep);
        leave_command_mode(link);
        EXPECT_FALSE(link.command_mode);
        EXPECT_EQ(testing::hex_lines(m.trace()), (std::vector<std::string>{"1B 43 01", "1B 43 02"}));
    }
}

TEST(ReadAnswer, NoKeystrokeGivesZeroAndATerminator) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    Link link = link_for(m, host::machine_row(host::Path::At), Client::Deckedit);
    AnswerBuffer answer;
    answer.fill(0xFFFF);
    EXPECT_EQ(read_answer(link, answer), 0);
    EXPECT_EQ(answer[0], 0);
}

TEST(ReadAnswer, ThreeHundredKeystrokesStore254AndDropThe255th) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    Link link = link_for(m, host::machine_row(host::Path::At), Client::Deckedit);
    for (int i = 0; i < 300; ++i) m.input().push_text(std::string(1, static_cast<char>('a' + i % 26)));
    AnswerBuffer answer;
    EXPECT_EQ(read_answer(link, answer), 255);
    for (int i = 0; i < 254; ++i) {
        ASSERT_EQ(answer[static_cast<std::size_t>(i)] & 0xFF, 'a' + i % 26) << "keystroke " << i;
    }
    EXPECT_EQ(answer[254], 0);
    // The 256th keystroke is still there for the next reader.
    std::optional<pc::KeystrokeWord> next = m.pc().bios_read_key();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next & 0xFF, 'a' + 255 % 26);
}

TEST(Identification, AnswerAfterTheLastPollStaysInTheInput) {
    for (MachineCase const& machine : {host::machine_row(host::Path::Xt477), host::machine_row(host::Path::At),
                                       host::machine_row(host::Path::Model30)}) {
        host::TestMachine silent(testing::machine_config(machine));
        silent.keyboard().faults().identify = device::IdentifyFault::None;
        Link silent_link = link_for(silent, machine);
        Time start = silent.pc().now();
        EXPECT_EQ(identification_query(silent_link), 0);
        Nanoseconds polling = silent.pc().now() - start;

        for (auto [delay, answer] :
             {std::pair{polling / 2, std::uint8_t{'k'}}, std::pair{polling + kSecond, std::uint8_t{0}}}) {
            host::TestMachine m(testing::machine_config(machine));
            m.keyboard().faults().identify = device::IdentifyFault::Late;
            m.keyboard().faults().identify_delay = delay;
            Link link = link_for(m, machine);
            EXPECT_EQ(identification_query(link), answer) << machine.name << " answer after " << delay << " ns";
            if (answer == 0) {
                // The late keystroke arrives afterwards and stays for whoever reads next.
                m.pc().counted_loop(2'000'000);
                EXPECT_TRUE(m.pc().dos_input_status()) << machine.name;
            }
        }
    }
}

TEST(Identification, CapitalLetterCountsAsSmall) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    Link link = link_for(m, host::machine_row(host::Path::At));
    m.input().push_text("K", m.pc().now() + 5 * kMillisecond);
    EXPECT_EQ(identification_query(link), 'k');
}

TEST(Identification, ProgrammabilityRule) {
    MachineCase const& at = host::machine_row(host::Path::At);
    const std::pair<std::uint8_t, int> cases[] = {{0, 1}, {0x1B, 1}, {0x1F, 1}, {0x20, 0}, {'1', 0}, {'k', 0}};
    for (auto const& [answer, code] : cases) {
        host::TestMachine m(testing::machine_config(at));
        Link link = link_for(m, at);
        std::uint8_t judged = answer;
        EXPECT_EQ(run_body([&] { require_programmable(link, judged); }), code) << int(answer);
        EXPECT_EQ(m.output(), code ? "\n\n Tastatur nicht programmierbar !\n" : "");
    }
}

TEST(BusyWait, EditorScalesTheXtWaitBySpeedClass) {
    // The editor's wait for n equals the command-line wait for the scaled n'.
    struct Case {
        MachineClass machine_class;
        std::int16_t speed_class;
        int n, scaled;
    };
    const Case cases[] = {{Xt, 0, 10, 10}, {Xt, 1, 10, 10}, {Xt, 2, 11, 16},     {Xt, 3, 10, 20},
                          {Xt, 4, 11, 27}, {At, 3, 10, 20}, {Model30, 4, 10, 10}};
    for (Case const& c : cases) {
        host::TestMachine m(testing::machine_config(host::machine_row(host::Path::Xt477), 'k', false));
        Link editor{
            .pc = m.pc(), .client = Client::Deckedit, .machine_class = c.machine_class, .speed_class = c.speed_class};
        Link command_line{.pc = m.pc(), .client = Client::Deckpoke, .machine_class = Xt, .speed_class = 0};
        Time t0 = m.pc().now();
        EXPECT_EQ(busy_wait(editor, c.n), 0);
        Time t1 = m.pc().now();
        busy_wait(command_line, c.scaled);
        Time t2 = m.pc().now();
        EXPECT_NEAR(t1 - t0, t2 - t1, 2)
            << "class " << static_cast<int>(c.machine_class) << " speed " << c.speed_class;
    }
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::Xt477), 'k', false));
    Link at{.pc = m.pc(), .client = Client::Deckload, .machine_class = At};
    Link xt{.pc = m.pc(), .client = Client::Deckload, .machine_class = Xt};
    Time t0 = m.pc().now();
    busy_wait(at, 10);
    Time t1 = m.pc().now();
    busy_wait(xt, 20);
    EXPECT_NEAR(t1 - t0, m.pc().now() - t1, 2);
}

TEST(Acknowledgement, EditorDropsKeysOtherThanEscape) {
    MachineCase const& at = host::machine_row(host::Path::At);
    for (bool with_escape : {true, false}) {
        host::TestMachine m(testing::machine_config(at, 'k', false));
        Link link = link_for(m, at, Client::Deckedit);
        m.input().push_text("a", m.pc().now() + 5 * kMillisecond);
        if (with_escape) m.input().push_key(0x011B, m.pc().now() + 10 * kMillisecond);
        m.input().push_text("b", m.pc().now() + 11 * kMillisecond);
        EXPECT_EQ(acknowledgement_wait(link), with_escape ? 1 : 0);
        EXPECT_FALSE(m.pc().dos_input_status());
    }
}

// ---- configuration file and machine class --------------------------------------------------------

struct ConfigCase {
    const char* name;
    const char* file;  // nullptr: no file
    Client client;
    MachineClass machine_class;
    std::int16_t speed_class;
    int exit_code;
    const char* output;
};

TEST(MachineConfig, FileEdgeCases) {
    // clang-format off
    const ConfigCase cases[] = {
        {"at_and_8mhz",   "RECHNERTYP = AT\nTAKTFREQUENZ = 8\n",        Client::Deckpoke, At, 3, 0, ""},
        {"comments_only", "REM a\nREM b\n",                            Client::Deckpoke, Unknown, 0, 0, ""},
        {"processor",     "PROZESSOR = 80286\nRECHNERTYP = 30\n",       Client::Deckfont, Model30, 0, 0, ""},
        {"28mhz",         "TAKTFREQUENZ = 28\n",                       Client::Deckpoke, Unknown, 4, 0, ""},
        {"rem_after",     "TAKTFREQUENZ = 8 REM\n",                    Client::Deckpoke, Unknown, 0, 0, ""},
        {"rem_in_word",   "XYZREMARK\n",                               Client::Deckpoke, Unknown, 0, 0, ""},
        {"crlf",          "RECHNERTYP = xt\r\nTAKTFREQUENZ = 6\r\n",    Client::Deckpoke, Xt, 2, 0, ""},
        {"no_last_lf",    "RECHNERTYP = AT\nTAKTFREQUENZ = 8",          Client::Deckpoke, At, 0, 0, ""},
        {"empty_line",    "RECHNERTYP = AT\n\nTAKTFREQUENZ = 8\n",      Client::Deckpoke, At, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"9mhz",          "TAKTFREQUENZ = 9\n",                        Client::Deckpoke, Unknown, 1, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"class_Xt",      "RECHNERTYP = Xt\n",                         Client::Deckpoke, Unknown, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"no_blanks",     "RECHNERTYP=XT\n",                           Client::Deckpoke, Unknown, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"two_words",     "RECHNERTYP =\n",                            Client::Deckpoke, Unknown, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"no_number",     "TAKTFREQUENZ = acht\n",                     Client::Deckpoke, Unknown, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
        {"missing",       nullptr,                                     Client::Deckfont, Unknown, 0, 1,
                          "\n\n Datei 'deckedit.def' nicht lesbar !\n"},
        // A line holding both keywords: the command-line programs take the machine type, the loaders
        // the clock.
        {"both_cmdline",  "RECHNERTYP = AT TAKTFREQUENZ = 8\n",         Client::Deckpoke, At, 0, 0, ""},
        {"both_loaders",  "RECHNERTYP = AT TAKTFREQUENZ = 8\n",         Client::Deckload, Unknown, 0, 1,
                          "\n\n File 'deckedit.def' hat falsches Format !\n"},
    };
    // clang-format on
    for (ConfigCase const& c : cases) {
        host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
        if (c.file) m.write_file("deckedit.def", c.file);
        Link link{.pc = m.pc(), .client = c.client};
        EXPECT_EQ(run_body([&] { read_machine_config(link); }), c.exit_code) << c.name;
        EXPECT_EQ(link.machine_class, c.machine_class) << c.name;
        EXPECT_EQ(link.speed_class, c.speed_class) << c.name;
        EXPECT_EQ(m.output(), c.output) << c.name;
        EXPECT_TRUE(m.trace().empty()) << c.name;
    }
}

TEST(MachineConfig, LongLinesAreReadInPieces) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    // 127 characters and a line feed: the line feed is read as an empty line of its own.
    m.write_file("deckedit.def", "REM" + std::string(124, 'x') + "\n");
    Link link{.pc = m.pc(), .client = Client::Deckpoke};
    EXPECT_EQ(run_body([&] { read_machine_config(link); }), 1);

    host::TestMachine n(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    n.write_file("deckedit.def", "REM" + std::string(123, 'x') + "\n");
    Link fits{.pc = n.pc(), .client = Client::Deckpoke};
    EXPECT_EQ(run_body([&] { read_machine_config(fits); }), 0);
}

TEST(MachineConfig, EditorVariantReportsInsteadOfEnding) {
    host::TestMachine m(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    m.write_file("deckedit.def", "REM\n" + std::string(20, ' ') + "REM too far right for the editor\n");
    Link link{.pc = m.pc(), .client = Client::Deckedit};
    MachineConfigResult result = read_machine_config_file(link);
    EXPECT_EQ(result.status, ConfigStatus::FormatError);
    EXPECT_EQ(result.line_number, 2);
    EXPECT_EQ(result.line, std::string(20, ' ') + "REM too far right for the editor\n");
    EXPECT_EQ(m.output(), "");

    host::TestMachine none(testing::machine_config(host::machine_row(host::Path::At), 'k', false));
    Link editor{.pc = none.pc(), .client = Client::Deckedit};
    EXPECT_EQ(read_machine_config_file(editor).status, ConfigStatus::NotFound);
}

TEST(MachineClass, ModelByteDecidesBeforeTheFile) {
    const std::pair<std::uint8_t, MachineClass> cases[] = {{0xFC, At}, {0xFE, Xt}, {0xFF, Xt}, {0xFA, Model30},
                                                           {0xFD, Xt}, {0xFB, Xt}, {0xF8, At}};
    for (auto [model, expected] : cases) {
        MachineCase c = host::machine_row(host::Path::At);
        c.model_byte = model;
        c.interface = pc::KeyboardInterface::At;
        host::TestMachine m(testing::machine_config(c, 'k', false));
        Link link{.pc = m.pc(), .client = Client::Deckpoke, .machine_class = At};  // the file said AT
        EXPECT_EQ(run_body([&] { detect_machine_class(link); }), 0);
        EXPECT_EQ(link.machine_class, expected) << std::hex << int(model);
        EXPECT_EQ(m.output(), "");
    }
}

TEST(MachineClass, AsksWhenNeitherDecides) {
    const std::string question =
        "\n\n Unbekannter Rechnertyp !!! \n\n IBM XT- oder AT-kompatibel oder Programmende (X/A/P) ? ";
    struct Case {
        const char* typed;
        bool end_input;
        MachineClass machine_class;
        int exit_code;
        int questions;
    };
    const std::string long_answer = std::string(200, 'a') + "\n";
    // clang-format off
    const Case cases[] = {
        {"Xyz\n",              false, Xt, 0, 1},
        {"a\n",                false, At, 0, 1},
        {"  q\nfoo\nA\n",      false, At, 0, 3},
        {long_answer.c_str(),  false, At, 0, 1},
        {"p\n",                false, Unknown, 1, 1},
        {"",                   true,  Unknown, 1, 1},   // input ended: as P
        {"q\n",                true,  Unknown, 1, 2},
    };
    // clang-format on
    for (Case const& c : cases) {
        MachineCase mc = host::machine_row(host::Path::UnknownAt);
        host::TestMachine m(testing::machine_config(mc, 'k', false));
        m.input().push_text(c.typed);
        if (c.end_input) m.input().push_end();
        Link link{.pc = m.pc(), .client = Client::Deckpoke};
        EXPECT_EQ(run_body([&] { detect_machine_class(link); }), c.exit_code) << c.typed;
        EXPECT_EQ(link.machine_class, c.machine_class) << c.typed;
        // The console echoes what is typed; the questions and the closing line feeds are the program's.
        std::string output = m.output();
        int asked = 0;
        for (std::size_t at = output.find(question); at != std::string::npos; at = output.find(question, at + 1)) {
            ++asked;
        }
        EXPECT_EQ(asked, c.questions) << c.typed;
        EXPECT_EQ(output.ends_with("\n\n"), c.exit_code == 1) << c.typed;
    }
}

}  // namespace
}  // namespace glyph::link
