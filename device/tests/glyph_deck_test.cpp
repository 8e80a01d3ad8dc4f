// The keyboard at the cable: each receiver with a correct sender, the AT keyboard's own commands, the
// escape rules and the faults.
#include "device/glyph_deck.h"

#include <gtest/gtest.h>

#include "device/tests/cable_sender.h"

namespace glyph::device {
namespace {

using testing::CableSender;
using Scan = std::vector<std::uint8_t>;

constexpr auto kAllPaths = {cable::Path::Xt, cable::Path::At, cable::Path::Model30};

TEST(GlyphDeck, IdentifiesOnEveryPath) {
    for (auto path : kAllPaths) {
        GlyphDeck deck(new_keyboard('k', ""));
        CableSender pc(deck, path);
        pc.send({0x1B, 0x43, 0x46, 0x7D});
        pc.wait(100 * kMillisecond);
        // Key 37, the K key: make 25, break A5, whatever the PC's layout.
        EXPECT_EQ(pc.keys(), (Scan{0x25, 0xA5})) << path_name(path);
        EXPECT_EQ(pc.acks(), path == cable::Path::At ? 4 : 0) << path_name(path);
    }
}

TEST(GlyphDeck, EscapedBytesArriveWithBitSeven) {
    // 1B 43 9C F0 F1 types the string whose key and level are in registers F0 and F1: every byte from
    // 80 up is escaped on class 3, from E0 up on the AT.
    for (auto path : kAllPaths) {
        Memory memory = new_keyboard('a', "");
        memory.strings[Slot{2, 100}] = {0x1E};
        GlyphDeck deck(memory);
        CableSender pc(deck, path);
        pc.send({0x1B, 0x43, 0x89, 0xF0, 100, 0x1B, 0x43, 0x89, 0xF1, 2, 0x1B, 0x43, 0x9C, 0xF0, 0xF1});
        pc.wait(200 * kMillisecond);
        // A, then Enter as the end of the string.
        EXPECT_EQ(pc.keys(), (Scan{0x1E, 0x9E, 0x1C, 0x9C})) << path_name(path);
    }
}

TEST(GlyphDeck, AtKeyboardCommandsAreAnsweredBesideTheCommandStream) {
    GlyphDeck deck(new_keyboard('a', ""));
    CableSender pc(deck, cable::Path::At);
    pc.send({0x1B, 0x43});
    pc.raw(0xED);  // set LEDs, with its parameter byte
    pc.raw(0x02);
    pc.raw(0xEE);  // echo
    pc.raw(0xF2);  // identify: FA AB 41, as a translating 8042 hands the keyboard's FA AB 83 over
    pc.raw(0xF7);  // a set-3 command: resend
    pc.send({0x46, 0x7D});
    pc.wait(100 * kMillisecond);
    EXPECT_EQ(pc.received, (Scan{0xFA, 0xFA, 0xFA, 0xFA, 0xEE, 0xFA, 0xAB, 0x41, 0xFE, 0xFA, 0xFA, 0x1E, 0x9E}));
}

TEST(GlyphDeck, AtResetAnswersAfterItsSelfTest) {
    GlyphDeck deck(new_keyboard('a', ""));
    CableSender pc(deck, cable::Path::At);
    pc.raw(0xFF);
    pc.raw(0x1B);  // lost during the self-test: no ACK
    pc.wait(200 * kMillisecond);
    EXPECT_EQ(pc.received, (Scan{0xFA, 0xAA}));
}

TEST(GlyphDeck, FaultsNoAckAndResend) {
    GlyphDeck deck(new_keyboard('a', ""));
    deck.faults().no_ack_bytes = 1;
    deck.faults().resend_bytes = 1;
    CableSender pc(deck, cable::Path::At);
    pc.raw(0x1B);  // lost, no answer
    pc.raw(0x1B);  // RESEND
    pc.send({0x1B, 0x43, 0x46, 0x7D});
    pc.wait(100 * kMillisecond);
    EXPECT_EQ(pc.received, (Scan{0xFE, 0xFA, 0xFA, 0xFA, 0xFA, 0x1E, 0x9E}));
}

TEST(GlyphDeck, FaultsIdentification) {
    GlyphDeck silent(new_keyboard('a', ""));
    silent.faults().identify = IdentifyFault::None;
    CableSender pc1(silent, cable::Path::Model30);
    pc1.send({0x1B, 0x43, 0x46, 0x7D});
    pc1.wait(10 * kSecond);
    EXPECT_TRUE(pc1.keys().empty());

    GlyphDeck late(new_keyboard('a', ""));
    late.faults().identify = IdentifyFault::Late;
    late.faults().identify_delay = 3 * kSecond;
    CableSender pc2(late, cable::Path::Model30);
    pc2.send({0x1B, 0x43, 0x46, 0x7D});
    pc2.wait(2 * kSecond);
    EXPECT_TRUE(pc2.keys().empty());
    pc2.wait(2 * kSecond);
    EXPECT_EQ(pc2.keys(), (Scan{0x1E, 0x9E}));
}

TEST(GlyphDeck, ResetIsBusyThenAnswersAgain) {
    for (Nanoseconds slow : {Nanoseconds{0}, 3 * kSecond}) {
        GlyphDeck deck(new_keyboard('a', ""));
        deck.faults().slow_reset = slow;
        Nanoseconds busy = slow ? slow : timing::kReset;
        CableSender pc(deck, cable::Path::Model30);
        pc.send({0x1B, 0x43, 0x03});
        pc.send({0x1B, 0x43, 0x44, 0x01});  // lost: still resetting
        pc.wait(busy);
        pc.send({0x1B, 0x43, 0x44, 0x01});
        pc.wait(100 * kMillisecond);
        EXPECT_EQ(pc.keys(), (Scan{0x01, 0x81})) << slow;
    }
}

}  // namespace
}  // namespace glyph::device
