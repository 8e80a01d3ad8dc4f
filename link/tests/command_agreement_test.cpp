// The programs and the keyboard agree on every command the suite sends. Each row is one command as its
// bytes stand written for the programs, the link's builder that the programs use for it, and what the
// keyboard's log names it. The keyboard knows its commands from its own data sheet (device/), the
// programs from link/commands.h: a byte changed on either side fails a row here, on every path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_log.h"
#include "device/glyph_deck.h"
#include "link/command_builders.h"
#include "link/link.h"
#include "link/tests/link_fixture.h"

namespace glyph::link {
namespace {

using testing::Bytes;
using testing::hex;

struct Row {
    char const* what;
    Bytes bytes;                      // the command as written for the programs
    Command built;                    // the same from the link's builders
    std::vector<std::string> logged;  // the keyboard's log: its command entries
};

constexpr std::uint8_t kNarrow[12] = {0x00, 0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00, 0x00, 0x00};
constexpr std::uint8_t kWide[20] = {0x01, 0xF0, 0x80, 0x0F, 0x00, 0x3C, 0x42, 0x81, 0x81, 0x42,
                                    0x3C, 0x00, 0xFF, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
constexpr std::uint8_t kLoaderProgram1[] = {0xC7, 0x25, 0x37, 0x7C, 0x8A, 0x26, 0x25, 0x46, 0x03, 0x8D, 0x00, 0x26};
constexpr std::uint8_t kEditorProgram1[] = {0xC7, 0x25, 0x37, 0x7C, 0x8A, 0xF0, 0x25, 0x46, 0x03, 0x8D, 0x00, 0xF0};
constexpr std::uint8_t kLoaderProgram72[] = {0x8D, 0x05, 0x0C, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02};
constexpr std::uint8_t kFontProgram72[] = {0x8D, 0x05, 0x02, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02};
constexpr std::uint8_t kProgram73[] = {0x4D, 0x15, 0x49, 0x71, 0x8D, 0x01, 0x02, 0x8D,
                                       0x02, 0x02, 0x8D, 0x04, 0x02, 0x46, 0x72};
constexpr std::uint8_t kEditorProgram09[] = {0x08, 0x4D, 0x10, 0x0A, 0x08, 0x4D, 0x16, 0x0C, 0x09, 0x0D};
constexpr std::uint8_t kShift[] = {0x26};
constexpr std::uint8_t kKey6B[] = {0x6B};

std::string spaced(std::span<const std::uint8_t> bytes) { return hex(Bytes(bytes.begin(), bytes.end())); }

// clang-format off
std::vector<Row> const& rows() {
    using namespace command;
    static const std::vector<Row> table = {
        // Framing and identification.
        {"command mode on", {0x1B, 0x43, 0x01}, command_mode_on(), {"command mode on"}},
        {"command mode off", {0x1B, 0x43, 0x02}, command_mode_off(), {"command mode off"}},
        {"identification query", {0x1B, 0x43, 0x46, 0x7D}, identification_query(), {"identification query: model a"}},
        {"version query", {0x1B, 0x43, 0x46, 0x05}, version_query(), {"version query: em13"}},
        // Acknowledgement requests, one per program.
        {"acknowledgement 01 1B (DECKFONT)", {0x1B, 0x43, 0x44, 0x01, 0x1B}, acknowledgement_request(0x01, kEsc),
         {"acknowledgement request: press key 1"}},
        {"acknowledgement 12 (DECKLOAD)", {0x1B, 0x43, 0x44, 0x12}, acknowledgement_request(0x12),
         {"acknowledgement request: press key 18"}},
        {"acknowledgement 01 (DECKMIME, DECKEDIT)", {0x1B, 0x43, 0x44, 0x01}, acknowledgement_request(0x01),
         {"acknowledgement request: press key 1"}},
        // Closing, reset, layout, refresh, displays.
        {"closing command", {0x1B, 0x43, 0x46, 0x7C}, closing(), {"closing command"}},
        {"closing after a character set", {0x1B, 0x43, 0x46, 0xAC}, closing_after_charset(),
         {"closing command after a character set"}},
        {"reset 03", {0x1B, 0x43, 0x03}, reset(), {"reset (03): busy for 100 ms"}},
        {"reset 0B", {0x1B, 0x43, 0x0B}, board_reset(), {"reset (0B): busy for 100 ms"}},
        {"layout prefix", {0x1B, 0x43, 0x46, 0x6D}, layout_prefix(), {"layout prefix"}},
        {"layout prefix and selection O", {0x1B, 0x43, 0x46, 0x6D, 0x1B, 0x43, 0x50, 0x4F},
         layout_prefix() + layout_selection('O'), {"layout prefix", "layout O"}},
        {"layout prefix and selection R", {0x1B, 0x43, 0x46, 0x6D, 0x1B, 0x43, 0x50, 0x52},
         layout_prefix() + layout_selection('R'), {"layout prefix", "layout R"}},
        {"refresh", {0x1B, 0x43, 0x46, 0x09}, refresh(), {"refresh the displays"}},
        {"displays off", {0x1B, 0x43, 0x18}, display_off(), {"displays off"}},
        {"displays on", {0x1B, 0x43, 0x17}, display_on(), {"displays on"}},
        {"key display", {0x1B, 0x43, 0x53, 0x78}, key_display(0x78), {"show the display of key 120"}},
        // Keys.
        {"press key 6B", {0x1B, 0x43, 0x41, 0x6B}, press_key(0x6B), {"press key 107"}},
        {"press key 79", {0x1B, 0x43, 0x41, 0x79}, press_key(0x79), {"press key 121"}},
        {"press key 77 (board type 4)", {0x1B, 0x43, 0x41, 0x77}, press_key(0x77), {"press key 119"}},
        {"select key 7B", {0x1B, 0x43, 0x43, 0x7B}, select_key(0x7B), {"select key 123"}},
        {"select key 77", {0x1B, 0x43, 0x43, 0x77}, select_key(0x77), {"select key 119"}},
        {"select level key 6E", {0x1B, 0x43, 0x43, 0x6E}, select_key(0x6E), {"select key 110"}},
        // Registers.
        {"plane of codes 0..127", {0x1B, 0x43, 0x89, 0x00, 0x03}, register_write(Register::LowPlane, 0x03),
         {"register 89 00 = 03 (plane of codes 0..127)"}},
        {"plane of codes 128..255", {0x1B, 0x43, 0x89, 0x01, 0x04}, register_write(Register::HighPlane, 0x04),
         {"register 89 01 = 04 (plane of codes 128..255)"}},
        {"register 89 16", {0x1B, 0x43, 0x89, 0x16, 0x00}, register_write(Control::Register, 0x16, 0x00),
         {"register 89 16 = 00"}},
        {"register 89 F2", {0x1B, 0x43, 0x89, 0xF2, 0x02}, register_write(Control::Register, 0xF2, 0x02),
         {"register 89 F2 = 02"}},
        {"register 8B", {0x1B, 0x43, 0x8B, 0xF6, 0x06}, register_write(Control::Register8B, 0xF6, 0x06),
         {"register 8B F6 = 06"}},
        {"register 88", {0x1B, 0x43, 0x88, 0x37, 0x01}, register_write(Control::Register88, 0x37, 0x01),
         {"register 88 37 = 01"}},
        {"register 8A", {0x1B, 0x43, 0x8A, 0x06, 0xF6}, register_write(Control::Register8A, 0x06, 0xF6),
         {"register 8A 06 = F6"}},
        {"pictogram preamble", {0x1B, 0x43, 0x89, 0x29, 0x01, 0x1B, 0x43, 0x46, 0x7C},
         register_write(Control::Register, 0x29, 0x01) + closing(), {"register 89 29 = 01", "closing command"}},
        // Typing a key's string back.
        {"key to type", {0x1B, 0x43, 0x89, 0xF0, 0x1E}, register_write(Register::TypeKey, 0x1E),
         {"register 89 F0 = 1E"}},
        {"level to type", {0x1B, 0x43, 0x89, 0xF1, 0x02}, register_write(Register::TypeLevel, 0x02),
         {"register 89 F1 = 02"}},
        {"type the string", {0x1B, 0x43, 0x9C, 0xF0, 0xF1}, type_string(), {"type the string of key 0 level 0"}},
        // Data commands.
        {"string packet", {0x1B, 0x53, 0x02, 0x77, 0x01, 0x26}, string_packet(0x02, 0x77, kShift),
         {"string level 2 key 119: 1 key bytes 26"}},
        {"string packet 6B", {0x1B, 0x53, 0x02, 0x77, 0x01, 0x6B}, string_packet(0x02, 0x77, kKey6B),
         {"string level 2 key 119: 1 key bytes 6B"}},
        {"empty string packet", {0x1B, 0x53, 0x01, 0x05, 0x00}, string_packet(0x01, 0x05, {}),
         {"string level 1 key 5: 0 key bytes "}},
        {"narrow bitmap", {0x1B, 0x49, 0x41, 0x03, 0x00, 0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00, 0x00, 0x00},
         bitmap_packet(0x41, 0x03, kNarrow), {"narrow bitmap key/code 65 level/plane 3: " + spaced(kNarrow)}},
        {"wide bitmap", {0x1B, 0x49, 0x48, 0x04, 0x01, 0xF0, 0x80, 0x0F, 0x00, 0x3C, 0x42, 0x81, 0x81, 0x42,
                         0x3C, 0x00, 0xFF, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40},
         bitmap_packet(0x48, 0x04, kWide), {"wide bitmap key/code 72 level/plane 4: " + spaced(kWide)}},
        {"key program 01 (loaders)",
         {0x1B, 0x4B, 0x01, 0x0C, 0xC7, 0x25, 0x37, 0x7C, 0x8A, 0x26, 0x25, 0x46, 0x03, 0x8D, 0x00, 0x26},
         key_program(0x01, kLoaderProgram1), {"key program key 1: " + spaced(kLoaderProgram1)}},
        {"key program 01 (editor)",
         {0x1B, 0x4B, 0x01, 0x0C, 0xC7, 0x25, 0x37, 0x7C, 0x8A, 0xF0, 0x25, 0x46, 0x03, 0x8D, 0x00, 0xF0},
         key_program(0x01, kEditorProgram1), {"key program key 1: " + spaced(kEditorProgram1)}},
        {"key program 72 (loaders, editor)", {0x1B, 0x4B, 0x72, 0x09, 0x8D, 0x05, 0x0C, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02},
         key_program(0x72, kLoaderProgram72), {"key program key 114: " + spaced(kLoaderProgram72)}},
        {"key program 72 (DECKFONT)", {0x1B, 0x4B, 0x72, 0x09, 0x8D, 0x05, 0x02, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02},
         key_program(0x72, kFontProgram72), {"key program key 114: " + spaced(kFontProgram72)}},
        {"key program 73", {0x1B, 0x4B, 0x73, 0x0F, 0x4D, 0x15, 0x49, 0x71, 0x8D, 0x01, 0x02, 0x8D, 0x02, 0x02, 0x8D,
                            0x04, 0x02, 0x46, 0x72},
         key_program(0x73, kProgram73), {"key program key 115: " + spaced(kProgram73)}},
        {"key program 09 (editor)", {0x1B, 0x4B, 0x09, 0x0A, 0x08, 0x4D, 0x10, 0x0A, 0x08, 0x4D, 0x16, 0x0C, 0x09, 0x0D},
         key_program(0x09, kEditorProgram09), {"key program key 9: " + spaced(kEditorProgram09)}},
        {"key assignment (display)", {0x1B, 0x42, 0x78, 0x00, 0x82, 0x80}, key_assignment(0x78, 0x00, 0x82, 0x80),
         {"key assignment key 120 level 0: 82 80"}},
        {"key assignment (Shift)", {0x1B, 0x42, 0x6B, 0x00, 0x26, 0x80}, key_assignment(0x6B, 0x00, 0x26, 0x80),
         {"key assignment key 107 level 0: 26 80"}},
        {"key assignment (file)", {0x1B, 0x42, 0x1E, 0x02, 0x1F, 0x80}, key_assignment(0x1E, 0x02, 0x1F, 0x80),
         {"key assignment key 30 level 2: 1F 80"}},
    };
    return table;
}
// clang-format on

TEST(CommandAgreement, TheLinkBuildsEveryCommandAsWritten) {
    for (Row const& row : rows()) {
        EXPECT_EQ(spaced(row.built.bytes()), hex(row.bytes)) << row.what;
    }
}

// The three paths, each on a machine that takes it.
class OnEveryPath : public ::testing::TestWithParam<char const*> {};
INSTANTIATE_TEST_SUITE_P(CommandAgreement, OnEveryPath, ::testing::Values("xt_10mhz", "at", "model30"),
                         [](auto const& info) { return std::string(info.param); });

testing::MachineCase const& machine_named(std::string_view name) {
    for (auto const& c : testing::kMachines) {
        if (c.name == name) return c;
    }
    throw std::logic_error("no such machine");
}

TEST_P(OnEveryPath, TheKeyboardNamesEveryCommand) {
    testing::MachineCase const& c = machine_named(GetParam());
    for (Row const& row : rows()) {
        SCOPED_TRACE(row.what);
        host::TestMachine m(testing::machine_config(c, 'a'));
        Link link{
            .pc = m.pc(), .client = Client::Deckedit, .machine_class = c.machine_class, .speed_class = c.speed_class};
        send_sequence(link, command::command_mode_on());  // data commands are stored in command mode only
        busy_wait(link, 10);
        m.keyboard().log().clear();

        send_sequence(link, static_cast<int>(row.bytes.size()) + 1, row.bytes.data());
        busy_wait(link, 10);
        m.keyboard().memory();  // ends a bitmap that could still have grown

        EXPECT_EQ(testing::received(m.keyboard()), row.bytes);
        EXPECT_EQ(m.keyboard().log().texts(device::LogKind::Command), row.logged);
        auto errors = m.keyboard().log().texts(device::LogKind::Error);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

}  // namespace
}  // namespace glyph::link
