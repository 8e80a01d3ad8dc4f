// The machine's settings from the environment: defaults, accepted values, and refusals.
#include "pc/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace glyph::pc {
namespace {

// Feeds read_machine_settings from a map instead of the real environment, so no test depends on
// the variables of the shell that runs it. The lookup gives nullptr for a name that is not in the
// map, as getenv does, and otherwise a pointer into the map's own string, which lives as long as
// the call. The tests then go through the defaults, one accepted value at a time and one refused
// value at a time, looking at the configuration or at the error text.
MachineSettings read(std::map<std::string, std::string> const& environment) {
    return read_machine_settings([&environment](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(Settings, DefaultsWithoutAnySetting) {
    auto settings = read({});
    ASSERT_TRUE(settings.ok()) << settings.error;
    EXPECT_EQ(settings.config.model_byte, 0xFC);
    // Empty, not a particular interface: the choice is then left to the model byte.
    EXPECT_FALSE(settings.config.keyboard_interface);
    EXPECT_EQ(settings.config.clock_khz, 8000u);
    EXPECT_EQ(settings.config.layout, Country::Us);
    EXPECT_EQ(settings.config.video_mode, 3);
    // An empty value is as good as none.
    EXPECT_TRUE(read({{"GLYPHDECK_MACHINE", ""}, {"GLYPHDECK_MHZ", ""}}).ok());
}

TEST(Settings, AcceptedValues) {
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(MachineConfig const&)> check;
    };
    // The spellings vary on purpose: either case, with or without 0x for the model byte, and a
    // display mode in hexadecimal with 0x or else in decimal, so "17" is 17 and not 0x17. The
    // clock is kept in kHz: "4.77" becomes 4770.
    std::vector<Case> cases{
        {"GLYPHDECK_MACHINE", "FE", [](auto& c) { return c.model_byte == 0xFE; }},
        {"GLYPHDECK_MACHINE", "fa", [](auto& c) { return c.model_byte == 0xFA; }},
        {"GLYPHDECK_MACHINE", "0xF8", [](auto& c) { return c.model_byte == 0xF8; }},
        {"GLYPHDECK_INTERFACE", "xt", [](auto& c) { return c.keyboard_interface == KeyboardInterface::Xt; }},
        {"GLYPHDECK_INTERFACE", "AT", [](auto& c) { return c.keyboard_interface == KeyboardInterface::At; }},
        {"GLYPHDECK_INTERFACE", "30", [](auto& c) { return c.keyboard_interface == KeyboardInterface::Model30; }},
        {"GLYPHDECK_MHZ", "4.77", [](auto& c) { return c.clock_khz == 4770; }},
        {"GLYPHDECK_MHZ", "10", [](auto& c) { return c.clock_khz == 10000; }},
        {"GLYPHDECK_PC_LAYOUT", "gr", [](auto& c) { return c.layout == Country::Gr; }},
        {"GLYPHDECK_PC_LAYOUT", "SG", [](auto& c) { return c.layout == Country::Sg; }},
        {"GLYPHDECK_DISPLAY", "mono", [](auto& c) { return c.video_mode == 7; }},
        {"GLYPHDECK_DISPLAY", "colour", [](auto& c) { return c.video_mode == 3; }},
        {"GLYPHDECK_DISPLAY", "0x0D", [](auto& c) { return c.video_mode == 0x0D; }},
        {"GLYPHDECK_DISPLAY", "17", [](auto& c) { return c.video_mode == 17; }},
    };
    for (auto const& c : cases) {
        // A single setting is given per round, so the rest of the configuration stays at its
        // defaults.
        auto settings = read({{c.name, c.value}});
        ASSERT_TRUE(settings.ok()) << c.name << "=" << c.value << ": " << settings.error;
        EXPECT_TRUE(c.check(settings.config)) << c.name << "=" << c.value;
    }
}

TEST(Settings, BadValuesNameTheSettingAndWhatItAccepts) {
    struct Case {
        const char* name;
        const char* value;
        const char* accepted;  // a part of the message
    };
    // Near misses: one digit too many (1FC), a value just past a byte (256), a clock below its
    // range (0), an exponent (1e3) and a trailing blank ("8 ") are refused, not trimmed or cut
    // short.
    for (auto c :
         {Case{"GLYPHDECK_MACHINE", "AT", "two hex digits"}, Case{"GLYPHDECK_MACHINE", "1FC", "FC"},
          Case{"GLYPHDECK_INTERFACE", "ps2", "xt, at and 30"}, Case{"GLYPHDECK_MHZ", "fast", "4.77"},
          Case{"GLYPHDECK_MHZ", "0", "1 to 100"}, Case{"GLYPHDECK_MHZ", "1e3", "MHz"},
          Case{"GLYPHDECK_MHZ", "8 ", "MHz"}, Case{"GLYPHDECK_PC_LAYOUT", "de", "us, uk, fr, gr"},
          Case{"GLYPHDECK_DISPLAY", "256", "colour, mono"}, Case{"GLYPHDECK_DISPLAY", "vga", "mode number"}}) {
        auto settings = read({{c.name, c.value}});
        ASSERT_FALSE(settings.ok()) << c.name << "=" << c.value;
        // The message must quote the value as it was given, as in GLYPHDECK_MHZ="8 ", where only
        // the quotes make the blank visible.
        EXPECT_NE(settings.error.find(std::string(c.name) + "=\"" + c.value + "\""), std::string::npos)
            << settings.error;
        EXPECT_NE(settings.error.find(c.accepted), std::string::npos) << settings.error;
    }
}

}  // namespace
}  // namespace glyph::pc
