// Keys from a terminal device: the escape timeout, modifiers held around their key, the end of input,
// and the keyboard protocol negotiation, on a pseudo-terminal with the test as the terminal emulator.
#include "pc/term/terminal_input.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "tests/pty.h"

namespace glyph::term {
namespace {

using Kind = pc::UserEvent::Kind;
using testing::make_raw;
using testing::Pty;

TEST(TerminalInput, SequencesAndTheLoneEscape) {
    Pty pty;
    make_raw(pty.device);
    TerminalInput input(pty.device);
    pty.type("\x1B[Aa");
    EXPECT_EQ(input.wait({}).word, 0x4800);
    EXPECT_EQ(input.wait({}).word, 0x1E61);

    pty.type("\x1B");
    auto before = std::chrono::steady_clock::now();
    auto escape = input.wait({});
    EXPECT_EQ(escape.kind, Kind::Keystroke);
    EXPECT_EQ(escape.word, 0x011B);
    EXPECT_GE(std::chrono::steady_clock::now() - before, kEscapeTimeout);
    EXPECT_FALSE(input.poll({}).has_value());
}

TEST(TerminalInput, ModifierReportedWithItsKeyIsHeldJustAfterIt) {
    Pty pty;
    make_raw(pty.device);
    TerminalInput input(pty.device);
    Time now{5 * kSecond};
    pty.type("\x1B[1;2P");  // Shift-F1
    auto shift = input.wait(now);
    EXPECT_EQ(shift.kind, Kind::Modifiers);
    EXPECT_EQ(shift.shift_flags, shift_bit::kLeftShift);
    EXPECT_EQ(input.wait(now).word, 0x5400);
    // Let go a moment later in the PC's time, not at once.
    EXPECT_FALSE(input.poll(now).has_value());
    auto release = input.poll(now + kHeldModifierRelease);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->kind, Kind::Modifiers);
    EXPECT_EQ(release->shift_flags, 0);

    // A waiting program gets the release with its time, so the PC can move its clock there.
    pty.type("\x1B[1;5A");
    input.wait(now);
    input.wait(now);
    auto later = input.wait(now);
    ASSERT_TRUE(later.at.has_value());
    EXPECT_EQ(*later.at, now + kHeldModifierRelease);

    // The next key already typed: the release comes at once.
    pty.type(
        "\x1B[1;5A"
        "b");
    ASSERT_TRUE(pty.typed_arrived(7));
    input.wait(now);
    input.wait(now);
    auto at_once = input.poll(now);
    ASSERT_TRUE(at_once.has_value());
    EXPECT_EQ(at_once->shift_flags, 0);
    // The key after it is typed ahead: a busy program gets it one typing gap later.
    EXPECT_EQ(input.poll(now + kTypeAheadGap)->word, 0x3062);
}

TEST(TerminalInput, KeysTypedAheadReachABusyProgramAtATypistsPace) {
    Pty pty;
    make_raw(pty.device);
    TerminalInput input(pty.device);
    Time const now{kSecond};
    pty.type("abc");
    ASSERT_TRUE(pty.typed_arrived(3));
    // A program that only looks (a status poll) gets one key per gap of virtual time...
    EXPECT_EQ(input.poll(now)->word, 0x1E61);
    EXPECT_FALSE(input.poll(now + kTypeAheadGap / 2).has_value());
    EXPECT_EQ(input.poll(now + kTypeAheadGap)->word, 0x3062);
    // ...and a program that waits for a key gets it at once.
    EXPECT_EQ(input.wait(now + kTypeAheadGap).word, 0x2E63);
}

TEST(TerminalInput, HangUpEndsInput) {
    Pty pty;
    make_raw(pty.device);
    TerminalInput input(pty.device);
    pty.type("x");
    EXPECT_EQ(input.wait({}).word, 0x2D78);
    pty.hang_up();
    EXPECT_EQ(input.wait({}).kind, Kind::End);
    EXPECT_EQ(input.wait({}).kind, Kind::End);
}

// Plays a terminal that answers the queries: `kitty` says whether it has the keyboard protocol.
void answer_queries(Pty& pty, bool kitty, std::string& seen) {
    seen = pty.received(60'000);
    pty.type(kitty ? "\x1B[?0u\x1B[?62;22c" : "\x1B[?62;22c");
    if (!kitty) return;
    seen += pty.received(60'000);
    pty.type("z\x1B[?31u\x1B[?62;22c");  // a key typed in between is kept
}

TEST(TerminalInput, NegotiatesTheKittyKeyboardProtocol) {
    for (bool kitty : {true, false}) {
        SCOPED_TRACE(kitty ? "kitty terminal" : "plain terminal");
        Pty pty;
        make_raw(pty.device);
        TerminalInput input(pty.device);
        std::string seen;
        std::thread terminal(answer_queries, std::ref(pty), kitty, std::ref(seen));
        bool pushed = input.negotiate_keyboard_protocol(pty.device, std::chrono::milliseconds(60'000));
        terminal.join();
        EXPECT_EQ(pushed, kitty);
        EXPECT_EQ(input.modifier_keys_reported(), kitty);
        EXPECT_EQ(seen, kitty ? "\x1B[?u\x1B[c\x1B[>31u\x1B[?u\x1B[c" : "\x1B[?u\x1B[c");
        if (kitty) {
            EXPECT_EQ(input.wait({}).word, 0x2C7A);
            pty.type("\x1B[57441u");
            EXPECT_EQ(input.wait({}).shift_flags, shift_bit::kLeftShift);
        }
    }
}

TEST(TerminalInput, NoAnswerMeansNoProtocol) {
    Pty pty;
    make_raw(pty.device);
    TerminalInput input(pty.device);
    EXPECT_FALSE(input.negotiate_keyboard_protocol(pty.device, std::chrono::milliseconds(100)));
    // A late answer is not taken for keys.
    pty.type(
        "\x1B[?62;22c"
        "q");
    EXPECT_EQ(input.wait({}).word, 0x1071);
}

}  // namespace
}  // namespace glyph::term
