// The keyboard on a virtual PC, driven by the link library: identification, a stored string and its
// read-back on every interface, and the typing pace against the BIOS buffer's 15 keystrokes.
#include <gtest/gtest.h>

#include "device/glyph_deck.h"
#include "host/test_kit.h"
#include "link/link.h"

namespace glyph::device {
namespace {

// The PC at 4.77 MHz (speed class 1), the XT at 10 MHz (speed class 4), the AT and the Model 30.
const host::MachineRow kMachines[] = {host::machine_row(host::Path::Pc477), host::machine_row(host::Path::Xt10),
                                      host::machine_row(host::Path::At), host::machine_row(host::Path::Model30)};

host::TestMachineConfig config_for(host::MachineRow const& m) { return host::machine_config(m, 'a'); }

TEST(KeyboardOnPc, IdentifiesStoresAndTypesBackOnEveryInterface) {
    for (auto const& m : kMachines) {
        host::TestMachine machine(config_for(m));
        link::Link deckload{machine.pc(), link::Client::Deckload, m.machine_class, m.speed_class};
        EXPECT_EQ(link::identification_query(deckload), 'a') << m.name;
        link::enter_command_mode(deckload);
        link::send_sequence(deckload, {0x1B, 0x53, 0x00, 0x1E, 0x04, 0x2A, 0x1E, 0xAA, 0x30, 0x00});
        EXPECT_EQ(link::acknowledgement_wait(deckload), 1) << m.name;
        link::leave_command_mode(deckload);
        EXPECT_EQ(machine.keyboard().memory().strings.at(Slot{0, 0x1E}), (Bytes{0x2A, 0x1E, 0xAA, 0x30})) << m.name;

        link::Link editor{machine.pc(), link::Client::Deckedit, m.machine_class, m.speed_class};
        link::send_sequence(editor, {0x1B, 0x43, 0x89, 0xF0, 0x1E, 0x00});
        link::send_sequence(editor, {0x1B, 0x43, 0x89, 0xF1, 0x00, 0x00});
        link::busy_wait(editor, 10);
        link::send_sequence(editor, {0x1B, 0x43, 0x9C, 0xF0, 0xF1, 0x00});
        link::AnswerBuffer answer{};
        ASSERT_EQ(link::read_answer(editor, answer), 3) << m.name;
        EXPECT_EQ(answer[0] & 0xFF, 'A') << m.name;
        EXPECT_EQ(answer[1] & 0xFF, 'b') << m.name;
        EXPECT_EQ(answer[2] & 0xFF, 0x0D) << m.name;
    }
}

TEST(KeyboardOnPc, TypingPaceAgainstTheBiosBuffer) {
    host::TestMachine machine(config_for(host::machine_row(host::Path::At)));
    link::Link editor{machine.pc(), link::Client::Deckedit, link::MachineClass::At, 0};
    link::enter_command_mode(editor);
    std::vector<std::uint8_t> packet = {0x1B, 0x53, 0x01, 0x10, 40};
    packet.insert(packet.end(), 40, 0x1E);
    packet.push_back(0);
    link::send_sequence(editor, static_cast<int>(packet.size()), packet.data());
    link::send_sequence(editor, {0x1B, 0x43, 0x89, 0xF0, 0x10, 0x1B, 0x43, 0x89, 0xF1, 0x01, 0x00});
    // Read as the editor reads: every keystroke arrives, none is lost.
    link::send_sequence(editor, {0x1B, 0x43, 0x9C, 0xF0, 0xF1, 0x00});
    link::AnswerBuffer answer{};
    EXPECT_EQ(link::read_answer(editor, answer), 41);
    // Nobody reads while the keyboard types: the BIOS keeps 15 keystrokes.
    link::send_sequence(editor, {0x1B, 0x43, 0x9C, 0xF0, 0xF1, 0x00});
    link::busy_wait(editor, 2000);
    EXPECT_EQ(link::read_answer(editor, answer), 15);
}

TEST(KeyboardOnPc, EveryConfiguredClockOfAnXtWorks) {
    // Each clock value of deckedit.def on an XT running at that clock (4 also on the 4.77 MHz PC), and
    // a file without a clock on a fast machine: identification, a stored string, the acknowledgement.
    struct Configured {
        char const* config;
        std::uint32_t clock_khz;
        std::int16_t speed_class;
    };
    for (Configured c : {Configured{"TAKTFREQUENZ = 4\n", 4000, 1}, Configured{"TAKTFREQUENZ = 4\n", 4770, 1},
                         Configured{"TAKTFREQUENZ = 6\n", 6000, 2}, Configured{"TAKTFREQUENZ = 8\n", 8000, 3},
                         Configured{"TAKTFREQUENZ = 10\n", 10000, 4}, Configured{"TAKTFREQUENZ = 12\n", 12000, 4},
                         Configured{"TAKTFREQUENZ = 16\n", 16000, 4}, Configured{"TAKTFREQUENZ = 20\n", 20000, 4},
                         Configured{"TAKTFREQUENZ = 24\n", 24000, 4}, Configured{"TAKTFREQUENZ = 28\n", 28000, 4},
                         Configured{"REM no clock\n", 28000, 0}}) {
        SCOPED_TRACE(std::string(c.config) + " at " + std::to_string(c.clock_khz) + " kHz");
        host::TestMachineConfig config;
        config.machine.model_byte = 0xFE;
        config.machine.clock_khz = c.clock_khz;
        host::TestMachine machine(config);
        machine.write_file("deckedit.def", c.config);
        link::Link deckload{machine.pc(), link::Client::Deckload};
        link::read_machine_config(deckload);
        link::detect_machine_class(deckload);
        EXPECT_EQ(deckload.machine_class, link::MachineClass::Xt);
        EXPECT_EQ(deckload.speed_class, c.speed_class);

        EXPECT_EQ(link::identification_query(deckload), 'a');
        link::enter_command_mode(deckload);
        link::send_sequence(deckload, {0x1B, 0x53, 0x00, 0x1E, 0x01, 0x30});
        EXPECT_EQ(link::acknowledgement_wait(deckload), 1);
        link::leave_command_mode(deckload);
        auto const& strings = machine.keyboard().memory().strings;
        EXPECT_TRUE(strings.contains(Slot{0, 0x1E}) && strings.at(Slot{0, 0x1E}) == Bytes{0x30});
        EXPECT_TRUE(machine.keyboard().log().texts(LogKind::Error).empty())
            << machine.keyboard().log().texts(LogKind::Error).front();
    }
}

}  // namespace
}  // namespace glyph::device
