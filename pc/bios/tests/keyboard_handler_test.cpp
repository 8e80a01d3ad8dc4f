// The BIOS keyboard handler on its own: bytes from the keyboard port in, data area and buffer out.
#include "pc/bios/keyboard_handler.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/bios/data_area.h"
#include "pc/bios/keyboard_buffer.h"

namespace glyph::pc::bios {
namespace {

struct Handler {
    explicit Handler(Country country = Country::Us)
        : handler(memory, country, {[this] { ++beeps; }, [this] { ++breaks; }}) {
        initialise_data_area(memory, 0xFC, 3);
    }
    std::vector<KeystrokeWord> type(std::vector<std::uint8_t> const& codes) {
        for (auto code : codes) handler.on_byte(code);
        std::vector<KeystrokeWord> words;
        KeyboardBuffer buffer(memory);
        while (auto word = buffer.take()) words.push_back(*word);
        return words;
    }
    std::uint8_t at(std::uint16_t offset) { return memory.read(memory::kBiosDataSegment, offset); }

    hw::Memory memory;
    int beeps = 0, breaks = 0;
    KeyboardHandler handler;
};

using Words = std::vector<KeystrokeWord>;

TEST(KeyboardHandler, AckAndResendOnlySetTheirBits) {
    Handler h;
    EXPECT_EQ(h.type({0xFA}), Words{});
    EXPECT_EQ(h.at(memory::kControllerFlags), 0x10);
    EXPECT_EQ(h.type({0xFE}), Words{});
    EXPECT_EQ(h.at(memory::kControllerFlags), 0x30);
}

TEST(KeyboardHandler, ModifierBitsLeftRightAndFakeShifts) {
    Handler h;
    h.type({0xE0, 0x1D, 0xE0, 0x38});  // right Ctrl, right Alt
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x0C, 0x0C);
    EXPECT_EQ(h.at(memory::kKeyboardFlags3) & 0x0C, 0x0C);
    EXPECT_EQ(h.at(memory::kShiftFlags2) & 0x03, 0x00);
    h.type({0x1D, 0xE0, 0x9D});  // left Ctrl down, right Ctrl up: Ctrl still held
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x04, 0x04);
    h.type({0x9D, 0xE0, 0xB8});
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x0C, 0x00);
    // E0 2A before a grey key is not a Shift.
    EXPECT_EQ(h.type({0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}), Words{0x4800});
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x03, 0x00);
}

TEST(KeyboardHandler, LocksToggleOncePerPressAndInsertOnlyAsIns) {
    Handler h;
    h.type({0x3A, 0x3A, 0x3A, 0xBA});  // Caps Lock held with typematic repeats
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x40, 0x40);
    h.type({0x45, 0xC5});  // Num Lock
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x20, 0x20);
    EXPECT_EQ(h.type({0x52, 0xD2}), Words{0x5230}) << "keypad 0 under Num Lock is a digit";
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x80, 0x00);
    EXPECT_EQ(h.type({0xE0, 0x52, 0xE0, 0xD2}), Words{0x5200}) << "grey Ins";
    EXPECT_EQ(h.at(memory::kShiftFlags) & 0x80, 0x80);
}

TEST(KeyboardHandler, NationalLayoutsThroughTheDriver) {
    struct Case {
        Country country;
        std::vector<std::uint8_t> codes;
        Words expected;
        const char* what;
    };
    // German (DIN 2137) and French (AZERTY) facts, as the X keyboard data's de and fr symbols give them.
    for (auto const& c : {
             Case{Country::Gr, {0x15, 0x95, 0x2C, 0xAC}, {0x157A, 0x2C79}, "gr: Y and Z swapped"},
             Case{Country::Gr, {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8}, {0x1040}, "gr: AltGr+Q is @"},
             Case{Country::Gr, {0x0D, 0x8D, 0x12, 0x92}, {0x1282}, "gr: dead acute, e"},
             Case{Country::Fr, {0x10, 0x90, 0x1E, 0x9E}, {0x1061, 0x1E71}, "fr: A and Q swapped"},
             Case{Country::Fr, {0x1A, 0x9A, 0x12, 0x92}, {0x1288}, "fr: dead circumflex, e"},
             Case{Country::Us, {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8}, {0x1000}, "us: right Alt is Alt"},
         }) {
        Handler h(c.country);
        EXPECT_EQ(h.type(c.codes), c.expected) << c.what;
    }
}

TEST(KeyboardHandler, CtrlBreakEmptiesTheBufferAndStoresZero) {
    Handler h;
    h.type({0x1E, 0x9E});
    h.handler.on_byte(0x1D);
    h.handler.on_byte(0xE0);
    h.handler.on_byte(0x46);
    EXPECT_EQ(h.breaks, 1);
    EXPECT_EQ(h.at(memory::kBreakFlag) & 0x80, 0x80);
    EXPECT_EQ(h.type({0xE0, 0xC6, 0x9D}), Words{0x0000});
}

TEST(KeyboardHandler, PauseSequencePassesWithoutAKeystroke) {
    Handler h;
    EXPECT_EQ(h.type({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E, 0x9E}), Words{0x1E61});
    EXPECT_EQ(h.at(memory::kShiftFlags), 0x00);
}

}  // namespace
}  // namespace glyph::pc::bios
