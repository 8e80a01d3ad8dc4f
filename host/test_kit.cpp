// The test kit's machines and its screen reader.
#include "host/test_kit.h"

#include <array>

#include "pc/term/cp437.h"

namespace glyph::host {

namespace {

using link::MachineClass;
using pc::KeyboardInterface;

// clang-format off
constexpr MachineRow kRows[] = {
    {Path::Pc477,          "pc_4mhz",         0xFF, {},                         4770,  "TAKTFREQUENZ = 4\n",                  MachineClass::Xt,      1},
    {Path::Xt477,          "xt_4mhz",         0xFE, {},                         4770,  "TAKTFREQUENZ = 4\n",                  MachineClass::Xt,      1},
    {Path::Xt6,            "xt_6mhz",         0xFE, {},                         6000,  "TAKTFREQUENZ = 6\n",                  MachineClass::Xt,      2},
    {Path::Xt8,            "xt_8mhz",         0xFF, {},                         8000,  "TAKTFREQUENZ = 8\n",                  MachineClass::Xt,      3},
    {Path::Xt,             "xt",              0xFE, {},                         8000,  "TAKTFREQUENZ = 8\n",                  MachineClass::Xt,      3},
    {Path::Xt10,           "xt_10mhz",        0xFE, {},                         10000, "TAKTFREQUENZ = 10\n",                 MachineClass::Xt,      4},
    {Path::XtUnconfigured, "xt_unconfigured", 0xFE, {},                         10000, "REM no clock given\n",                MachineClass::Xt,      0},
    {Path::At,             "at",              0xFC, {},                         8000,  "RECHNERTYP = XT\nTAKTFREQUENZ = 8\n", MachineClass::At,      3},
    {Path::Model30,        "model30",         0xFA, {},                         8000,  "TAKTFREQUENZ = 8\n",                  MachineClass::Model30, 3},
    {Path::UnknownXt,      "unknown_xt",      0xF8, KeyboardInterface::Xt,      8000,  "RECHNERTYP = XT\nTAKTFREQUENZ = 8\n", MachineClass::Xt,      3},
    {Path::UnknownAt,      "unknown_at",      0xF8, KeyboardInterface::At,      8000,  "RECHNERTYP = at\n",                   MachineClass::At,      0},
    {Path::UnknownModel30, "unknown_model30", 0xF8, KeyboardInterface::Model30, 8000,  "RECHNERTYP = 30\n",                   MachineClass::Model30, 0},
    {Path::Xt20,           "xt_20mhz",        0xFE, {},                         20000, "TAKTFREQUENZ = 20\n",                 MachineClass::Xt,      4},
    {Path::Xt24,           "xt_24mhz",        0xFE, {},                         24000, "TAKTFREQUENZ = 24\n",                 MachineClass::Xt,      4},
    {Path::Xt28,           "xt_28mhz",        0xFE, {},                         28000, "TAKTFREQUENZ = 28\n",                 MachineClass::Xt,      4},
};
// clang-format on

constexpr bool rows_in_enum_order() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (static_cast<std::size_t>(kRows[i].path) != i) return false;
    }
    return true;
}
static_assert(rows_in_enum_order(), "one row per Path, in the enum's order");

constexpr int kColumns = 80;
constexpr int kRowsOnScreen = 25;

}  // namespace

std::span<MachineRow const> machine_table() { return kRows; }

MachineRow const& machine_row(Path path) { return kRows[static_cast<std::size_t>(path)]; }

TestMachineConfig machine_config(MachineRow const& row, char model, bool attached, pc::Country layout) {
    TestMachineConfig config;
    config.machine.model_byte = row.model_byte;
    config.machine.keyboard_interface = row.interface;
    config.machine.clock_khz = row.clock_khz;
    config.machine.layout = layout;
    config.model = model;
    config.keyboard_attached = attached;
    return config;
}

TestMachineConfig machine_config(Path path, char model, bool attached, pc::Country layout) {
    return machine_config(machine_row(path), model, attached, layout);
}

TestMachineConfig machine_config(Path path, char model, pc::Country layout) {
    return machine_config(machine_row(path), model, true, layout);
}

std::string clock_setting(Path path) {
    return "TAKTFREQUENZ = " + std::to_string(machine_row(path).clock_khz / 1000) + "\r\n";
}

std::uint8_t screen_char(pc::VirtualPc& pc, int column, int row) {
    return pc.video_memory()[static_cast<std::size_t>((row - 1) * kColumns * 2 + (column - 1) * 2)];
}

std::uint8_t screen_attr(pc::VirtualPc& pc, int column, int row) {
    return pc.video_memory()[static_cast<std::size_t>((row - 1) * kColumns * 2 + (column - 1) * 2 + 1)];
}

std::string screen_text(pc::VirtualPc& pc, int x1, int x2, int row) {
    std::string text;
    for (int x = x1; x <= x2; ++x) text += term::cp437_to_utf8(screen_char(pc, x, row));
    return text;
}

std::string screen_row(pc::VirtualPc& pc, int row) { return screen_text(pc, 1, kColumns, row); }

std::string screen_dump(pc::VirtualPc& pc) {
    std::string all;
    for (int row = 1; row <= kRowsOnScreen; ++row) all += screen_row(pc, row) + "\n";
    return all;
}

std::string readable(std::string_view text) {
    auto const end = text.find_last_not_of(' ');
    return term::cp437_string_to_utf8(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace glyph::host
