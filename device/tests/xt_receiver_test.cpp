// The XT receiver: every speed class at the clocks it is meant for decodes every byte; timing that does
// not fit the machine loses bytes, and says so in the log.
#include "device/xt_receiver.h"

#include <gtest/gtest.h>

#include "device/glyph_deck.h"
#include "device/tests/cable_sender.h"

namespace glyph::device {
namespace {

using testing::CableSender;

struct Case {
    int speed_class;
    double mhz;
};

std::vector<std::uint8_t> every_byte() {
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

std::vector<std::uint8_t> decoded(GlyphDeck const& deck) {
    std::vector<std::uint8_t> out;
    for (auto const& e : deck.log().entries())
        if (e.kind == LogKind::Byte) out.push_back(static_cast<std::uint8_t>(std::stoi(e.text, nullptr, 16)));
    return out;
}

TEST(XtReceiver, EverySpeedClassDecodesEveryByteAtItsClocks) {
    // Every clock the configuration file names, with the class it gives: class 1 serves 4 MHz machines
    // and the 4.77 MHz PC, class 4 (and 0, no clock configured) the machines of 10 to 28 MHz.
    for (Case c : {Case{1, 4.0}, Case{1, 4.77}, Case{2, 6.0}, Case{3, 8.0}, Case{4, 10.0}, Case{4, 12.0},
                   Case{4, 16.0}, Case{4, 20.0}, Case{4, 24.0}, Case{4, 28.0}, Case{0, 10.0}, Case{0, 28.0}}) {
        GlyphDeck deck(new_keyboard('a', ""));
        CableSender pc(deck, cable::Path::Xt, c.mhz, c.speed_class);
        pc.send(every_byte());
        pc.wait(10 * kMillisecond);
        EXPECT_EQ(decoded(deck), every_byte()) << "class " << c.speed_class << " at " << c.mhz << " MHz";
        for (auto const& error : deck.log().texts(LogKind::Error))
            EXPECT_EQ(error.find("frame"), std::string::npos) << error;
    }
}

TEST(XtReceiver, ALastByteEndingInOnesIsDecodedWhenTimePasses) {
    GlyphDeck deck(new_keyboard('a', ""));
    CableSender pc(deck, cable::Path::Xt, 8.0, 3);
    pc.xt_byte(0xF1);
    EXPECT_TRUE(decoded(deck).empty());
    deck.advance(pc.now() + kMillisecond);
    EXPECT_EQ(decoded(deck), (std::vector<std::uint8_t>{0xF1}));
}

TEST(XtReceiver, MismatchedTimingLosesBytesAndLogsIt) {
    // Class 1 timing on a 10 or 28 MHz machine: the hold pulse fits no class; class 4 timing on the
    // 4.77 MHz PC: its cells are far longer than the hold pulse announces; class 2 timing at 28 MHz is
    // taken for class 4, whose cells are nearly twice as long.
    for (Case c : {Case{1, 10.0}, Case{1, 28.0}, Case{4, 4.77}, Case{2, 28.0}}) {
        GlyphDeck deck(new_keyboard('a', ""));
        CableSender pc(deck, cable::Path::Xt, c.mhz, c.speed_class);
        pc.send({0x1B, 0x43, 0x46, 0x7D});
        pc.wait(100 * kMillisecond);
        EXPECT_NE(decoded(deck), (std::vector<std::uint8_t>{0x1B, 0x43, 0x46, 0x7D}));
        EXPECT_TRUE(pc.keys().empty()) << "class " << c.speed_class << " at " << c.mhz;
        auto errors = deck.log().texts(LogKind::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("frame lost"), std::string::npos) << errors[0];
    }
}

TEST(XtReceiver, HoldingTheClockLowResetsTheKeyboard) {
    GlyphDeck deck(new_keyboard('a', ""));
    deck.clock_line(Time{kSecond}, cable::ClockLevel::Low);
    deck.clock_line(Time{kSecond + 20 * kMillisecond}, cable::ClockLevel::Released);
    auto next = deck.next_output_time();
    ASSERT_TRUE(next);
    EXPECT_GE(*next - Time{kSecond + 20 * kMillisecond}, 8 * kMillisecond);
    EXPECT_EQ(deck.take_output(*next), 0xAA);
}

}  // namespace
}  // namespace glyph::device
