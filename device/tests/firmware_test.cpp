// The firmware's commands, each through the class-3 path (the parser does not care which path a byte
// came on; the receivers have their own tests).
#include "device/firmware.h"

#include <gtest/gtest.h>

#include "device/glyph_deck.h"
#include "device/tests/cable_sender.h"

namespace glyph::device {
namespace {

using testing::CableSender;
using Scan = std::vector<std::uint8_t>;

struct Fixture {
    explicit Fixture(char model = 'a', std::string version = "") : deck(new_keyboard(model, version)) {}
    Scan run(std::vector<std::uint8_t> const& bytes, Nanoseconds after = 500 * kMillisecond) {
        pc.send(bytes);
        pc.wait(after);
        return pc.keys();
    }
    std::vector<std::string> errors() const { return deck.log().texts(LogKind::Error); }
    GlyphDeck deck;
    CableSender pc{deck, cable::Path::Model30};
};

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (auto const& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<std::uint8_t> const kOn = {0x1B, 0x43, 0x01};
std::vector<std::uint8_t> const kOff = {0x1B, 0x43, 0x02};

TEST(Firmware, VersionQueryPressesOneKeyPerCharacter) {
    Fixture f('k', "em13");
    // e m 1 3: keys 18, 50, 2, 4.
    EXPECT_EQ(f.run({0x1B, 0x43, 0x46, 0x05}), (Scan{0x12, 0x92, 0x32, 0xB2, 0x02, 0x82, 0x04, 0x84}));
}

TEST(Firmware, AcknowledgementPressesTheNamedKeyAfterEverythingBefore) {
    Fixture f;
    std::vector<std::uint8_t> packet = {0x1B, 0x53, 0x00, 30, 0x02, 0x1E, 0x30};
    Scan keys = f.run(cat({kOn, packet, {0x1B, 0x43, 0x44, 0x12}, kOff}));
    EXPECT_EQ(keys, (Scan{0x12, 0x92}));
    EXPECT_EQ(f.deck.memory().strings.at(Slot{0, 30}), (Bytes{0x1E, 0x30}));
    // ESC for 1B 43 44 01, and DECKFONT's form with a second parameter 1B.
    Fixture g;
    EXPECT_EQ(g.run(cat({{0x1B, 0x43, 0x44, 0x01, 0x1B}, kOff})), (Scan{0x01, 0x81}));
    EXPECT_TRUE(g.errors().empty());
    EXPECT_FALSE(g.deck.memory().command_mode);
}

TEST(Firmware, DataCommandsOnlyInCommandMode) {
    Fixture f;
    f.run({0x1B, 0x53, 0x00, 30, 0x01, 0x1E});
    EXPECT_TRUE(f.deck.memory().strings.empty());
    ASSERT_EQ(f.errors().size(), 1u);
    EXPECT_NE(f.errors()[0].find("outside command mode"), std::string::npos);
}

TEST(Firmware, StoresEveryKindOfData) {
    Fixture f;
    std::vector<std::uint8_t> narrow = {0x1B, 0x49, 0x41, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<std::uint8_t> wide = {0x1B, 0x49, 0x48, 0x04};
    for (int i = 0; i < 20; ++i) wide.push_back(static_cast<std::uint8_t>(0xC0 + i));
    // A wide bitmap whose 13th byte is ESC, not followed by a command letter.
    std::vector<std::uint8_t> tricky = {0x1B, 0x49, 105, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1B, 0x1B};
    tricky.resize(24, 0x55);
    f.run(cat({kOn,
               narrow,
               wide,
               tricky,
               {0x1B, 0x4B, 0x72, 0x03, 0x8D, 0x05, 0x02},                    // key program
               {0x1B, 0x42, 0x78, 0x00, 0x82, 0x80},                          // key assignment
               {0x1B, 0x43, 0x89, 0x00, 0x03, 0x1B, 0x43, 0x89, 0x01, 0x04},  // planes
               {0x1B, 0x53, 0x09, 0x05, 0x00},                                // an empty string
               {0x1B, 0x43, 0x46, 0x6D, 0x1B, 0x43, 0x50, 0x4F},              // layout gr
               {0x1B, 0x43, 0x43, 0x6E},                                      // level key 2
               kOff}));
    Memory const& m = f.deck.memory();
    EXPECT_EQ(m.bitmaps.at(Slot{3, 0x41}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(m.bitmaps.at(Slot{4, 0x48}).size(), 20u);
    EXPECT_EQ(m.bitmaps.at(Slot{4, 0x48})[19], 0xC0 + 19);
    EXPECT_EQ(m.bitmaps.at(Slot{2, 105}).size(), 20u);
    EXPECT_EQ(m.key_programs.at(0x72), (Bytes{0x8D, 0x05, 0x02}));
    EXPECT_EQ(m.assignments.at(Slot{0x00, 0x78}), (std::array<std::uint8_t, 2>{0x82, 0x80}));
    EXPECT_EQ(m.registers[1][0x00], 3);
    EXPECT_EQ(m.registers[1][0x01], 4);
    EXPECT_FALSE(m.strings.count(Slot{9, 5}));
    EXPECT_EQ(m.layout, 'O');
    EXPECT_EQ(m.level, 2);
    EXPECT_TRUE(f.errors().empty()) << f.errors()[0];
}

TEST(Firmware, NarrowBitmapAtTheEndOfTheInputIsStored) {
    Fixture f;
    f.run(cat({kOn, {0x1B, 0x49, 0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));
    EXPECT_EQ(f.deck.memory().bitmaps.at(Slot{0, 0x10}).size(), 12u);
}

TEST(Firmware, LayoutSelectionNeedsItsPrefix) {
    Fixture f;
    f.run({0x1B, 0x43, 0x50, 0x4F});
    EXPECT_EQ(f.deck.memory().layout, 0);
    f.run({0x1B, 0x43, 0x46, 0x6D, 0x1B, 0x43, 0x50, 0x53});
    EXPECT_EQ(f.deck.memory().layout, 'S');
}

TEST(Firmware, UnparsableBytesAreSkippedUntilTheNextEsc) {
    Fixture f;
    Scan keys = f.run({0x41, 0x42, 0x1B, 0x58, 0x1B, 0x43, 0x77, 0x1B, 0x43, 0x46, 0x7D});
    EXPECT_EQ(keys, (Scan{0x1E, 0x9E}));
    EXPECT_EQ(f.errors().size(), 3u);
}

TEST(Firmware, BytesBesideItsCommandsAreUnknown) {
    // Neighbours of the refresh (46 09), the closing (46 7C) and the reset (03): the keyboard knows
    // only its own command table, whatever a sender calls them.
    Fixture f;
    Scan keys = f.run({0x1B, 0x43, 0x46, 0x0A, 0x1B, 0x43, 0x46, 0x7B, 0x1B, 0x43, 0x04, 0x1B, 0x43, 0x46, 0x7D});
    EXPECT_EQ(keys, (Scan{0x1E, 0x9E}));
    EXPECT_EQ(f.errors(), (std::vector<std::string>{"unknown function 1B 43 46 0A skipped",
                                                    "unknown function 1B 43 46 7B skipped",
                                                    "unknown control function 1B 43 04 skipped"}));
    EXPECT_EQ(f.deck.log().texts(LogKind::Command), std::vector<std::string>{"identification query: model a"});
}

TEST(Firmware, TypingHoldsModifiersAndTapsOrdinaryKeys) {
    Memory memory = new_keyboard('a', "");
    // Shift A Shift-release, then Alt + keypad 6 4 (an @), then a Shift left down by the string.
    memory.strings[Slot{0, 5}] = {0x2A, 0x1E, 0xAA, 0x39, 0x56, 0x54, 0xB9, 0x2A, 0x30};
    GlyphDeck deck(memory);
    CableSender pc(deck, cable::Path::Model30);
    ASSERT_TRUE(deck.press_programmed_key(pc.now(), 0, 5));
    pc.wait(kSecond);
    EXPECT_EQ(pc.keys(), (Scan{0x2A, 0x1E, 0x9E, 0xAA, 0x38, 0x4D, 0xCD, 0x4B, 0xCB, 0xB8, 0x2A, 0x30, 0xB0, 0xAA}));
}

TEST(Firmware, TypingPaceKeepsKeysApart) {
    Memory memory = new_keyboard('a', "");
    memory.strings[Slot{1, 7}] = Bytes(40, 0x1E);
    GlyphDeck deck(memory);
    ASSERT_TRUE(deck.press_programmed_key(Time{0}, 1, 7));
    // The PC takes every byte as soon as it is due: makes come kKeyDown + kKeyGap apart.
    std::vector<Time> makes;
    Time now{0};
    while (auto next = deck.next_output_time()) {
        now = *next;
        if (deck.take_output(now) == 0x1E) makes.push_back(now);
    }
    ASSERT_EQ(makes.size(), 40u);
    for (std::size_t i = 1; i < makes.size(); ++i)
        EXPECT_EQ(makes[i] - makes[i - 1], timing::kKeyDown + timing::kKeyGap);
}

}  // namespace
}  // namespace glyph::device
