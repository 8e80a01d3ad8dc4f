// The keyboard at the cable: each receiver with a correct sender, the AT keyboard's own commands, the
// escape rules and the faults.
#include "device/glyph_deck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

// A random stream of what senders put on the AT and class-3 paths: whole commands of every kind, commands
// cut short or broken into by an ESC, stray bytes, escapes with and without their byte, the AT keyboard's
// own commands, resets, and pauses long enough for a reset to end.
struct RandomStream {
    struct Byte {
        Time t;
        std::uint8_t value;
    };
    std::vector<Byte> bytes;
};

RandomStream random_stream(std::mt19937& random, cable::Path path) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto any = [&] { return static_cast<std::uint8_t>(pick(256)); };
    RandomStream stream;
    Time t{kSecond};
    auto raw = [&](std::uint8_t b) {
        t = t + kMillisecond + (pick(8) == 0 ? pick(200) * kMillisecond : 0);
        stream.bytes.push_back({t, b});
    };
    // A byte of a command as the link sends it: escaped from E0 up on the AT, from 80 up on class 3.
    auto put = [&](std::uint8_t b) {
        if (b >= (path == cable::Path::At ? 0xE0 : 0x80) && pick(20) != 0) {
            raw(0xE0);
            raw(static_cast<std::uint8_t>(b & 0x7F));
        } else {
            raw(b);
        }
    };
    for (int part = 0, parts = 4 + pick(40); part < parts; ++part) {
        std::vector<std::uint8_t> command;
        switch (pick(12)) {
            case 0: command = {0x1B, 0x43, static_cast<std::uint8_t>(pick(3) ? 0x01 : 0x02)}; break;
            case 1:
            case 2: {  // a string, now and then of 255 key bytes
                int n = pick(6) == 0 ? 255 : pick(40);
                command = {0x1B, 0x53, static_cast<std::uint8_t>(pick(16)), any(), static_cast<std::uint8_t>(n)};
                for (int i = 0; i < n; ++i) command.push_back(any());
                break;
            }
            case 3:
            case 4: {  // a narrow or a wide bitmap; its bytes may hold ESC and a letter
                command = {0x1B, 0x49, any(), static_cast<std::uint8_t>(pick(16))};
                for (int i = 0, n = pick(2) ? 12 : 20; i < n; ++i)
                    command.push_back(pick(10) == 0 ? std::uint8_t{0x1B} : pick(10) == 0 ? std::uint8_t{0x53} : any());
                break;
            }
            case 5: {
                int n = pick(20);
                command = {0x1B, 0x4B, any(), static_cast<std::uint8_t>(n)};
                for (int i = 0; i < n; ++i) command.push_back(any());
                break;
            }
            case 6: command = {0x1B, 0x42, any(), any(), any(), any()}; break;
            case 7: command = {0x1B, 0x43, 0x44, 0x12}; if (pick(2)) command.push_back(pick(2) ? 0x1B : 0x01); break;
            case 8: command = {0x1B, 0x43, static_cast<std::uint8_t>(pick(4) ? 0x89 : 0x03), any(), any()}; break;
            case 9:  // stray bytes
                for (int i = 0, n = 1 + pick(6); i < n; ++i) command.push_back(any());
                break;
            case 10:  // the AT keyboard's own commands (on class 3: unescaped high bytes)
                raw(static_cast<std::uint8_t>(0xED + pick(19)));
                if (pick(2)) raw(any());
                break;
            case 11: command = {0x1B, 0x43, 0x46, static_cast<std::uint8_t>(pick(2) ? 0x7D : 0x05)}; break;
        }
        // Cut short now and then: the next command's ESC breaks into it.
        std::size_t length = pick(5) == 0 && !command.empty() ? pick(static_cast<int>(command.size())) : command.size();
        for (std::size_t i = 0; i < length; ++i) {
            put(command[i]);
            if (pick(60) == 0) raw(static_cast<std::uint8_t>(0xE0 + pick(32)));  // an escape or command between
        }
    }
    return stream;
}

// What a keyboard did with a stream: every byte it sent with its time, its log, its memory.
struct Outcome {
    std::vector<std::pair<Time, std::uint8_t>> sent;
    std::vector<std::string> log;
    Memory memory;
};

Outcome run(RandomStream const& stream, cable::Path path, Faults const& faults, bool short_body_path) {
    GlyphDeck deck(new_keyboard('a', ""));
    deck.faults() = faults;
    deck.short_body_path(short_body_path);
    Outcome outcome;
    auto take_until = [&](Time t) {
        while (auto next = deck.next_output_time()) {
            if (*next > t) break;
            outcome.sent.emplace_back(*next, deck.take_output(*next));
        }
    };
    for (auto const& b : stream.bytes) {
        take_until(b.t);
        deck.receive_byte(b.t, path, b.value);
    }
    take_until(stream.bytes.empty() ? Time{} : stream.bytes.back().t + 10 * kSecond);
    outcome.memory = deck.memory();
    for (auto const& entry : deck.log().entries()) outcome.log.push_back(format_entry(entry));
    return outcome;
}

TEST(GlyphDeck, ShortBodyPathDoesWhatTheParserDoesByteByByte) {
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        auto path = round % 2 ? cable::Path::At : cable::Path::Model30;
        Faults faults;
        if (round % 7 == 0) faults.no_ack_bytes = static_cast<int>(random() % 3);
        if (round % 5 == 0) faults.resend_bytes = static_cast<int>(random() % 3);
        RandomStream stream = random_stream(random, path);
        Outcome shortened = run(stream, path, faults, true);
        Outcome general = run(stream, path, faults, false);
        ASSERT_EQ(shortened.log, general.log) << "round " << round;
        ASSERT_EQ(shortened.sent, general.sent) << "round " << round;
        ASSERT_TRUE(shortened.memory == general.memory) << "round " << round;
    }
}

}  // namespace
}  // namespace glyph::device
